#pragma once

#include <string>
#include <string_view>

// Reads the proxy out of the bytes of the machine-wide WinHttpSettings
// registry value. The layout differs between the 64-bit view seen by a
// 32-bit process (wow64) and the native one. True only when every header
// check passes and the value names a non-empty proxy, which is then stored
// in `proxy` (one wide character per byte); otherwise `proxy` is left as it
// was. Plain C++ so that the Windows build and every other build share it.
bool ParseWinHttpSettingsBytes(std::string_view value, bool wow64, std::wstring& proxy);
