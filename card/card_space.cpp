#include "card/card_space.h"

#include "card/card_root.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {

// What the file at path takes now; a link or folder there is replaced, not
// freed, so it counts as nothing.
qint64 SpaceTakenBy(const QString& path, qint64 blockSize)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return 0;
    return SpaceTaken(info.size(), blockSize);
}

} // namespace

bool CardIsWriteProtected()
{
    const QStorageInfo storage(CardRoot());
    return storage.isValid() && storage.isReadOnly();
}

qint64 SpaceTaken(qint64 size, qint64 blockSize)
{
    if (size <= 0 || blockSize <= 0)
        return qMax<qint64>(size, 0);
    // Rounds up: 5000 bytes in blocks of 4096 give 9095 / 4096 = 2 blocks, or 8192 bytes.
    return (size + blockSize - 1) / blockSize * blockSize;
}

std::optional<qint64> MissingCardSpace(const std::vector<PlannedCardWrite>& writes)
{
    const std::optional<CardSpace> space = CardFreeSpace();
    if (!space)
        return std::nullopt;
    // Free room as the writes go on; below 0 once the card would be short.
    qint64 free = space->bytesFree;
    qint64 missing = 0;
    for (const PlannedCardWrite& write : writes) {
        const qint64 taken = SpaceTaken(write.size, space->blockSize) - SpaceTaken(write.onCard, space->blockSize);
        const qint64 old = SpaceTakenBy(write.path, space->blockSize);
        const qint64 room = free >= taken || !write.mayRemoveFirst ? free : free + old;
        missing = qMax(missing, taken - room);
        free += old - taken;
    }
    return missing;
}

bool MustRemoveBeforeReceiving(const QString& path, qint64 size)
{
    const std::optional<CardSpace> space = CardFreeSpace();
    if (!space)
        return false;
    const qint64 taken = SpaceTaken(size, space->blockSize);
    return space->bytesFree < taken && space->bytesFree + SpaceTakenBy(path, space->blockSize) >= taken;
}
