/*
 * Measures the laid-out controls of a window and reports those whose text is cut off, those
 * without an accessible name and those that are disabled. The clipping and naming checks share one
 * walk over the child widgets, which takes just the ones that carry a controlId property and are
 * not hidden, so plain layout widgets never turn up in a result. Sizes are read as they stand, so
 * the layout has to be done before the clipping check is called.
 */
#include "window_checks.h"

#include "ui/control_texts.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>
#include <QWidget>

namespace {

// A push button draws its caption inside its frame and a margin.
constexpr int kButtonCaptionAir = 8;

std::vector<QWidget*> Controls(QWidget& window)
{
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the control would show along with the window, so one on a
        // hidden page is skipped even though the window itself need not be on screen.
        if (widget->property("controlId").isValid() && widget->isVisibleTo(&window))
            controls.push_back(widget);
    }
    return controls;
}

// Why the control's caption or text line does not fit, or an empty text.
QString CaptionProblem(QWidget* control)
{
    const QFontMetrics metrics = control->fontMetrics();
    const QSize room = control->size();
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        const QSize text = metrics.size(Qt::TextSingleLine, button->text());
        // A caption 60 pixels wide needs 68, so a button 67 wide is reported and one 68 wide
        // passes.
        if (text.width() + kButtonCaptionAir > room.width() || text.height() > room.height())
            return QStringLiteral("caption needs %1×%2").arg(text.width() + kButtonCaptionAir).arg(text.height());
        return {};
    }
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)
        || (qobject_cast<QLabel*>(control) && !qobject_cast<QLabel*>(control)->text().isEmpty())) {
        // The size hint counts the indicator beside the caption too. A label without text does not
        // get here but falls through to the height check at the end.
        const QSize needed = control->sizeHint();
        if (needed.width() > room.width() || needed.height() > room.height())
            return QStringLiteral("caption needs %1×%2").arg(needed.width()).arg(needed.height());
        return {};
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        const int title = metrics.horizontalAdvance(group->title()) + kButtonCaptionAir;
        if (title > room.width())
            return QStringLiteral("title needs %1").arg(title);
        return {};
    }
    // Edits, the status log, the policy view and the progress bar show at
    // least one whole line.
    if (room.height() < control->minimumSizeHint().height())
        return QStringLiteral("needs a height of %1").arg(control->minimumSizeHint().height());
    return {};
}

} // namespace

std::vector<std::string> ClippedControls(QWidget& window)
{
    std::vector<std::string> clipped;
    for (QWidget* control : Controls(window)) {
        const QString id = control->property("controlId").toString();
        if (!window.rect().contains(control->geometry()))
            clipped.push_back((id + QStringLiteral(": outside the window")).toStdString());
        // Independent of the check above: a control that fails both adds two entries.
        if (const QString problem = CaptionProblem(control); !problem.isEmpty())
            clipped.push_back((id + QStringLiteral(": ") + problem).toStdString());
    }
    return clipped;
}

QString AccessibleName(QWidget* control)
{
    // Qt keeps and owns the interface, so it is not deleted here. Without one the name is empty,
    // and UnnamedControls() reports the control.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

std::vector<int> UnnamedControls(QWidget& window)
{
    std::vector<int> unnamed;
    for (QWidget* control : Controls(window)) {
        if (qobject_cast<QLabel*>(control))
            continue;
        if (AccessibleName(control).trimmed().isEmpty())
            unnamed.push_back(control->property("controlId").toInt());
    }
    return unnamed;
}

std::vector<int> DisabledTaskControls(QWidget& mainWindow)
{
    std::vector<int> disabled;
    for (int controlId : kTaskControls)
        if (!FindControl(&mainWindow, controlId)->isEnabled())
            disabled.push_back(controlId);
    return disabled;
}
