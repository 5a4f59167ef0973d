/*
 * Builds a modal box, runs it and turns the button pressed into the ID that tasks expect. The
 * title has to be set before KeepTitleWhole measures it, and the widening has to come before
 * exec().
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QWidget>

namespace {

QMessageBox::Icon BoxIcon(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    case MessageBoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Room in the title bar beside the title: the frame's buttons and margins.
constexpr int kTitleBarButtonsEm = 8;

} // namespace

void KeepTitleWhole(QMessageBox& box)
{
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    // A title 200 pixels wide in a font 20 pixels high needs 200 + 8 * 20 = 360.
    const int needed = metrics.horizontalAdvance(box.windowTitle()) + kTitleBarButtonsEm * metrics.height();
    // The box lays itself out again on each showing; an empty item in its
    // grid holds the width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // A new last row across all columns, with no height, so only the width grows. The grid owns
    // the item.
    if (grid)
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

int ShowCatalogueMessageBox(QWidget* owner, const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    const QString title = owner ? owner->window()->windowTitle() : QString();
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::NoButton, owner);
    KeepTitleWhole(box);
    if (buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // A box with only Ok answers IDOK however it was closed, Escape included.
    if (buttons == MessageBoxButtons::Ok)
        return IDOK;
    // Whatever is not an explicit Yes counts as No.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
