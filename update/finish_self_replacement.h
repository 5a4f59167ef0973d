#pragma once

#include <QString>

// Run by a new updater started as new_qtr5800.exe with the "e" switch,
// holding the card's lock that the old program handed on: after a pause that
// lets the old program end, it takes the name qtr5800.exe from the old
// program and removes the old program (on Windows through the name
// old_qtr5800.exe, elsewhere in one rename that a crash cannot cut in two).
// A program already called qtr5800.exe renames nothing. Every name is
// relative to the card's root; nothing is reported, and a failed step puts
// back what it changed.
void FinishSelfReplacement();

// The same for a program running from executablePath.
void FinishSelfReplacement(const QString& executablePath);

// Removes old_qtr5800.exe, which a replacement on Windows leaves behind
// while the old program still runs; true when it is gone (or never was).
// Only for a run that holds the card's lock.
bool RemoveOldUpdater();
