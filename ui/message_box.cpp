/*
 * Translates the program's button and icon choices into a QMessageBox, runs it modally and
 * translates the pressed button back into the answer codes that callers compare.
 */
#include "ui/message_box.h"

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

} // namespace

int ShowCatalogueMessageBox(QWidget* owner, const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    // The title comes from the top-level window, so the owner may be any widget inside it.
    const QString title = owner ? owner->window()->windowTitle() : QString();
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::NoButton, owner);
    if (buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // A box with only OK answers IDOK however it was closed; only a yes/no box needs its button
    // looked at.
    if (buttons == MessageBoxButtons::Ok)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
