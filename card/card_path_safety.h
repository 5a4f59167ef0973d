#pragma once

#include <QString>

// Whether a card path from the server ("\" between names) names a file
// below the card's root: not absolute, no drive, and no empty, "." or ".."
// name. The server's names decide where we write, so nothing else is taken.
bool IsSafeCardPath(const QString& cardPath);

// Whether the file list may write the card path: it is safe, the card's
// file system takes each of its names (IsFatRefusedName), it still lies
// below the card's root once every link on it is followed (the file's own
// name included), neither its name nor the path it leads to is one that the
// file list may never write, and what it names is not already one of the
// card root's own files.
bool IsWritableCardPath(const QString& cardPath);

// Whether the folder that will hold the native path resolves, links
// followed, to a folder inside the card's root.
bool IsFolderInsideCardRoot(const QString& nativePath);
