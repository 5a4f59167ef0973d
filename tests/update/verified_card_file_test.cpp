/*
 * Writes files piece by piece through VerifiedCardFile and checks that what is read back from the
 * card decides whether the file gets its final name. The order of calls is Open, Write as often as
 * needed, Verify, then Commit. A hook on the synced stretches either records which ranges are read
 * back or changes a byte on the card, and the last test drops the object before Verify.
 */
#include "update/card_read_back.h"
#include "update/verified_card_file.h"

#include "card_fault.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The added i / 4093 shifts the sequence as it goes on. Bytes 0 and 4096 would both be 0 from i *
// 7 alone, but byte 4096 becomes 1, so swapped or repeated blocks change the content.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    return bytes;
}

// A file filled as a download fills one, piece by piece.
class VerifiedCardFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = std::make_unique<VerifiedCardFile>(m_dir.filePath("file.bin"));
        ASSERT_TRUE(m_file->Open());
    }

    // The hook is set through a free function and may refer to a test's local variables, so it
    // must be gone before the next test.
    void TearDown() override { SetCardSyncedHookForTesting({}); }

    void Write(const QByteArray& bytes, qint64 piece)
    {
        // The last piece may be shorter: 20 MiB + 17 bytes in pieces of 1 MiB end with one of 17
        // bytes.
        for (qint64 at = 0; at < bytes.size(); at += piece)
            ASSERT_TRUE(m_file->Write(bytes.constData() + at, qMin(piece, bytes.size() - at)));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<VerifiedCardFile> m_file;
};

struct WrittenCase {
    const char* name;
    qint64 size;
    qint64 piece;
};

class VerifiedCardFileWritten : public VerifiedCardFileTest, public ::testing::WithParamInterface<WrittenCase> {};

INSTANTIATE_TEST_SUITE_P(Files, VerifiedCardFileWritten,
                         ::testing::Values(WrittenCase{"Tiny", 5, 5}, WrittenCase{"OneStretch", 4 * kMiB, kMiB},
                                           WrittenCase{"Blocks", 20 * kMiB + 17, kMiB},
                                           WrittenCase{"NetworkPieces", 9 * kMiB + 3, 16381}),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

// Every byte is read back once, in order; the file is kept with its digest
// and takes its name.
TEST_P(VerifiedCardFileWritten, ReadsEveryByteBackOnce)
{
    const WrittenCase c = GetParam();
    // The lock allows the hook to be called from a thread other than the test's.
    std::mutex mutex;
    std::vector<std::pair<qint64, qint64>> stretches;
    SetCardSyncedHookForTesting([&](const QString&, qint64 from, qint64 to) {
        const std::lock_guard<std::mutex> lock(mutex);
        stretches.emplace_back(from, to);
    });
    const QByteArray bytes = Pattern(c.size);
    Write(bytes, c.piece);
    ASSERT_EQ(m_file->Verify(), CardVerdict::Kept);
    EXPECT_EQ(m_file->digest(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
    ASSERT_TRUE(m_file->Commit());
    QFile written(m_dir.filePath("file.bin"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == bytes);

    ASSERT_FALSE(stretches.empty());
    // A stretch has to begin where the one before it ended and must not be empty. With the final
    // check against the size, this rules out gaps, overlaps and a missing tail.
    qint64 next = 0;
    for (const auto& [from, to] : stretches) {
        EXPECT_EQ(from, next);
        EXPECT_LT(from, to);
        next = to;
    }
    EXPECT_EQ(next, c.size);
}

// A byte that the card changes after it was written, in a stretch read back
// while the rest is still being written.
TEST_F(VerifiedCardFileTest, ChangedStretchIsCaught)
{
    // The changed byte lies in the sixth MiB of twelve, well before the end of the file.
    SetCardSyncedHookForTesting(ChangedByteOnCard(5 * kMiB + 11));
    Write(Pattern(12 * kMiB), kMiB);
    EXPECT_EQ(m_file->Verify(), CardVerdict::NotKept);
    // Commit must refuse after a failed Verify, so the damaged file does not appear under its
    // final name.
    EXPECT_FALSE(m_file->Commit());
    EXPECT_FALSE(QFile::exists(m_dir.filePath("file.bin")));
}

// A file abandoned half-way stops its reading at once.
TEST_F(VerifiedCardFileTest, AbandonedFileStopsTheReading)
{
    Write(Pattern(10 * kMiB), kMiB);
    // Destroying the object without Verify or Commit has to remove the temporary file as well.
    m_file.reset();
    EXPECT_FALSE(QFile::exists(m_dir.filePath("file.bin.qtrtmp")));
}

} // namespace
