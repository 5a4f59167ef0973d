#pragma once

class QButtonGroup;

// Tab and Shift+Tab into a group of radio buttons land on its selected
// button, as in the dialogs the system was described for: only that button
// (the first when none is selected) stays a tab stop, and the stop follows
// the selection. The arrow keys still move within the group.
void KeepTabStopOnSelectedButton(QButtonGroup& group);
