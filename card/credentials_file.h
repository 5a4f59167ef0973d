#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

inline constexpr char kCredentialsFileName[] = "pass.ini";
// pass.ini as written never holds more than its two lines of 99 bytes.
inline constexpr qint64 kCredentialsFileMaxBytes = 2 * 99;

// Fills serial and password from pass.ini in the card's root. A field keeps
// its value when pass.ini cannot be read or its line is absent or does not
// begin with "serial=" (first line) or "pass=" (second line).
// The serial is at most 9 bytes of UTF-8, the password at most 19; longer
// values are cut before the first character that does not fit.
void ReadCredentialsFile(QString& serial, QString& password);

// The same from the first bytes of pass.ini (ReadCredentialsFile reads at
// most a few kilobytes, whatever the file holds).
void ReadCredentials(const QByteArray& text, QString& serial, QString& password);

// Writes pass.ini as "serial=<serial>\r\npass=<password>\r\n" in UTF-8,
// replacing the old file only once the new one is complete. A value whose
// line would exceed 99 bytes is cut before the first character that does not
// fit. Returns 0 when written, -1 when not (the old file then stays).
int WriteCredentialsFile(const QString& serial, const QString& password);
