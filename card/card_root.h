#pragma once

#include <QString>

// The card's root: the working directory, which start-up makes the card
// before anything reads it. Nothing changes it afterwards, so this stays
// the card for the run.
QString CardRoot();

// The path of a card file named relative to the card's root. Card paths from
// the server use "\" between names; this is the one place that turns them
// into native paths.
QString CardFilePath(const QString& cardPath);

// The card's logs folder off Windows: "logs" in the card's root, wherever
// the program itself lies.
QString CardLogsDirectory();
