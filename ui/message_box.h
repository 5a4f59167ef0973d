#pragma once

#include "task/task_window.h"

#include <QString>

class QMessageBox;
class QWidget;

// Widens the box, when needed, so that the window frame shows its title
// whole: a box is as wide as its text, and a short text would cut a long
// title.
void KeepTitleWhole(QMessageBox& box);

// A modal box owned by the owner's window and titled like it (untitled
// without an owner), with the given buttons and icon. Returns IDOK, IDYES
// or IDNO; Escape and the close box of a yes/no box answer IDNO.
int ShowCatalogueMessageBox(QWidget* owner, const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon);
