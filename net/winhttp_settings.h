#pragma once

#include <QByteArray>
#include <QString>

// Reads the proxy out of the bytes of the machine-wide WinHttpSettings
// registry value. The layout differs between the 64-bit view seen by a
// 32-bit process (wow64) and the native one. True only when every header
// check passes and the value names a non-empty proxy, which is then stored
// in `proxy`; otherwise `proxy` is left as it was.
bool ParseWinHttpSettingsProxy(const QByteArray& value, bool wow64, QString& proxy);
