#pragma once

#include <QString>

// Asks the owner which card to update, with a folder chooser that starts at
// startFolder (the working directory when empty). The chosen folder, or
// empty when the owner cancels.
QString AskForCard(const QString& startFolder);
