#pragma once

#include <string>

// Writes the proxy sources that the chain reads, as Windows stores them, and
// removes them again. Every test starts from a clean state and states the
// user's settings explicitly, with automatic detection off, so that no test
// ever asks the network for a proxy.

// The user's own settings (DefaultConnectionSettings): a proxy, an automatic
// configuration script URL, or neither (a direct connection). Automatic
// detection stays off.
void WriteUserSettings(const std::wstring& proxy, const std::wstring& configUrl);

// The machine-wide WinHttpSettings value in one registry view (the 32-bit or
// the 64-bit one), with the given structure value and flags.
void WriteMachineSetting(bool view64, unsigned structure, unsigned flags, const std::string& proxy);

// The WinHTTP default, set through WinHTTP itself. True on success.
bool WriteWinHttpDefault(const std::wstring& proxy);

// Removes every source above from both registry views.
void RemoveProxySources();
