/*
 * Tests how ReplaceWindowsFile moves a finished part file over its target on Windows, with the
 * target present, absent, or held open by another handle. The fixture gives a test its own folder
 * with one source and one target path. The tests fill these, call the function and compare both
 * the returned error and the content of the two files, since a failed replacement must leave both
 * as they were.
 */
#include "card/file_replacement_windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

namespace {

class FileReplacement : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t base[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
        // The process id and tick count keep parallel or repeated runs apart. GetTempPathW returns
        // a path ending in a backslash, so none is added here.
        m_folder = std::wstring(base) + L"qtr5800-replace-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
        m_from = m_folder + L"\\ver.dat.qtr5800-part";
        m_to = m_folder + L"\\ver.dat";
    }

    void TearDown() override
    {
        // RemoveDirectoryW works on empty folders only, so both files go first. Deleting one that
        // a test has already moved away just fails without effect.
        DeleteFileW(m_from.c_str());
        DeleteFileW(m_to.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    static void Write(const std::wstring& path, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so no handle of the test's own
        // stands in the way of the replacement.
        std::ofstream(path.c_str(), std::ios::binary) << text;
    }

    static std::string Read(const std::wstring& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        // The marker tells an absent file from an empty one, which would read as an empty string.
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
    }

    // Another handle on the target, as a virus scanner or the device's own
    // tool would hold it.
    HANDLE HoldOpen(DWORD share) const
    {
        return CreateFileW(m_to.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    std::wstring m_folder;
    std::wstring m_from;
    std::wstring m_to;
};

TEST_F(FileReplacement, ReplacesAnExistingFile)
{
    Write(m_to, "old");
    Write(m_from, "new");
    // A return value of 0 means success; otherwise it is a Windows error code.
    EXPECT_EQ(ReplaceWindowsFile(m_from, m_to), 0u);
    EXPECT_EQ(Read(m_to), "new");
    EXPECT_EQ(Read(m_from), "(missing)");
}

TEST_F(FileReplacement, MovesIntoAFreeName)
{
    Write(m_from, "new");
    EXPECT_EQ(ReplaceWindowsFile(m_from, m_to), 0u);
    EXPECT_EQ(Read(m_to), "new");
}

TEST_F(FileReplacement, ATargetHeldOpenWithoutDeleteSharingStaysAsItWas)
{
    Write(m_to, "old");
    Write(m_from, "new");
    // Without FILE_SHARE_DELETE, Windows refuses to delete or replace the file while this handle
    // is open.
    const HANDLE held = HoldOpen(FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const unsigned long error = ReplaceWindowsFile(m_from, m_to);
    // Closed before the checks, so the files can be read and the folder removed whatever the
    // outcome.
    CloseHandle(held);
    RecordProperty("replace_error", static_cast<int>(error));
    EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
    EXPECT_EQ(Read(m_to), "old");
    EXPECT_EQ(Read(m_from), "new");
}

// Whether a target open with delete sharing can be replaced depends on the
// system; either way nothing is lost or half replaced.
TEST_F(FileReplacement, ATargetHeldOpenWithDeleteSharingIsReplacedWholeOrNotAtAll)
{
    Write(m_to, "old");
    Write(m_from, "new");
    const HANDLE held = HoldOpen(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const unsigned long error = ReplaceWindowsFile(m_from, m_to);
    CloseHandle(held);
    // Stores the code in the test report, because a pass alone does not show which of the two
    // outcomes occurred.
    RecordProperty("replace_error", static_cast<int>(error));
    if (error == 0) {
        EXPECT_EQ(Read(m_to), "new");
        EXPECT_EQ(Read(m_from), "(missing)");
    } else {
        EXPECT_EQ(Read(m_to), "old");
        EXPECT_EQ(Read(m_from), "new");
    }
}

} // namespace
