#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The first line of "wifi/mac.txt" as a text-mode read of at most 19 bytes
// sees it (a closing CR LF reads as LF, and a line end within the 19 bytes
// stays part of the text), one character per byte. Nothing when the file
// cannot be opened or holds no text.
std::optional<QString> ReadMacAddress();

// The same from the file's first bytes (at most kMacAddressFileBytes are used).
std::optional<QString> ParseMacAddress(const QByteArray& fileStart);

// The first line holds at most this many bytes as a text-mode read sees them.
inline constexpr qsizetype kMacAddressLineBytes = 19;
// Each byte of the text-mode line costs at most two bytes of the file, and
// one more shows whether a last CR is followed by LF.
inline constexpr qsizetype kMacAddressFileBytes = 2 * kMacAddressLineBytes + 1;
