#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;

// The largest window that still fits a 1024×768 screen with a title bar
// and a task bar.
inline constexpr int kSmallScreenWidth = 1024;
inline constexpr int kSmallScreenHeight = 740;

// The main window's inputs and task buttons that a running task disables.
inline constexpr int kTaskControls[] = {1000, 1002, 1003, 1006, 1007, 1, 1010};

// Which of them the main window has disabled, in that order.
std::vector<int> DisabledTaskControls(QWidget& mainWindow);

// Controls of the shown window that cannot be read whole, each as
// "<control id>: <why>": outside the window, or too small for the caption,
// the text line or the title that it shows.
std::vector<std::string> ClippedControls(QWidget& window);

// Controls of the window that a screen reader could not name, as control
// ids. Static texts name themselves; every other control needs a name.
std::vector<int> UnnamedControls(QWidget& window);

// What a screen reader announces for the control.
QString AccessibleName(QWidget* control);
