#pragma once

#include "card_folder.h"
#include "card_mount.h"

#include <QString>

// A temporary card folder that is the process's working directory
// (the card root) for the object's life: a plain folder, or a FAT32 or
// exFAT image mounted there (see CardMount).
class TempCard : public CardFolder {
public:
    explicit TempCard(CardFormat format = CardFormat::Folder, qint64 sizeBytes = CardMount::kDefaultBytes);
    ~TempCard();

    // Whether the card is there to be written: the folder, and the image
    // mounted on it.
    bool IsReady() const { return IsValid() && m_mount.IsMounted(); }
    // Why it is not.
    QString Error() const { return m_mount.Error(); }
    CardMount& Mount() { return m_mount; }

private:
    QString m_previousDir;
    CardMount m_mount;
};
