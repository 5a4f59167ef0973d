#include "card/card_file_system.h"

#include <cerrno>
#include <io.h>
#include <fcntl.h>
#include <windows.h>

// Handles are the C runtime's descriptors that Qt gives for its files.

namespace {

HANDLE SystemHandle(int handle)
{
    return handle < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
}

int Descriptor(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0)
        ::CloseHandle(handle);
    return descriptor;
}

// A handle of its own to the open file, with a file position of its own, so
// that reading through it never moves the writer's.
int Reopen(int handle)
{
    const HANDLE file = SystemHandle(handle);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    return Descriptor(::ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
}

} // namespace

int DuplicateCardFileHandle(int handle)
{
    return Reopen(handle);
}

int ReopenCardFileForReading(int handle)
{
    return Reopen(handle);
}

void CloseCardFileHandle(int handle)
{
    if (handle >= 0)
        ::_close(handle);
}

qint64 ReadCardFileAt(int handle, char* data, qint64 size, qint64 offset)
{
    const HANDLE file = SystemHandle(handle);
    OVERLAPPED at = {};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (::ReadFile(file, data, DWORD(qMin<qint64>(size, 1 << 30)), &got, &at))
        return qint64(got);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Windows cannot tell when a stretch of a file being written is on the
// card: the read-back reads the whole file once it is complete.
bool CardStretchesCanBeAwaited()
{
    return false;
}

bool CardFileStretchesReachTheCard(int)
{
    return false;
}

bool AwaitCardFileStretch(int, qint64, qint64)
{
    return false;
}

bool KeepCardFileMode(const QString&, int)
{
    // FAT and exFAT keep no access modes.
    return true;
}

void FlushCardFolderOf(const QString&)
{
    // The rename itself was written through (MOVEFILE_WRITE_THROUGH); Windows
    // has no flush of a folder.
}

bool LastCardWriteFailedForSpace()
{
    const DWORD error = ::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || errno == ENOSPC;
}
