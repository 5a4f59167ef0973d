#pragma once

#include <QString>
#include <QStringView>

// How the card's file system (FAT32 or exFAT) resolves a name, so that the
// updater judges a name as the card will: trailing dots and spaces dropped,
// case folded one unit at a time by the file system's upper-case table
// (res/fat-upcase.txt), short 8.3 aliases of long names, and DOS device
// names.

// The name the card stores for component: without its trailing dots and spaces.
QString FatStoredName(QStringView component);

// component as the card compares it: stored, then upper-cased unit by unit.
QString FatComparedName(QStringView component);

// A path below the card's root ("/" between names) as the card compares it:
// two paths with the same result name one file.
QString FatComparedPath(QStringView relativePath);

// Whether the card refuses component as a name: nothing left once trailing
// dots and spaces are dropped, a character FAT refuses (<>:"|?* and
// controls), or a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9) with
// any extension.
bool IsFatRefusedName(QStringView component);

// Whether component has the shape of a short 8.3 alias ("NEW_QT~1.EXE") that
// the card could give to the long name longName.
bool CouldBeShortAliasOf(QStringView component, QStringView longName);

// Whether component has the shape of a short 8.3 alias that the card could
// give to any long name ending in suffix (".qtrtmp").
bool CouldBeShortAliasWithSuffix(QStringView component, QStringView suffix);
