#include "card_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kToolTimeoutMs = 60000;
// A driver that still has files open (a program the test started is
// ending) lets go within this time; after it the unmount is lazy.
constexpr int kUnmountAttempts = 50;
constexpr int kUnmountPauseMs = 100;

// Whether path is the root of a file system other than its parent's.
bool IsMountPoint(const QString& path)
{
    struct stat own {};
    struct stat parent {};
    return ::stat(QFile::encodeName(path).constData(), &own) == 0
           && ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0
           && own.st_dev != parent.st_dev;
}

} // namespace

const char* CardFormatName(CardFormat format)
{
    switch (format) {
    case CardFormat::Folder:
        return "Folder";
    case CardFormat::Fat32:
        return "Fat32";
    case CardFormat::ExFat:
        return "ExFat";
    }
    return "?";
}

void PrintTo(CardFormat format, std::ostream* out)
{
    *out << CardFormatName(format);
}

CardMount::CardMount(CardFormat format, const QString& mountPoint, qint64 sizeBytes)
    : m_format(format)
    , m_mountPoint(mountPoint)
    , m_sizeBytes(sizeBytes)
{
    if (m_format == CardFormat::Folder)
        return;
    m_mounted = Make() && Mount();
}

CardMount::~CardMount()
{
    Unmount();
}

bool CardMount::Run(const QString& program, const QStringList& arguments, QString* output)
{
    // A FUSE driver goes on in the background after its command returns, with
    // the command's output: a file it may keep open, never a pipe.
    const QString log = m_imageFolder.filePath(QStringLiteral("tool.log"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log, QIODevice::Truncate);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ran = process.waitForFinished(kToolTimeoutMs);
    QFile file(log);
    const QString said = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    if (output)
        *output = said;
    if (ran && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    m_error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
              + (ran ? said : process.errorString());
    return false;
}

bool CardMount::Make()
{
    if (!m_imageFolder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the image");
        return false;
    }
    m_image = m_imageFolder.filePath(QStringLiteral("card.img"));
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(m_sizeBytes)) {
        m_error = QStringLiteral("cannot make the image: ") + image.errorString();
        return false;
    }
    image.close();
    if (m_format == CardFormat::Fat32)
        return Run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), m_image});
    return Run(QStringLiteral("mkfs.exfat"), {m_image});
}

bool CardMount::Mount()
{
    if (m_format == CardFormat::Fat32) {
        // rw+ is fusefat's switch for writing; without it the card is read-only.
        if (!Run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_mountPoint}))
            return false;
    } else {
        QString device;
        if (!Run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image}, &device))
            return false;
        m_loopDevice = device.section(QLatin1Char('\n'), -1).trimmed();
        if (!Run(QStringLiteral("mount.exfat-fuse"), {m_loopDevice, m_mountPoint}))
            return false;
    }
    if (!IsMountPoint(m_mountPoint)) {
        m_error = QStringLiteral("the driver returned, but nothing is mounted on ") + m_mountPoint;
        return false;
    }
    return true;
}

void CardMount::Unmount()
{
    const QString unmount = m_format == CardFormat::Fat32 ? QStringLiteral("fusermount") : QStringLiteral("umount");
    const QStringList now = m_format == CardFormat::Fat32 ? QStringList{QStringLiteral("-u"), m_mountPoint}
                                                          : QStringList{m_mountPoint};
    const QStringList lazy = m_format == CardFormat::Fat32
                                 ? QStringList{QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint}
                                 : QStringList{QStringLiteral("-l"), m_mountPoint};
    for (int attempt = 0; attempt < kUnmountAttempts && IsMountPoint(m_mountPoint); ++attempt) {
        if (!Run(unmount, now))
            QThread::msleep(kUnmountPauseMs);
    }
    if (IsMountPoint(m_mountPoint))
        Run(unmount, lazy);
    m_mounted = false;
    // A device still held by a lazily unmounted driver is let go when it ends.
    if (!m_loopDevice.isEmpty())
        Run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loopDevice});
    m_loopDevice.clear();
}

bool CardMount::LeaveFree(qint64 bytesFree)
{
    if (m_format == CardFormat::Folder || !m_mounted || !IsMountPoint(m_mountPoint))
        return false;
    const QByteArray path = QFile::encodeName(m_mountPoint + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Large writes while they fit, then small ones for the last unit: a full
    // card fails the write (fusefat with EPERM, the others with ENOSPC).
    qint64 written = 0;
    for (const qint64 chunk : {qint64(64 * 1024), qint64(512)}) {
        const QByteArray zeros(chunk, '\0');
        while (written < m_sizeBytes) {
            const ssize_t n = ::write(fd, zeros.constData(), size_t(chunk));
            if (n <= 0)
                break;
            written += n;
            if (n < chunk)
                break;
        }
    }
    const bool left = written >= bytesFree && ::ftruncate(fd, written - bytesFree) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return left;
}
