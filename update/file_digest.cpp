/*
 * Digests a card file block by block and tells whether it is the expected one; a file that cannot
 * be read, a cancelled run and a mismatch all end as nothing, so the caller cannot tell them
 * apart.
 */
#include "update/file_digest.h"

#include "net/http_session.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

std::optional<QByteArray> FileDigest(const QString& path, const std::function<void(qint64)>& onBlock)
{
    QFile file(path);
    // Unbuffered: each block goes from the card straight into ours.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    Md5Stream md5;
    std::vector<char> block(kCardReadBlock);
    qint64 read = 0;
    for (;;) {
        // An interrupted run does not wait for the rest of a large file.
        if (TransfersCancelled())
            return std::nullopt;
        const qint64 n = file.read(block.data(), kCardReadBlock);
        if (n < 0)
            return std::nullopt;
        // Zero bytes read mean the end of the file, so an empty file gets the digest of no bytes.
        if (n == 0)
            break;
        md5.Add(block.data(), n);
        read += n;
        if (onBlock)
            onBlock(read);
    }
    return md5.Finish();
}

std::optional<QByteArray> MatchingDigest(const QString& path, qint64 size, const QByteArray& expected,
                                         const std::function<void(qint64)>& onBlock)
{
    const QFileInfo info(path);
    // The size is compared first: a file of another length is turned down without being read.
    if (!info.isFile() || info.size() != size)
        return std::nullopt;
    std::optional<QByteArray> digest = FileDigest(path, onBlock);
    if (!digest || *digest != expected)
        return std::nullopt;
    return digest;
}
