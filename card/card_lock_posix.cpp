#include "card/card_lock.h"

#include "card/card_root.h"
#include "card/card_space.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the inherited descriptor in the successor's environment.
constexpr char kHandedLockVariable[] = "QTR5800_CARD_LOCK_FD";

std::mutex g_mutex;
int g_handle = -1;
// A read-only card that has no lock file: nobody can change it, so there is
// nothing to hold.
bool g_readOnlyCard = false;

QByteArray LockPath()
{
    return QFile::encodeName(CardFilePath(QLatin1String(kCardLockFileName)));
}

// The descriptor that the updater which started this one handed on, when it
// is this card's lock file and the lock is held through it.
int AdoptHandedLock()
{
    const QByteArray value = qgetenv(kHandedLockVariable);
    if (value.isEmpty())
        return -1;
    qunsetenv(kHandedLockVariable);
    bool valid = false;
    const int handle = value.toInt(&valid);
    struct stat handed = {};
    struct stat own = {};
    if (!valid || handle < 0 || ::fstat(handle, &handed) != 0 || ::lstat(LockPath().constData(), &own) != 0
        || handed.st_dev != own.st_dev || handed.st_ino != own.st_ino)
        return -1;
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0)
        return -1;
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    return handle;
}

// A file system without locks (some network and FUSE ones) is updated
// unguarded rather than not at all.
bool LocksUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

CardLockState Lock(int handle)
{
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0 || LocksUnsupported(errno)) {
        g_handle = handle;
        return CardLockState::Held;
    }
    const int error = errno;
    ::close(handle);
    return error == EWOULDBLOCK ? CardLockState::Busy : CardLockState::Failed;
}

} // namespace

CardLockState TakeCardLock()
{
    const std::lock_guard guard(g_mutex);
    if (g_handle >= 0 || g_readOnlyCard)
        return CardLockState::Held;
    g_handle = AdoptHandedLock();
    if (g_handle >= 0)
        return CardLockState::Held;
    // Never through a link: the lock is the card's own file.
    const int handle = ::open(LockPath().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle >= 0)
        return Lock(handle);
    if (errno != EROFS && !CardIsWriteProtected())
        return CardLockState::Failed;
    // A read-only card can still be locked against a run that made it so.
    const int readOnly = ::open(LockPath().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (readOnly >= 0)
        return Lock(readOnly);
    if (errno != ENOENT)
        return CardLockState::WriteProtected;
    g_readOnlyCard = true;
    return CardLockState::Held;
}

void ReleaseCardLock()
{
    const std::lock_guard guard(g_mutex);
    if (g_handle >= 0)
        ::close(g_handle);
    g_handle = -1;
    g_readOnlyCard = false;
}

bool HandOnCardLock()
{
    const std::lock_guard guard(g_mutex);
    // Nothing held, nothing to hand on.
    if (g_handle < 0)
        return true;
    return ::fcntl(g_handle, F_SETFD, 0) == 0
        && qputenv(kHandedLockVariable, QByteArray::number(g_handle));
}
