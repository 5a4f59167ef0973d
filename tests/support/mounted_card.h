#pragma once

#include "card_folder.h"

#include <QString>
#include <QtGlobal>

// A card on a file system of its own: a tmpfs of the given size, and with
// room for as many names as inodes says when that is not 0, mounted on a
// temporary folder (tests run as root), which is the process's working
// directory (the card root) for the object's life. It is unmounted with the
// object, whatever the test did.
class MountedCard : public CardFolder {
public:
    explicit MountedCard(qint64 sizeBytes = 1024 * 1024, qint64 inodes = 0);
    ~MountedCard();

    bool IsMounted() const { return m_mounted; }
    // Remounts the card read-only, keeping what it holds.
    bool MakeReadOnly();

private:
    QString m_previousDir;
    QByteArray m_options;
    bool m_mounted = false;
};
