/*
 * Builds a dialog's controls from a table of ids, kinds and places. Each entry becomes a child
 * widget of the dialog, which owns it, and is then given its id and its pixel geometry. The
 * controls that take the focus are linked pairwise into a tab chain.
 */
#include "ui/dialog_template.h"

#include "ui/control_texts.h"
#include "ui/dialog_units.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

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
    }
    // The switch handles each enumerator, so a valid kind does not get here. A new kind needs its
    // own case, because the caller uses the result without a check.
    return nullptr;
}

bool TakesFocus(ControlKind kind)
{
    return kind != ControlKind::Label && kind != ControlKind::GroupBox;
}

} // namespace

void CreateTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls)
{
    QWidget* previous = nullptr;
    for (const TemplateControl& control : controls) {
        QWidget* widget = CreateControl(dialog, control.kind);
        SetControlId(widget, control.id);
        // The pixels come from the dialog's font at this moment, so a font set later does not move
        // or resize the controls.
        widget->setGeometry(DialogUnitsRect(dialog, control.x, control.y, control.width, control.height));
        // Leaves previous as it was: for Edit, Label, Button the edit is linked straight to the
        // button.
        if (!TakesFocus(control.kind))
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
