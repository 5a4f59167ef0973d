#pragma once

#include <string>

// The logs directory on Windows, named from the updater's own path: the
// drive root of that path followed by "logs" ("E:\qtr5800.exe" gives
// "E:\logs"), "D:\logs_2" for an empty path. A UNC path names its share's
// root instead of its first three characters ("\\server\share\qtr5800.exe"
// gives "\\server\share\logs"). Either separator is accepted; the root keeps
// the path's own. Plain C++ so that it is built and tested without Qt.
std::wstring WindowsLogDirectoryFor(const std::wstring& updaterPath);
