#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The server makes no block index for files under this size.
inline constexpr qint64 kSmallestIndexedFile = 1 << 20;

// The block index that a server offering "delta" publishes for a file: a
// librsync signature of the file (a magic, the block length, the strong
// sums' length, then per block its rolling sum and its truncated strong
// sum). Its integrity is not what makes the file safe: the file is proved
// whole as ever, so a wrong index can only cost bytes.
struct BlockIndex {
    QByteArray bytes; // the signature as served, after its marker
    qint64 fileSize = 0;
    qint64 blockLength = 0;
    int strongLength = 0;

    qint64 BlockCount() const { return (fileSize + blockLength - 1) / blockLength; }
    qint64 BlockStart(qint64 block) const { return block * blockLength; }
    qint64 BlockSize(qint64 block) const { return qMin(blockLength, fileSize - BlockStart(block)); }
    // The rolling and strong sums of a block, as the index holds them.
    QByteArrayView Sums(qint64 block) const;
};

// The index of a file of fileSize bytes, from the bytes that followed the
// answer's marker; nothing when they are not one (another format, a block
// length or sum length out of range, or not one sum per block of the file).
std::optional<BlockIndex> ParseBlockIndex(const QByteArray& bytes, qint64 fileSize);
