#include "update/file_digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <vector>

namespace {
// Large blocks: card readers are slow per request, not per byte.
constexpr qint64 kBlockSize = 1 << 20;
} // namespace

std::optional<QByteArray> FileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> block(kBlockSize);
    for (;;) {
        const qint64 n = file.read(block.data(), kBlockSize);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        md5.addData(QByteArrayView(block.data(), n));
    }
    return md5.result();
}
