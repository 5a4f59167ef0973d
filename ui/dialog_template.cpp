/*
 * Builds a dialog's controls from a table of kinds, ids and places in dialog units, and enlarges
 * the layout when captions need more room. CreateTemplateControls must run first, because
 * FitTemplateControls finds the controls by the ids it sets. The captions must be in place before
 * fitting, since their size is what gets measured. Fitting starts from the table's places, not the
 * current ones, so repeating it does not add up the growth.
 */
#include "ui/dialog_template.h"

#include "ui/control_texts.h"
#include "ui/dialog_units.h"
#include "ui/progress_line_bar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {

// The dialog becomes the parent and so owns the control. A new kind needs a case here, because the
// caller uses the result without testing it for null.
QWidget* CreateControl(QWidget* dialog, ControlKind kind)
{
    switch (kind) {
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(dialog);
        button->setDefault(true);
        return button;
    }
    case ControlKind::Button:
        return new QPushButton(dialog);
    case ControlKind::GroupBox:
        return new QGroupBox(dialog);
    case ControlKind::Radio:
        return new QRadioButton(dialog);
    case ControlKind::CheckBox:
        return new QCheckBox(dialog);
    case ControlKind::Label:
        return new QLabel(dialog);
    case ControlKind::Edit:
        return new QLineEdit(dialog);
    case ControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(dialog);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(dialog);
        edit->setReadOnly(true);
        return edit;
    }
    case ControlKind::MultiLineEdit:
        return new QPlainTextEdit(dialog);
    case ControlKind::ProgressBar:
        return new ProgressLineBar(dialog);
    }
    return nullptr;
}

bool TakesFocus(ControlKind kind)
{
    return kind != ControlKind::Label && kind != ControlKind::GroupBox && kind != ControlKind::ProgressBar;
}

} // namespace

void CreateTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls)
{
    QWidget* previous = nullptr;
    for (const TemplateControl& control : controls) {
        QWidget* widget = CreateControl(dialog, control.kind);
        SetControlId(widget, control.id);
        widget->setGeometry(DialogUnitsRect(dialog, control.x, control.y, control.width, control.height));
        if (!TakesFocus(control.kind))
            continue;
        // Controls are linked in pairs in table order, passing over those that take no focus: an
        // edit, a label and a button give edit, then button.
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void FitTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls, TemplateSize size)
{
    // Starting at 1.0 means that the layout can grow but never shrinks below the template.
    qreal scaleX = 1.0;
    qreal scaleY = 1.0;
    for (const TemplateControl& place : controls) {
        // Each listed id must exist in the dialog, and its width and height must not be zero, as
        // both are divisors below.
        QWidget* control = FindControl(dialog, place.id);
        const QSize room = DialogUnitsSize(dialog, place.width, place.height);
        // A button's caption keeps a character's width of air to its frame.
        const int air = qobject_cast<QPushButton*>(control) ? DialogBaseUnits(dialog).width() : 0;
        const QSize needed = control->sizeHint();
        // Only labels and buttons, check boxes and radio buttons included, can widen the layout. A
        // label that needs 120 pixels where the template gives 100 raises scaleX to 1.2.
        if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control))
            scaleX = std::max(scaleX, qreal(needed.width() + air) / room.width());
        scaleY = std::max(scaleY, qreal(control->minimumSizeHint().height()) / room.height());
    }
    // One factor for each direction applies to the whole dialog, so aligned controls stay aligned.
    // With scaleX at 1.2, an x of 10 and a width of 50 become 12 and 60.
    auto scaled = [&](const QRect& rect) {
        return QRect(qRound(rect.x() * scaleX), qRound(rect.y() * scaleY), qRound(rect.width() * scaleX),
                     qRound(rect.height() * scaleY));
    };
    for (const TemplateControl& place : controls)
        FindControl(dialog, place.id)
            ->setGeometry(scaled(DialogUnitsRect(dialog, place.x, place.y, place.width, place.height)));
    // The dialog grows by the same factors as its controls, which keeps the margins in proportion.
    dialog->setFixedSize(scaled(QRect(QPoint(0, 0), DialogUnitsSize(dialog, size.width, size.height))).size());
}
