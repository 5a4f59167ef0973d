#include "card/removable_volumes.h"

#include <QDir>
#include <QStorageInfo>

namespace {

QString UserName()
{
    const QByteArray user = qgetenv("USER");
    return QString::fromLocal8Bit(user.isEmpty() ? qgetenv("LOGNAME") : user);
}

#ifndef Q_OS_WIN
bool IsBelow(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/')) && path.size() > folder.size() + 1;
}
#endif

} // namespace

QStringList RemovableVolumesAmong(const QStringList& mountPoints, const QString& userName)
{
    QStringList volumes;
    for (const QString& mountPoint : mountPoints) {
        const QString path = QDir::cleanPath(mountPoint);
#ifdef Q_OS_WIN
        Q_UNUSED(userName)
        // Every drive but the one the system runs from.
        const bool removable = path.compare(QDir::cleanPath(QStorageInfo::root().rootPath()), Qt::CaseInsensitive) != 0;
#else
        const bool userMedia = !userName.isEmpty()
                               && (IsBelow(path, QStringLiteral("/media/") + userName)
                                   || IsBelow(path, QStringLiteral("/run/media/") + userName));
        const bool removable = userMedia || path == QLatin1String("/mnt") || IsBelow(path, QStringLiteral("/mnt"));
#endif
        // Paths are compared after cleaning, so /mnt/card and /mnt/card/ give one entry.
        if (removable && !volumes.contains(path))
            volumes.append(path);
    }
    return volumes;
}

QStringList RemovableVolumes()
{
    QStringList mountPoints;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            mountPoints.append(volume.rootPath());
    }
    return RemovableVolumesAmong(mountPoints, UserName());
}
