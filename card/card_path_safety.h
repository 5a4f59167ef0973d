#pragma once

#include <QString>

// Whether a card path from the server ("\" between names) names a file
// below the card's root: not absolute, no drive, and no empty, "." or ".."
// name. The server's names decide where we write, so nothing else is taken.
bool IsSafeCardPath(const QString& cardPath);

// Whether the folder that will hold the native path resolves, links
// followed, to a folder inside the card's root.
bool IsFolderInsideCardRoot(const QString& nativePath);
