#pragma once

#include "update/block_index.h"

#include <optional>
#include <vector>

// Where each block of a new file can be read on the card: the offset in the
// old file that holds its bytes, or kFetched when no file on the card does
// (found by BlockScan).
inline constexpr qint64 kFetched = -1;
using BlockSources = std::vector<qint64>;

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
