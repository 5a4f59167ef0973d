#pragma once

#include <QString>

// Whether folder is the top folder of a card: it holds pass.ini, ver.dat or
// the updater (in any case of letters, as the card's file system finds
// them). A folder holding none of them is no card, or a brand-new one.
bool IsCardFolder(const QString& folder);
