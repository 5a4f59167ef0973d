#pragma once

#include <span>

class QWidget;

// The kinds of control that the program's dialog templates hold.
enum class ControlKind { DefaultButton, Button, GroupBox, Radio, CheckBox, Label, Edit, PasswordEdit, ReadOnlyEdit };

// One control of a dialog template: its id, kind and place in dialog units.
struct TemplateControl {
    int id;
    ControlKind kind;
    int x, y, width, height;
};

// Creates the template's controls on the dialog in template order, each with
// its control id and place, and makes the template order the tab order of the
// controls that take the focus.
void CreateTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls);
