#include "card/card_safe_file.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString TemporaryPathFor(const QString& destination)
{
    return destination + QLatin1String(kCardTemporarySuffix);
}

bool SyncToCard(int handle)
{
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

} // namespace

CardSafeFile::CardSafeFile(const QString& destination)
    : m_destination(destination)
    , m_temporary(TemporaryPathFor(destination))
{
}

CardSafeFile::~CardSafeFile()
{
    if (m_temporary.isOpen())
        Abandon();
}

bool CardSafeFile::Open()
{
    m_failed = false;
    return m_temporary.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool CardSafeFile::Write(const char* data, qint64 size)
{
    if (!m_temporary.isOpen() || m_failed)
        return false;
    if (m_temporary.write(data, size) != size)
        m_failed = true;
    return !m_failed;
}

bool CardSafeFile::Write(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool CardSafeFile::Commit()
{
    if (!m_temporary.isOpen())
        return false;
    if (m_failed || !m_temporary.flush() || !SyncToCard(m_temporary.handle())) {
        Abandon();
        return false;
    }
    m_temporary.close();
    std::error_code error;
    std::filesystem::rename(QFileInfo(m_temporary.fileName()).filesystemFilePath(),
                            QFileInfo(m_destination).filesystemFilePath(), error);
    if (error) {
        m_temporary.remove();
        return false;
    }
    return true;
}

void CardSafeFile::Abandon()
{
    m_temporary.close();
    m_temporary.remove();
}

void RemoveStaleCardTemporary(const QString& path)
{
    QFile::remove(TemporaryPathFor(path));
}
