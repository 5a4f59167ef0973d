#pragma once

#include <QString>

// Creates, below the card's root, every directory along a card path with "\"
// between names: at each "\" among the first 248 characters, the directory
// named by the characters before it. The last name is the file's own and is
// never created. Returns 0 when every such directory exists, 1 when one
// cannot be created (those created before it stay). A name taken by
// something other than a directory counts as not created.
int CreatePathDirectories(const QString& path);
