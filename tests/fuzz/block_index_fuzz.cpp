// A block index as a server sends it, after its marker, for a file whose
// size the first part gives, matched against an old file that the last part
// holds: what is parsed describes every block of the file, a block found on
// the card lies inside the old file, and the plan covers the file once.
// Parts: the file's size in decimal, the index, the old file.

#include "fuzz_input.h"

#include "update/block_index.h"
#include "update/block_matching.h"
#include "update/block_scan.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Files beyond this would only make the runs slow.
constexpr qint64 kLargestFile = 64 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = FuzzParts(data, size, 3);
    bool isNumber = false;
    const qint64 fileSize = parts.at(0).toLongLong(&isNumber);
    if (!isNumber || fileSize > kLargestFile)
        return 0;
    const std::optional<BlockIndex> index = ParseBlockIndex(parts.at(1), fileSize);
    if (!index)
        return 0;
    FuzzCheck(index->blockLength > 0 && index->BlockCount() > 0, "an index has blocks");
    FuzzCheck(index->BlockStart(index->BlockCount() - 1) + index->BlockSize(index->BlockCount() - 1) == fileSize,
              "the blocks end with the file");
    const qint64 last = index->BlockCount() - 1;
    FuzzCheck(index->Sums(last).data() + index->Sums(last).size() == index->bytes.constData() + index->bytes.size(),
              "the last block's sums end the index");

    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.bin"));
    QFile old(path);
    if (!old.open(QIODevice::WriteOnly | QIODevice::Truncate) || old.write(parts.at(2)) != parts.at(2).size())
        return 0;
    old.close();
    BlockScan scan(*index, path);
    if (!scan.Open() || scan.Run() != BlockScan::State::Ended)
        return 0;
    const BlockSources sources = scan.Sources();
    FuzzCheck(qint64(sources.size()) == index->BlockCount(), "a source for every block");
    for (qint64 block = 0; block < index->BlockCount(); ++block) {
        const qint64 source = sources[std::size_t(block)];
        FuzzCheck(source == kFetched
                      || (source >= 0 && source + index->BlockSize(block) <= parts.at(2).size()),
                  "a block found on the card lies inside the old file");
    }
    qint64 covered = 0;
    for (const DeltaRun& run : PlanDeltaRuns(*index, sources, 0)) {
        FuzzCheck(run.offset == covered && run.length > 0, "the runs follow each other");
        covered += run.length;
    }
    FuzzCheck(covered == fileSize, "the runs cover the file");
    return 0;
}
