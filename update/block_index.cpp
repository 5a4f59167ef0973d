/*
 * Accepts a served signature only if its header is in range and its size fits the file, so that
 * Sums can find a block's entry by position alone.
 */
#include "update/block_index.h"

#include <QtEndian>

#include <librsync.h>

namespace {

constexpr qsizetype kHeaderBytes = 12;
constexpr qsizetype kRollingSumBytes = 4;
// Blocks shorter than this would make an index larger than a tenth of its file.
constexpr qint64 kShortestBlock = 256;
constexpr qint64 kLongestBlock = 1 << 24;

bool IsSignatureMagic(quint32 magic)
{
    switch (magic) {
    case RS_MD4_SIG_MAGIC:
    case RS_BLAKE2_SIG_MAGIC:
    case RS_RK_MD4_SIG_MAGIC:
    case RS_RK_BLAKE2_SIG_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArrayView BlockIndex::Sums(qint64 block) const
{
    const qsizetype each = kRollingSumBytes + strongLength;
    // With 8-byte strong sums each entry takes 12 bytes, so block 2 starts at 12 + 2 * 12 = 36.
    // The view points into bytes and must not outlive them.
    return QByteArrayView(bytes).sliced(kHeaderBytes + qsizetype(block) * each, each);
}

std::optional<BlockIndex> ParseBlockIndex(const QByteArray& bytes, qint64 fileSize)
{
    if (fileSize <= 0 || bytes.size() < kHeaderBytes)
        return std::nullopt;
    const quint32 magic = qFromBigEndian<quint32>(bytes.constData());
    const qint64 blockLength = qFromBigEndian<quint32>(bytes.constData() + 4);
    const qint64 strongLength = qFromBigEndian<quint32>(bytes.constData() + 8);
    if (!IsSignatureMagic(magic) || blockLength < kShortestBlock || blockLength > kLongestBlock || strongLength < 1
        || strongLength > RS_MAX_STRONG_SUM_LENGTH)
        return std::nullopt;
    BlockIndex index{bytes, fileSize, blockLength, int(strongLength)};
    // Comes after the range checks because BlockCount divides by blockLength. A file of 1,000,000
    // bytes in 2048-byte blocks has 489, the last one short.
    if (bytes.size() - kHeaderBytes != index.BlockCount() * (kRollingSumBytes + strongLength))
        return std::nullopt;
    return index;
}
