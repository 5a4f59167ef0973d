#pragma once

#include "update/block_index.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Where each block of a new file can be read on the card: the offset in the
// old file that holds its bytes, or kFetched when no file on the card does.
inline constexpr qint64 kFetched = -1;
using BlockSources = std::vector<qint64>;

// Reads the old file at path once and finds every block of the index that it
// holds at any offset (librsync's rolling match, so shifted blocks are found
// too; BlockScan); blocks that repeat in the new file are all found once one
// of them is.
// onRead hears the bytes read so far. Nothing when the file cannot be read,
// librsync refuses the index, the run's transfers are cancelled, or the old
// file's first 16 MiB and first eighth hold no block of the new one (it is
// taken for another file, and the new one is fetched whole).
std::optional<BlockSources> MatchBlocks(const BlockIndex& index, const QString& path,
                                        const std::function<void(qint64)>& onRead = {});

// A stretch of the new file and where its bytes come from: the old file at
// oldOffset, or the server (oldOffset kFetched).
struct DeltaRun {
    qint64 offset = 0;
    qint64 length = 0;
    qint64 oldOffset = kFetched;
};

// The new file from byte `from` on, up to block endBlock (its end unless
// given), as runs, neighbours of one source merged: blocks that follow each
// other in the old file are read as one, missing blocks next to each other
// fetched as one stretch.
std::vector<DeltaRun> PlanDeltaRuns(const BlockIndex& index, const BlockSources& sources, qint64 from,
                                    std::optional<qint64> endBlock = std::nullopt);
