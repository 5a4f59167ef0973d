#pragma once

#include <QString>

#include <optional>

// The first line of "wifi/mac.txt" as a text-mode read of at most 19 bytes
// sees it (a closing CR LF reads as LF, and a line end within the 19 bytes
// stays part of the text), one character per byte. Nothing when the file
// cannot be opened or holds no text.
std::optional<QString> ReadMacAddress();
