#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <ostream>

// The file systems a card is tested on: a folder of the machine's own file
// system, and the two that the device's cards carry, each as the FUSE driver
// of Debian's packages mounts it (this machine has no kernel FAT driver).
//
// What the drivers do, measured (card_file_systems_test holds each to it):
// - FAT32 through fusefat: statvfs reports 0 blocks (f_blocks = f_bavail = 0);
//   chmod fails with ENOSYS and every file shows mode 700; names resolve
//   without regard to case, but a trailing dot or space makes a name of its
//   own ("a.txt." is another file); no short name (NEW_QT~1.EXE) resolves;
//   two names of one file have different inode numbers; a full card fails
//   a write with EPERM, not ENOSPC; it refuses to create a name that is not
//   ASCII (EPERM); it writes about 1-2 MB/s.
// - exFAT through exfat-fuse on a loop device: statvfs reports the size and
//   free room in 4 KiB blocks; chmod succeeds and changes nothing (mode 777);
//   names resolve without regard to case, trailing dots or spaces make names
//   of their own, no short names; two names of one file have different inode
//   numbers; a full card fails a write with ENOSPC.
enum class CardFormat { Folder, Fat32, ExFat };

constexpr CardFormat kCardFormats[] = {CardFormat::Folder, CardFormat::Fat32, CardFormat::ExFat};

// "Folder", "Fat32", "ExFat": for test names.
const char* CardFormatName(CardFormat format);
void PrintTo(CardFormat format, std::ostream* out);

// A card image of the given format, made in a temporary folder of its own
// and mounted on mountPoint (an empty folder) for the object's life; tests
// run as root. A Folder mounts nothing. The image is unmounted (and its loop
// device let go) with the object, whatever the test did. A card that cannot
// be made or mounted is not mounted, and Error() says why, in the tools'
// own words.
class CardMount {
public:
    // Room for what the tests write, and still quick to make. The image is
    // sparse: only what is written takes room.
    static constexpr qint64 kDefaultBytes = 64 * 1024 * 1024;
    // The smallest image the tools make of a format: quick to fill.
    static constexpr qint64 SmallestBytes(CardFormat format)
    {
        return format == CardFormat::ExFat ? 3 * 1024 * 1024 : 1024 * 1024;
    }

    CardMount(CardFormat format, const QString& mountPoint, qint64 sizeBytes = kDefaultBytes);
    ~CardMount();
    CardMount(const CardMount&) = delete;
    CardMount& operator=(const CardMount&) = delete;

    CardFormat Format() const { return m_format; }
    // A Folder always is.
    bool IsMounted() const { return m_format == CardFormat::Folder || m_mounted; }
    QString Error() const { return m_error; }

    // Fills the card with a hidden file (".filler" at its root) until no more
    // than bytesFree are left, in whole allocation units. Only on a mounted
    // image, never on the machine's own file system.
    bool LeaveFree(qint64 bytesFree);

private:
    bool Make();
    bool Mount();
    void Unmount();
    bool Run(const QString& program, const QStringList& arguments, QString* output = nullptr);

    CardFormat m_format;
    QString m_mountPoint;
    qint64 m_sizeBytes;
    QTemporaryDir m_imageFolder;
    QString m_image;
    QString m_loopDevice;
    bool m_mounted = false;
    QString m_error;
};
