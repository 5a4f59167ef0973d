#include "update/delta_build.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "update/file_digest.h"
#include "update/transfer_retry.h"

#include <QFile>

namespace {

constexpr char kIndexMarker[] = "BI";
// The largest index: 12 bytes a block of at least 16 KiB, for files under 4 GiB.
constexpr qint64 kLargestIndex = 4 << 20;

std::optional<QByteArray> FetchBlockIndex(HttpSession& session, int index)
{
    const std::optional<QByteArray> answer =
        PostForShortAnswer(session, kBlocksScriptPath, QStringLiteral("f=%1").arg(index), kLargestIndex + 2);
    if (!answer || !answer->startsWith(kIndexMarker))
        return std::nullopt;
    return answer->mid(2);
}

// Fetches [from, end) of the file as stretches, going on after a cut.
CURLcode FetchStretch(UpdateTask& task, FileSource& source, int index, qint64 end, FileAnswerSink& sink,
                      TransferProgress& bytes, TransferRetry& retry)
{
    for (;;) {
        const qint64 offset = sink.fileLength();
        sink.PrepareStretch(end - offset);
        const CURLcode result = source.Fetch({index, offset, end - offset}, sink, bytes);
        if (TransfersCancelled())
            return CURLE_ABORTED_BY_CALLBACK;
        if (!WasCut(result, sink, end))
            return sink.fileLength() == end || sink.Stopped() ? result : CURLE_PARTIAL_FILE;
        const std::optional<TransferRetry::Wait> wait = retry.NextWait(sink.fileLength());
        if (!wait)
            return result != CURLE_OK ? result : CURLE_PARTIAL_FILE;
        TellResume(task, bytes, sink.fileLength());
        if (!WaitBeforeRetry(*wait))
            return CURLE_ABORTED_BY_CALLBACK;
    }
}

// Copies [from, from + length) of the old file into the sink; the bytes it
// copied, fewer when the old file no longer gives them.
qint64 CopyFromCard(UpdateTask& task, QFile& old, qint64 from, qint64 length, FileAnswerSink& sink,
                    TransferProgress& bytes, std::vector<char>& block)
{
    if (!old.seek(from))
        return 0;
    qint64 copied = 0;
    while (copied < length && !TransfersCancelled()) {
        const qint64 n = old.read(block.data(), qMin(qint64(block.size()), length - copied));
        if (n <= 0 || !sink.SupplyFromCard(block.data(), n))
            break;
        copied += n;
        bytes.fromCard += n;
        bytes.received = sink.fileLength();
        task.window->ShowTransferProgress(bytes);
    }
    return copied;
}

} // namespace

std::optional<std::vector<DeltaRun>> PlanDeltaBuild(UpdateTask& task, HttpSession& session, int index, qint64 size,
                                                    const QString& oldPath, qint64 from, TransferProgress& bytes)
{
    const std::optional<QByteArray> indexBytes = FetchBlockIndex(session, index);
    if (!indexBytes)
        return std::nullopt;
    bytes.fetched += indexBytes->size() + 2;
    const std::optional<BlockIndex> blocks = ParseBlockIndex(*indexBytes, size);
    if (!blocks)
        return std::nullopt;
    TransferProgress checked = bytes;
    checked.checking = true;
    const std::optional<BlockSources> sources = MatchBlocks(*blocks, oldPath, [&](qint64 read) {
        checked.received = read;
        task.window->ShowTransferProgress(checked);
    });
    if (!sources)
        return std::nullopt;
    return PlanDeltaRuns(*blocks, *sources, from);
}

CURLcode BuildFromRuns(UpdateTask& task, FileSource& source, int index, const std::vector<DeltaRun>& runs,
                       const QString& oldPath, FileAnswerSink& sink, TransferProgress& bytes)
{
    QFile old(oldPath);
    const bool oldOpen = old.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    std::vector<char> block(static_cast<std::size_t>(kCardReadBlock));
    TransferRetry retry;
    for (const DeltaRun& run : runs) {
        if (TransfersCancelled())
            return CURLE_ABORTED_BY_CALLBACK;
        const qint64 end = run.offset + run.length;
        if (run.oldOffset != kFetched && oldOpen)
            CopyFromCard(task, old, run.oldOffset, run.length, sink, bytes, block);
        if (sink.Stopped())
            return CURLE_OK;
        if (sink.fileLength() < end) {
            const CURLcode result = FetchStretch(task, source, index, end, sink, bytes, retry);
            if (result != CURLE_OK || sink.Stopped())
                return result;
        }
    }
    return CURLE_OK;
}
