#pragma once

#include <QString>

// The card's root: the working directory that the updater was started in.
// Nothing changes the working directory, so this stays the card for the run.
QString CardRoot();

// The path of a card file named relative to the card's root. Card paths from
// the server use "\" between names; this is the one place that turns them
// into native paths.
QString CardFilePath(const QString& cardPath);
