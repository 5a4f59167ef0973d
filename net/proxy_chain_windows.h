#pragma once

#include <string>

// The Windows proxy chain over plain wide strings, so that it builds and is
// tested without Qt. Windows only.

// Whether this process is a 32-bit one on 64-bit Windows.
bool RunsUnderWow64();

// Reads the machine-wide WinHttpSettings value from the registry (the 64-bit
// view when `wow64`) and parses it; true when it names a proxy, then stored
// in `proxy`.
bool ReadWinHttpSettingsProxy(bool wow64, std::wstring& proxy);

// The first source that names a proxy for `rootUrl`: the user's own settings
// (or the automatic configuration they call for), the machine-wide WinHTTP
// default, then the machine-wide registry setting. Empty when none does.
std::wstring DiscoverWindowsProxy(const std::wstring& rootUrl, bool wow64);
