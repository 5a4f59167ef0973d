/*
 * Checks WindowsLogDirectoryFor against a table of updater paths: each case pairs a path with the
 * folder expected for it, and the comparison is exact, down to the direction of the slashes.
 */
#include "card/log_directory_windows.h"

#include <gtest/gtest.h>

namespace {

struct LogDirectoryCase {
    const wchar_t* updaterPath;
    const wchar_t* logsDirectory;
};

class WindowsLogDirectory : public testing::TestWithParam<LogDirectoryCase> {};

TEST_P(WindowsLogDirectory, NamesTheLogsFolderAtTheRootOfTheUpdatersVolume)
{
    EXPECT_EQ(WindowsLogDirectoryFor(GetParam().updaterPath), GetParam().logsDirectory);
}

// Folders between the root and the program drop out: E:\tools\qtr5800.exe gives E:\logs. For a
// network path the root is server plus share. An empty path has no volume, so D:\logs_2 is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsLogDirectory,
    testing::Values(LogDirectoryCase{L"E:\\qtr5800.exe", L"E:\\logs"},
                    LogDirectoryCase{L"E:\\tools\\qtr5800.exe", L"E:\\logs"},
                    LogDirectoryCase{L"E:/qtr5800.exe", L"E:/logs"},
                    LogDirectoryCase{L"", L"D:\\logs_2"},
                    LogDirectoryCase{L"\\\\server\\share\\qtr5800.exe", L"\\\\server\\share\\logs"},
                    LogDirectoryCase{L"\\\\server\\share\\tools\\qtr5800.exe", L"\\\\server\\share\\logs"},
                    LogDirectoryCase{L"//server/share/qtr5800.exe", L"//server/share/logs"},
                    LogDirectoryCase{L"\\\\server\\share", L"\\\\server\\share\\logs"},
                    LogDirectoryCase{L"\\\\?\\E:\\qtr5800.exe", L"\\\\?\\E:\\logs"}));

} // namespace
