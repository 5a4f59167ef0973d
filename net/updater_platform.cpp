#include "net/updater_platform.h"

#include <QString>
#include <QSysInfo>

QByteArray UpdaterPlatform()
{
    // Qt calls Windows' kernel "winnt"; the server knows the system by name.
    const QByteArray kernel = QSysInfo::kernelType().toLatin1();
    return (kernel == "winnt" ? QByteArray("windows") : kernel) + '-' + QSysInfo::buildCpuArchitecture().toLatin1();
}

QByteArray PlatformRequestLine()
{
    return QByteArray(kPlatformHeader) + ": " + UpdaterPlatform();
}
