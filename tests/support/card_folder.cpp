/*
 * Maps paths relative to a temporary folder to full ones and reads, writes, lists and clears the
 * files behind them. Nothing is cached, so a call also sees what other code did in the folder.
 */
#include "card_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QString CardFolder::Path(const QString& relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool CardFolder::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = Path(relative);
    // QFile::open creates no folders, so the parents of a path such as "a/b.txt" are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray CardFolder::Read(const QString& relative) const
{
    QFile file(Path(relative));
    // A missing file and an empty one both give an empty array; Exists() tells them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CardFolder::Exists(const QString& relative) const
{
    return QFileInfo::exists(Path(relative));
}

QMap<QString, QByteArray> CardFolder::Files() const
{
    QMap<QString, QByteArray> files;
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(m_dir.path()).relativeFilePath(it.next());
        files.insert(relative, Read(relative));
    }
    return files;
}

void CardFolder::Clear() const
{
    const QFileInfoList entries = QDir(m_dir.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A link to a folder is removed as a link, so Clear() leaves the contents of its target
        // alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
