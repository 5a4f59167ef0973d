#pragma once

#include <QString>

// Run by a new updater started as new_qtr5800.exe with the "e" switch:
// after a pause that lets the old program end, it takes the name
// qtr5800.exe from the old program and removes the old program. A program
// already called qtr5800.exe renames nothing. Every name is relative to the
// card's root; nothing is reported, and a failed step puts back what it
// changed.
void FinishSelfReplacement();

// The same for a program running from executablePath.
void FinishSelfReplacement(const QString& executablePath);
