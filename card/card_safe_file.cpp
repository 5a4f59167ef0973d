#include "card/card_safe_file.h"

#include "card/card_file_system.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include "card/file_replacement_windows.h"

#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString TemporaryPathFor(const QString& destination)
{
    return destination + QLatin1String(kCardTemporarySuffix);
}

// Has to succeed before the rename; otherwise a power loss could leave the destination's name on
// contents that had not reached the card.
bool SyncToCard(int handle)
{
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#else
    if (::fdatasync(handle) != 0)
        return false;
    // The synced pages are clean now; dropping them makes a later read come
    // from the card rather than from memory.
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
    return true;
#endif
}

std::filesystem::path NativePath(const QString& path)
{
    return QFileInfo(path).filesystemFilePath();
}

} // namespace

CardSafeFile::CardSafeFile(const QString& destination)
    : CardSafeFile(destination, TemporaryPathFor(destination))
{
}

CardSafeFile::CardSafeFile(const QString& destination, const QString& temporary)
    : m_destination(destination)
    , m_temporary(temporary)
{
}

CardSafeFile::~CardSafeFile()
{
    if (m_created && m_keepUncommitted && !m_failed)
        m_temporary.close();
    else if (m_created)
        Abandon();
}

bool CardSafeFile::Open()
{
    m_failed = false;
    m_complete = false;
    m_failedForSpace = false;
    if (m_created || !RemoveCardLeftover(m_temporary.fileName()))
        return false;
    // Exclusive creation never opens through a link that appeared meanwhile.
    // Unbuffered: bytes that Write took are in the file, for whoever reads
    // it back through this handle while the rest is written.
    m_created = m_temporary.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered);
    return m_created;
}

bool CardSafeFile::OpenKept(qint64 length)
{
    m_failed = false;
    m_complete = false;
    m_failedForSpace = false;
    const QFileInfo kept(m_temporary.fileName());
    if (m_created || kept.isSymLink() || !kept.isFile() || kept.size() < length)
        return false;
    m_created = m_temporary.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered);
    if (m_created && (!m_temporary.resize(length) || !m_temporary.seek(length))) {
        Abandon();
        return false;
    }
    return m_created;
}

bool CardSafeFile::Sync()
{
    if (!m_temporary.isOpen() || m_failed)
        return false;
    if (!m_temporary.flush() || !SyncToCard(m_temporary.handle()))
        NoteFailure();
    return !m_failed;
}

bool CardSafeFile::Write(const char* data, qint64 size)
{
    if (!m_temporary.isOpen() || m_failed)
        return false;
    if (m_temporary.write(data, size) != size)
        NoteFailure();
    return !m_failed;
}

bool CardSafeFile::Write(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool CardSafeFile::Complete()
{
    if (m_complete)
        return true;
    if (!m_temporary.isOpen())
        return false;
    if (!m_failed && (!m_temporary.flush() || !SyncToCard(m_temporary.handle())))
        NoteFailure();
    if (m_failed || !KeepCardFileMode(m_destination, m_temporary.handle())) {
        Abandon();
        return false;
    }
    m_temporary.close();
    m_complete = true;
    return true;
}

bool CardSafeFile::Commit()
{
    if (!Complete())
        return false;
#ifdef Q_OS_WIN
    const bool failed = ReplaceWindowsFile(NativePath(m_temporary.fileName()).wstring(),
                                           NativePath(m_destination).wstring()) != 0;
#else
    std::error_code error;
    std::filesystem::rename(NativePath(m_temporary.fileName()), NativePath(m_destination), error);
    const bool failed = static_cast<bool>(error);
#endif
    if (failed) {
        Abandon();
        return false;
    }
    m_created = false;
    FlushCardFolderOf(m_destination);
    return true;
}

void CardSafeFile::NoteFailure()
{
    m_failedForSpace = m_failedForSpace || LastCardWriteFailedForSpace();
    m_failed = true;
}

void CardSafeFile::Abandon()
{
    m_temporary.close();
    m_temporary.remove();
    // Cleared so that a later Open can start again.
    m_created = false;
    m_complete = false;
}

bool RemoveCardLeftover(const QString& path)
{
    const std::filesystem::path native = NativePath(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(native, error);
    // Tested before the error, because a missing file may set an error too, although nothing is
    // left to remove.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    if (error)
        return false;
    // remove_all takes links away as links, never what they point to.
    if (status.type() == std::filesystem::file_type::directory)
        std::filesystem::remove_all(native, error);
    else
        std::filesystem::remove(native, error);
    return !error;
}

void RemoveStaleCardTemporary(const QString& path)
{
    RemoveCardLeftover(TemporaryPathFor(path));
}
