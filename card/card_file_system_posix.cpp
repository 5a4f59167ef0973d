#include "card/card_file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

int DuplicateCardFileHandle(int handle)
{
    return handle < 0 ? -1 : ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
}

int ReopenCardFileForReading(int handle)
{
    if (handle < 0)
        return -1;
    // The descriptor's own entry leads to the open file itself, whatever
    // happened to its name since.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    return ::open(self.constData(), O_RDONLY | O_CLOEXEC);
}

void CloseCardFileHandle(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

qint64 ReadCardFileAt(int handle, char* data, qint64 size, qint64 offset)
{
    for (;;) {
        const ssize_t n = ::pread(handle, data, size_t(size), off_t(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool CardStretchesCanBeAwaited()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

bool CardFileStretchesReachTheCard(int handle)
{
#ifdef Q_OS_LINUX
    struct statfs card = {};
    return handle >= 0 && ::fstatfs(handle, &card) == 0 && card.f_type != FUSE_SUPER_MAGIC;
#else
    Q_UNUSED(handle);
    return false;
#endif
}

bool AwaitCardFileStretch(int handle, qint64 from, qint64 to)
{
#ifdef Q_OS_LINUX
    if (handle < 0)
        return false;
    constexpr unsigned kWaitUntilOnCard =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(handle, from, to - from, kWaitUntilOnCard) != 0)
        return false;
    ::posix_fadvise(handle, from, to - from, POSIX_FADV_DONTNEED);
    return true;
#else
    Q_UNUSED(handle);
    Q_UNUSED(from);
    Q_UNUSED(to);
    return false;
#endif
}

bool KeepCardFileMode(const QString& path, int handle)
{
    struct stat old = {};
    // A link in the file's place is replaced, and says nothing of a mode.
    if (::lstat(QFile::encodeName(path).constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return true;
    if (::fchmod(handle, old.st_mode & 07777) == 0)
        return true;
    // FAT keeps no modes: its mount options decide them for every file.
    return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
}

void FlushCardFolderOf(const QString& path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    // Some file systems refuse to flush a folder; the rename is done either way.
    ::fsync(folder);
    ::close(folder);
}

bool LastCardWriteFailedForSpace()
{
    return errno == ENOSPC || errno == EDQUOT;
}
