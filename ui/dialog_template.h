#pragma once

#include <span>

class QWidget;

// The kinds of control that the program's dialog templates hold.
enum class ControlKind {
    DefaultButton,
    Button,
    GroupBox,
    Radio,
    CheckBox,
    Label,
    Edit,
    PasswordEdit,
    ReadOnlyEdit,
    MultiLineEdit,
    ProgressBar,
};

// One control of a dialog template: its id, kind and place in dialog units.
struct TemplateControl {
    int id;
    ControlKind kind;
    int x, y, width, height;
};

// The size of a dialog template, in dialog units.
struct TemplateSize {
    int width, height;
};

// Creates the template's controls on the dialog in template order, each with
// its control id and place, and makes the template order the tab order of the
// controls that take the focus.
void CreateTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls);

// Places the template's controls again in pixels of the dialog's font now,
// widening or heightening the whole arrangement where a caption would not
// fit its place, and fixes the dialog's size to the template's, scaled alike.
// Each control is found by its id, so the ids must be unique.
void FitTemplateControls(QWidget* dialog, std::span<const TemplateControl> controls, TemplateSize size);
