#pragma once

#include <QString>
#include <QStringList>

// Creates, below the card's root, every directory along a card path with "\"
// between names: at each "\" among the first 248 characters, the directory
// named by the characters before it. The last name is the file's own and is
// never created. Returns 0 when every such directory exists, 1 when one
// cannot be created (those created before it stay). A name taken by
// something other than a directory counts as not created. When created is
// given, the native path of every directory made is appended to it.
int CreatePathDirectories(const QString& path, QStringList* created = nullptr);

// Removes the directories that CreatePathDirectories made, deepest first,
// each only while it is empty.
void RemoveCreatedDirectories(const QStringList& created);
