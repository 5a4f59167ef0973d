#pragma once

#include <QString>

// Runs an update of a large file over a slow line in a main window on a
// card of its own, as the owner starts it (a click on "Start update"), and
// writes the window's picture while the file arrives
// (main-window-progress-<language>.png) and once the run has ended
// (main-window-done-<language>.png) into folder. False when a step failed.
bool WriteProgressPictures(const QString& folder, const QString& language);
