/*
 * Walks the blocks in order from the one that holds `from`, lengthening the last run while the
 * next block continues it.
 */
#include "update/block_matching.h"

std::vector<DeltaRun> PlanDeltaRuns(const BlockIndex& index, const BlockSources& sources, qint64 from,
                                    std::optional<qint64> endBlock)
{
    std::vector<DeltaRun> runs;
    const qint64 end = endBlock.value_or(index.BlockCount());
    for (qint64 block = from / index.blockLength; block < end; ++block) {
        const qint64 start = qMax(from, index.BlockStart(block));
        const qint64 length = index.BlockStart(block) + index.BlockSize(block) - start;
        const qint64 source = sources[std::size_t(block)];
        // A first block entered midway shifts its source equally: with 1000-byte blocks, from 2500
        // and source 7000 give 7500.
        const qint64 oldOffset = source == kFetched ? kFetched : source + (start - index.BlockStart(block));
        if (!runs.empty()) {
            DeltaRun& last = runs.back();
            const bool bothFetched = last.oldOffset == kFetched && oldOffset == kFetched;
            // Without the first test, a fetched run of 1000 bytes would seem to continue at old
            // offset -1 + 1000 = 999.
            const bool followsOnCard =
                last.oldOffset != kFetched && oldOffset == last.oldOffset + last.length;
            if (bothFetched || followsOnCard) {
                last.length += length;
                continue;
            }
        }
        runs.push_back({start, length, oldOffset});
    }
    return runs;
}
