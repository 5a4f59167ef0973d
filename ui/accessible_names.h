#pragma once

#include <span>

class QWidget;

// A control without a caption of its own (an edit, the status log, a
// progress bar) and the control whose caption names it: the label beside
// it or the group box around it.
struct LabelledControl {
    int controlId;
    int labelId;
};

// Gives the window's controls the names that a screen reader announces:
// buttons, check boxes, radio buttons and group boxes their own caption,
// each listed control the caption of its label, whose buddy it becomes.
// Runs after the captions have been applied, so the names follow the
// interface language.
void NameControlsForScreenReaders(QWidget* window, std::span<const LabelledControl> labelled);
