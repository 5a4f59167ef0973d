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

namespace {

QByteArray Bytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    return bytes;
}

} // namespace

// A state saved after any number of bytes, taken up by a new stream, gives
// the digest of a stream that saw every byte, for both algorithms: at block
// boundaries and between them.
TEST(DigestStreamState, TakenUpGivesTheDigestOfTheWholeStream)
{
    const QByteArray bytes = Bytes(3 * 64 * 1024 + 100);
    for (const auto& [algorithm, hash] : {std::pair{DigestStream::Algorithm::Md5, QCryptographicHash::Md5},
                                          std::pair{DigestStream::Algorithm::Sha256, QCryptographicHash::Sha256}}) {
        for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(63), qsizetype(64), qsizetype(65),
                              qsizetype(64 * 1024), bytes.size()}) {
            SCOPED_TRACE(cut);
            DigestStream first(algorithm);
            first.Add(bytes.constData(), cut);
            const QByteArray state = first.SavedState();
            DigestStream next(algorithm);
            ASSERT_TRUE(next.Restore(state, cut));
            next.Add(bytes.constData() + cut, bytes.size() - cut);
            EXPECT_EQ(next.Finish(), QCryptographicHash::hash(bytes, hash));
        }
    }
}

// A state is taken up only for the byte count that it covers, by its own
// algorithm, whole; a refused one leaves the stream as it was.
TEST(DigestStreamState, IsRefusedWhenItDoesNotFit)
{
    const QByteArray bytes = Bytes(1000);
    Md5Stream md5;
    md5.Add(bytes.constData(), 100);
    const QByteArray state = md5.SavedState();
    Sha256Stream sha256;
    sha256.Add(bytes.constData(), 100);
    struct Case {
        const char* name;
        QByteArray state;
        qint64 covered;
        DigestStream::Algorithm algorithm;
    };
    for (const Case& c : {Case{"another count", state, 101, DigestStream::Algorithm::Md5},
                          Case{"another block position", state, 100 + 64, DigestStream::Algorithm::Md5},
                          Case{"cut short", state.left(state.size() - 1), 100, DigestStream::Algorithm::Md5},
                          Case{"longer", state + "x", 100, DigestStream::Algorithm::Md5},
                          Case{"empty", QByteArray(), 0, DigestStream::Algorithm::Md5},
                          Case{"of the other algorithm", sha256.SavedState(), 100, DigestStream::Algorithm::Md5},
                          Case{"of the other algorithm", state, 100, DigestStream::Algorithm::Sha256}}) {
        SCOPED_TRACE(c.name);
        DigestStream stream(c.algorithm);
        EXPECT_FALSE(stream.Restore(c.state, c.covered));
        stream.Add(bytes.constData(), bytes.size());
        EXPECT_EQ(stream.Finish(), QCryptographicHash::hash(bytes, c.algorithm == DigestStream::Algorithm::Md5
                                                                       ? QCryptographicHash::Md5
                                                                       : QCryptographicHash::Sha256));
    }
    EXPECT_TRUE(md5.Finish().has_value());
    EXPECT_TRUE(md5.SavedState().isEmpty());
}
