#include "card/card_safe_file.h"
#include "update/card_read_back.h"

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

QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    return bytes;
}

// A file written as the download sinks write one: through a card-safe file,
// each piece handed to the read-back once written.
class CardReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = std::make_unique<CardSafeFile>(m_dir.filePath("file.bin"));
        ASSERT_TRUE(m_file->Open());
        m_readBack = std::make_unique<CardReadBack>(m_file->TemporaryPath());
    }

    void TearDown() override { SetCardSyncedHookForTesting({}); }

    void Write(const QByteArray& bytes, qint64 piece)
    {
        for (qint64 at = 0; at < bytes.size(); at += piece) {
            const qint64 size = qMin(piece, bytes.size() - at);
            ASSERT_TRUE(m_file->Write(bytes.constData() + at, size));
            m_readBack->Written(bytes.constData() + at, size);
        }
    }

    std::optional<QByteArray> Finish()
    {
        if (!m_file->Complete())
            return std::nullopt;
        return m_readBack->Finish();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CardSafeFile> m_file;
    std::unique_ptr<CardReadBack> m_readBack;
};

struct WrittenCase {
    const char* name;
    qint64 size;
    qint64 piece;
};

class CardReadBackWritten : public CardReadBackTest, public ::testing::WithParamInterface<WrittenCase> {};

INSTANTIATE_TEST_SUITE_P(Files, CardReadBackWritten,
                         ::testing::Values(WrittenCase{"Tiny", 5, 5}, WrittenCase{"OneStretch", 4 * kMiB, kMiB},
                                           WrittenCase{"Blocks", 20 * kMiB + 17, kMiB},
                                           WrittenCase{"NetworkPieces", 9 * kMiB + 3, 16381}),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

// Every byte is read back once, in order, and the digest is the file's.
TEST_P(CardReadBackWritten, ReadsEveryByteBackOnce)
{
    const WrittenCase c = GetParam();
    std::mutex mutex;
    std::vector<std::pair<qint64, qint64>> stretches;
    SetCardSyncedHookForTesting([&](const QString&, qint64 from, qint64 to) {
        const std::lock_guard<std::mutex> lock(mutex);
        stretches.emplace_back(from, to);
    });
    const QByteArray bytes = Pattern(c.size);
    Write(bytes, c.piece);
    EXPECT_EQ(Finish(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5));

    ASSERT_FALSE(stretches.empty());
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
TEST_F(CardReadBackTest, ChangedStretchIsCaught)
{
    SetCardSyncedHookForTesting(ChangedByteOnCard(5 * kMiB + 11));
    Write(Pattern(12 * kMiB), kMiB);
    EXPECT_EQ(Finish(), std::nullopt);
}

// A file abandoned half-way stops its reading at once.
TEST_F(CardReadBackTest, AbandonedFileStopsTheReading)
{
    Write(Pattern(10 * kMiB), kMiB);
    m_readBack.reset();
    m_file.reset();
    EXPECT_FALSE(QFile::exists(m_dir.filePath("file.bin.qtrtmp")));
}

} // namespace
