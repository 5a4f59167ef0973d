#include "update/block_scan.h"

#include "pipeline_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <librsync.h>

// The search of an old file for a new file's blocks, on its own thread, while
// a builder takes what it has decided: what it decides is what the whole
// search finds, and a block is given up as missing only once the search is a
// look-ahead past its place.

namespace {

constexpr qint64 kBlock = 4096;
constexpr qint64 kLookAhead = 16 << 20;

// A block index of bytes, as the server makes it (librsync's signature,
// RabinKarp and BLAKE2 sums of 8 bytes), made here in the process.
BlockIndex IndexOf(const QByteArray& bytes)
{
    rs_job_t* job = rs_sig_begin(kBlock, 8, RS_RK_BLAKE2_SIG_MAGIC);
    QByteArray signature;
    std::vector<char> output(64 << 10);
    rs_buffers_t buffers = {};
    buffers.next_in = const_cast<char*>(bytes.constData());
    buffers.avail_in = std::size_t(bytes.size());
    buffers.eof_in = 1;
    rs_result result = RS_BLOCKED;
    while (result == RS_BLOCKED) {
        buffers.next_out = output.data();
        buffers.avail_out = output.size();
        result = rs_job_iter(job, &buffers);
        signature.append(output.data(), qsizetype(output.size() - buffers.avail_out));
    }
    rs_job_free(job);
    EXPECT_EQ(result, RS_DONE);
    return ParseBlockIndex(signature, bytes.size()).value_or(BlockIndex{});
}

QByteArray WithBlocksChanged(QByteArray bytes, const std::vector<qint64>& at, unsigned seed)
{
    for (const qint64 offset : at)
        bytes.replace(offset, kBlock, RandomBytes(kBlock, seed++));
    return bytes;
}

class BlockScanTest : public ::testing::Test {
public:
    QString OldFile(const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(QStringLiteral("old.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // Takes the decisions of a scan on its thread the way the build does, from
    // the first block to the last; with each block given up as missing, the
    // bytes searched when it was, or -1 when the search had ended.
    struct Taken {
        BlockSources sources;
        std::vector<qint64> missingAt;
    };
    static Taken TakeAll(BlockScan& scan, const BlockIndex& index)
    {
        Taken taken{BlockSources(std::size_t(index.BlockCount()), kFetched),
                    std::vector<qint64>(std::size_t(index.BlockCount()), -1)};
        for (qint64 next = 0; next < index.BlockCount();) {
            const BlockScan::Decided decided = scan.WaitFor(next, taken.sources);
            EXPECT_GT(decided.endBlock, next);
            for (qint64 block = next; block < decided.endBlock; ++block) {
                if (taken.sources[std::size_t(block)] == kFetched && decided.state == BlockScan::State::Scanning)
                    taken.missingAt[std::size_t(block)] = decided.scanned;
            }
            next = decided.endBlock;
        }
        return taken;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(BlockScanTest, DecisionsOnItsThreadAreWhatTheWholeSearchFinds)
{
    const QByteArray old = RandomBytes(40 << 20, 1);
    // Changed blocks far apart, and everything from 30 MiB on shifted by an
    // inserted stretch that no block aligns with.
    QByteArray fresh = WithBlocksChanged(old, {kBlock, 9 << 20, (21 << 20) + 3 * kBlock}, 2);
    fresh.insert(30 << 20, RandomBytes(5000, 3));
    const BlockIndex index = IndexOf(fresh);
    const QString path = OldFile(old);

    // The whole search, in this thread.
    BlockScan search(index, path);
    ASSERT_TRUE(search.Open());
    ASSERT_EQ(search.Run(), BlockScan::State::Ended);
    const BlockSources whole = search.Sources();
    BlockScan scan(index, path);
    ASSERT_TRUE(scan.Open());
    scan.Start();
    const Taken taken = TakeAll(scan, index);

    qint64 missing = 0;
    for (qint64 block = 0; block < index.BlockCount(); ++block) {
        const qint64 source = taken.sources[std::size_t(block)];
        EXPECT_EQ(source, whole[std::size_t(block)]) << "block " << block;
        if (source == kFetched) {
            ++missing;
            // Given up while the search went on only once it was a
            // look-ahead past the block (-1: once it had ended).
            const qint64 at = taken.missingAt[std::size_t(block)];
            if (at >= 0) {
                EXPECT_GE(at, index.BlockStart(block) + index.BlockSize(block) + kLookAhead) << "block " << block;
            }
        } else {
            EXPECT_EQ(old.mid(source, index.BlockSize(block)), fresh.mid(index.BlockStart(block), index.BlockSize(block)));
        }
    }
    // The three changed blocks and the two that the insertion spans.
    EXPECT_EQ(missing, 5);
}

// The new file lies further on in the old one than the look-ahead: nothing
// is given up while nothing was found, and then the look-ahead follows the
// content that moved.
TEST_F(BlockScanTest, ContentMovedFurtherThanTheLookAheadIsFound)
{
    const QByteArray fresh = RandomBytes(24 << 20, 4);
    const BlockIndex index = IndexOf(fresh);
    BlockScan scan(index, OldFile(RandomBytes(14 << 20, 5) + fresh));
    ASSERT_TRUE(scan.Open());
    scan.Start();
    const Taken taken = TakeAll(scan, index);
    for (qint64 block = 0; block < index.BlockCount(); ++block)
        ASSERT_EQ(taken.sources[std::size_t(block)], (14 << 20) + index.BlockStart(block)) << "block " << block;
}

// An old file with no block of the new one in its first 16 MiB and first
// eighth is another file: the search gives up, and every block is decided.
TEST_F(BlockScanTest, AnotherFileIsGivenUpAfterItsFirstStretch)
{
    const QByteArray fresh = RandomBytes(20 << 20, 6);
    const BlockIndex index = IndexOf(fresh);
    BlockScan scan(index, OldFile(RandomBytes(40 << 20, 7)));
    ASSERT_TRUE(scan.Open());
    scan.Start();
    BlockSources sources(std::size_t(index.BlockCount()), kFetched);
    const BlockScan::Decided decided = scan.WaitFor(0, sources);
    EXPECT_EQ(decided.state, BlockScan::State::GaveUp);
    EXPECT_EQ(decided.endBlock, index.BlockCount());
    EXPECT_LT(decided.scanned, 40 << 20);
}
