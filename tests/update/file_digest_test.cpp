#include "net/http_session.h"
#include "update/file_digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// An interrupted run does not wait for the digest of a large file: once the
// run's transfers are cancelled, digesting stops before its next block.
TEST(FileDigest, StopsOnceTheRunIsInterrupted)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("large.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block(kCardReadBlock, 'x');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(file.write(block), block.size());
    file.close();

    EXPECT_EQ(FileDigest(path), QCryptographicHash::hash(block.repeated(4), QCryptographicHash::Md5));
    CancelAllTransfers();
    EXPECT_EQ(FileDigest(path), std::nullopt);
}
