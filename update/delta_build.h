#pragma once

#include "update/block_matching.h"
#include "update/file_request.h"

#include <QString>

#include <optional>
#include <vector>

class HttpSession;

// The runs that build entry `index` from the blocks the card holds: its
// block index fetched on the session (kBlocksScriptPath) and matched against
// the old file at oldPath, from byte `from` of the new file on. Nothing when
// the server has no index for the file, the index is not one, or the old
// file cannot be read: the file is then fetched as ever. The index's answer
// counts in bytes.fetched.
std::optional<std::vector<DeltaRun>> PlanDeltaBuild(UpdateTask& task, HttpSession& session, int index, qint64 size,
                                                    const QString& oldPath, qint64 from, TransferProgress& bytes);

// Builds the file in the sink from the runs, in order: a run on the card is
// read from the old file, any other is fetched from the source as one stretch; a cut
// stretch goes on from where it stopped after the retry waits, and a run
// that the old file no longer gives is fetched. Returns the last request's
// result (CURLE_OK when none failed).
CURLcode BuildFromRuns(UpdateTask& task, FileSource& source, int index, const std::vector<DeltaRun>& runs,
                       const QString& oldPath, FileAnswerSink& sink, TransferProgress& bytes);
