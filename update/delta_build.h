#pragma once

#include "update/file_request.h"

#include <QString>

#include <functional>
#include <optional>

class HttpSession;

// How a file built from the blocks the card holds ended.
struct DeltaBuild {
    enum class End {
        NoBuild,         // no index for the file, or the old copy unreadable: fetch it as ever
        Built,           // the runs are in the sink (or the last request failed: result)
        OldCopyIsListed, // every block lay at its own place, and the old copy proved to be the listed file
        NothingShared,   // the old copy was taken for another file before anything was written: fetch it whole
    };
    End end = End::Built;
    CURLcode result = CURLE_OK; // the last request's
};

// What the pass knows of the old copy: that it is not the listed file, or
// that the build is to find out (a proof, asked only when every block of the
// new file lies at its own place in it; nothing is written before that is
// known).
using OldCopyProof = std::function<bool()>;

// Builds entry `index` in the sink from its block index, fetched on the
// session (kBlocksScriptPath), and the old copy at oldPath, from where the
// sink stands: the old copy is searched once, in order (BlockScan), and each
// stretch of the new file is taken from it or fetched from the source as soon
// as the search has decided it; a cut stretch goes on from where it stopped
// after the retry waits. NoBuild when the server has no index for the file,
// the index is not one, or the old copy cannot be read. The index's answer
// counts in bytes.fetched.
DeltaBuild BuildFromCard(UpdateTask& task, HttpSession& session, FileSource& source, int index,
                                        qint64 size, const QString& oldPath, FileAnswerSink& sink,
                                        TransferProgress& bytes, const OldCopyProof& oldCopyIsListed);
