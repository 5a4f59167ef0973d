#pragma once

#include "card/wifi_settings.h"

#include <QByteArray>
#include <QString>

// Text as 8-bit characters, one byte per character. Characters above 255 have
// no byte: the text stops before the first of them.
QByteArray ToEightBitText(const QString& text);

// Stores text in a 64-byte record field: cut at 64 bytes, followed by a zero
// byte when shorter. Bytes after that zero byte are left as they were.
void SetWiFiText(char (&field)[kWiFiTextSize], const QString& text);

// The text of a record field: up to its first zero byte, or all 64 bytes.
QString GetWiFiText(const char (&field)[kWiFiTextSize]);

// "a.b.c.d" from the address's bytes, most significant first.
QString FormatIpAddress(quint32 address);

// Reads four numbers as the C format "%d.%d.%d.%d" does (blanks before each
// number, an optional sign, anything after the fourth) and combines them as
// ((a << 8 | b) << 8 | c) << 8 | d in 32-bit arithmetic, without a range
// test. -1 for an empty text, -2 for fewer than four numbers; the address
// changes only on 0.
int ParseIpAddress(const QString& text, quint32& address);
