#pragma once

#include "text/message_catalogue.h"

class QWidget;

// One caption of a window: the control with this id shows the key's text.
// A list of entries ends with the entry whose key is 0.
struct ControlTextEntry {
    int controlId;
    MessageKey key;
};

// Controls carry their numeric id in the dynamic property "controlId".
void SetControlId(QWidget* control, int controlId);

// The window's first control with this id, in creation order, depth first,
// or nullptr. Dialogs owned by the window are windows of their own and are
// not searched.
QWidget* FindControl(QWidget* window, int controlId);

// Sets each listed control's text from the catalogue; ids the window lacks
// are skipped. Buttons, labels and line edits get their text, group boxes
// their title, any other widget its window title.
void ApplyControlTexts(QWidget* window, const ControlTextEntry* list);
