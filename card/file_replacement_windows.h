#pragma once

#include <string>

// Moves `from` onto `to`, replacing `to` when it exists (which a plain
// rename does not do on Windows), and returns once the move is on the
// medium. 0 on success, otherwise the system's error code; on failure both
// files are as they were. A `to` that another handle holds open without
// allowing its deletion cannot be replaced: that fails with the sharing or
// access error. Windows only.
unsigned long ReplaceWindowsFile(const std::wstring& from, const std::wstring& to);
