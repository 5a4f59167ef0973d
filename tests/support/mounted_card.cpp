/*
 * Mounts a tmpfs over the temporary folder and makes it the working directory; when the mount
 * fails, the directory stays as it was and IsMounted() tells.
 */
#include "mounted_card.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

MountedCard::MountedCard(qint64 sizeBytes, qint64 inodes)
    : m_previousDir(QDir::currentPath())
    , m_options("size=" + QByteArray::number(sizeBytes))
{
    if (inodes > 0)
        m_options += ",nr_inodes=" + QByteArray::number(inodes);
    const QByteArray target = QFile::encodeName(Root());
    m_mounted = IsValid() && ::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, m_options.constData()) == 0;
    // Entered only after mounting, so that the working directory is the card.
    if (m_mounted)
        QDir::setCurrent(Root());
}

MountedCard::~MountedCard()
{
    // The working directory leaves the card before the unmount. MNT_DETACH takes the mount away
    // even while files on it are open, and the base class removes the bare folder afterwards.
    QDir::setCurrent(m_previousDir);
    if (m_mounted)
        ::umount2(QFile::encodeName(Root()).constData(), MNT_DETACH);
}

bool MountedCard::MakeReadOnly()
{
    // Passes the options of the first mount again, so the size and inode limits stay the same.
    return m_mounted
           && ::mount("tmpfs", QFile::encodeName(Root()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                      m_options.constData())
                  == 0;
}
