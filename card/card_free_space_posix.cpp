/*
 * Reports the card volume's block size and available bytes through Qt, or nothing when they are
 * unusable; zero bytes available still counts as an answer.
 */
#include "card/card_space.h"

#include "card/card_root.h"

#include <QStorageInfo>

std::optional<CardSpace> CardFreeSpace()
{
    const QStorageInfo storage(CardRoot());
    if (!storage.isValid() || !storage.isReady() || storage.blockSize() <= 0 || storage.bytesTotal() <= 0
        || storage.bytesAvailable() < 0)
        return std::nullopt;
    return CardSpace{storage.blockSize(), storage.bytesAvailable()};
}
