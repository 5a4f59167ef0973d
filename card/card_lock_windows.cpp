#include "card/card_lock.h"

#include "card/card_root.h"
#include "card/card_space.h"

#include <QDir>
#include <QtGlobal>

#include <mutex>
#include <vector>
#include <windows.h>

namespace {

// Names the inherited handle in the successor's environment.
constexpr wchar_t kHandedLockVariable[] = L"QTR5800_CARD_LOCK_HANDLE";

std::mutex g_mutex;
HANDLE g_handle = INVALID_HANDLE_VALUE;
// A read-only card that has no lock file: nobody can change it, so there is
// nothing to hold.
bool g_readOnlyCard = false;

std::wstring LockPath()
{
    return QDir::toNativeSeparators(QDir(CardRoot()).absoluteFilePath(QLatin1String(kCardLockFileName)))
        .toStdWString();
}

// The file's path as the system resolves it, for comparing two names of one file.
std::wstring FinalPath(HANDLE handle)
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), 0);
        if (length == 0)
            return {};
        if (length < path.size())
            return std::wstring(path.data(), length);
        path.resize(length + 1);
    }
}

std::wstring FinalPathOfFolder(const std::wstring& folder)
{
    const HANDLE handle = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring path = FinalPath(handle);
    ::CloseHandle(handle);
    return path;
}

// The handle that the updater which started this one handed on, when it is
// this card's lock file. It was opened without sharing, so the file cannot
// be opened again to compare: its folder and name are compared instead.
HANDLE AdoptHandedLock()
{
    wchar_t value[32] = {};
    const DWORD length = ::GetEnvironmentVariableW(kHandedLockVariable, value, DWORD(std::size(value)));
    ::SetEnvironmentVariableW(kHandedLockVariable, nullptr);
    if (length == 0 || length >= std::size(value))
        return INVALID_HANDLE_VALUE;
    bool valid = false;
    const quint64 number = QString::fromWCharArray(value, int(length)).toULongLong(&valid);
    const HANDLE handle = reinterpret_cast<HANDLE>(quintptr(number));
    if (!valid || ::GetFileType(handle) != FILE_TYPE_DISK)
        return INVALID_HANDLE_VALUE;
    const std::wstring handed = FinalPath(handle);
    const std::wstring folder = FinalPathOfFolder(QDir::toNativeSeparators(CardRoot()).toStdWString());
    const std::wstring expected = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + L"qtr5800.lock";
    if (handed.empty() || folder.empty()
        || ::CompareStringOrdinal(handed.c_str(), int(handed.size()), expected.c_str(), int(expected.size()), TRUE)
            != CSTR_EQUAL)
        return INVALID_HANDLE_VALUE;
    // Not for the programs that this one starts, unless handed on again.
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    return handle;
}

// Without sharing, the open file is the lock: nobody else can open it while
// this process, or the successor it hands the handle to, keeps it open.
HANDLE OpenLock(DWORD access, DWORD disposition)
{
    return ::CreateFileW(LockPath().c_str(), access, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

CardLockState Refusal(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? CardLockState::Busy
                                                                             : CardLockState::Failed;
}

} // namespace

CardLockState TakeCardLock()
{
    const std::lock_guard guard(g_mutex);
    if (g_handle != INVALID_HANDLE_VALUE || g_readOnlyCard)
        return CardLockState::Held;
    g_handle = AdoptHandedLock();
    if (g_handle != INVALID_HANDLE_VALUE)
        return CardLockState::Held;
    g_handle = OpenLock(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (g_handle != INVALID_HANDLE_VALUE)
        return CardLockState::Held;
    const DWORD error = ::GetLastError();
    if (error != ERROR_WRITE_PROTECT && error != ERROR_ACCESS_DENIED && !CardIsWriteProtected())
        return Refusal(error);
    if (error == ERROR_ACCESS_DENIED && !CardIsWriteProtected())
        return CardLockState::Failed;
    // A read-only card can still be locked against a run that made it so.
    g_handle = OpenLock(GENERIC_READ, OPEN_EXISTING);
    if (g_handle != INVALID_HANDLE_VALUE)
        return CardLockState::Held;
    const DWORD readError = ::GetLastError();
    if (readError == ERROR_SHARING_VIOLATION)
        return CardLockState::Busy;
    if (readError != ERROR_FILE_NOT_FOUND)
        return CardLockState::WriteProtected;
    g_readOnlyCard = true;
    return CardLockState::Held;
}

void ReleaseCardLock()
{
    const std::lock_guard guard(g_mutex);
    if (g_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(g_handle);
    g_handle = INVALID_HANDLE_VALUE;
    g_readOnlyCard = false;
}

bool HandOnCardLock()
{
    const std::lock_guard guard(g_mutex);
    // Nothing held, nothing to hand on.
    if (g_handle == INVALID_HANDLE_VALUE)
        return true;
    const std::wstring value = std::to_wstring(quintptr(g_handle));
    return ::SetHandleInformation(g_handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)
        && ::SetEnvironmentVariableW(kHandedLockVariable, value.c_str());
}
