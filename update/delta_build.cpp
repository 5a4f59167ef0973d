#include "update/delta_build.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "update/block_scan.h"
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

// Builds runs of the file in the sink, in order: one on the card is read from
// the old copy, any other fetched as one stretch, as is a run that the old
// copy no longer gives.
class RunBuilder {
public:
    RunBuilder(UpdateTask& task, FileSource& source, int index, const QString& oldPath, FileAnswerSink& sink,
               TransferProgress& bytes)
        : m_task(task)
        , m_source(source)
        , m_index(index)
        , m_old(oldPath)
        , m_sink(sink)
        , m_bytes(bytes)
        , m_block(static_cast<std::size_t>(kCardReadBlock))
    {
        m_oldOpen = m_old.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // The last request's result (CURLE_OK when none failed).
    CURLcode Build(const std::vector<DeltaRun>& runs)
    {
        for (const DeltaRun& run : runs) {
            if (TransfersCancelled())
                return CURLE_ABORTED_BY_CALLBACK;
            const qint64 end = run.offset + run.length;
            if (run.oldOffset != kFetched && m_oldOpen)
                CopyFromCard(run.oldOffset, run.length);
            if (m_sink.Stopped())
                return CURLE_OK;
            if (m_sink.fileLength() < end) {
                const CURLcode result = FetchStretch(m_task, m_source, m_index, end, m_sink, m_bytes, m_retry);
                if (result != CURLE_OK || m_sink.Stopped())
                    return result;
            }
        }
        return CURLE_OK;
    }

private:
    // Copies [from, from + length) of the old copy into the sink, or what of
    // it the old copy still gives.
    void CopyFromCard(qint64 from, qint64 length)
    {
        if (!m_old.seek(from))
            return;
        qint64 copied = 0;
        while (copied < length && !TransfersCancelled()) {
            const qint64 n = m_old.read(m_block.data(), qMin(qint64(m_block.size()), length - copied));
            if (n <= 0 || !m_sink.SupplyFromCard(m_block.data(), n))
                break;
            copied += n;
            m_bytes.fromCard += n;
            m_bytes.received = m_sink.fileLength();
            m_task.window->ShowTransferProgress(m_bytes);
        }
    }

    UpdateTask& m_task;
    FileSource& m_source;
    const int m_index;
    QFile m_old;
    bool m_oldOpen = false;
    FileAnswerSink& m_sink;
    TransferProgress& m_bytes;
    std::vector<char> m_block;
    TransferRetry m_retry;
};

// Whether blocks [from, end) were all found at their own place in the old copy.
bool InPlace(const BlockIndex& index, const BlockSources& sources, qint64 from, qint64 end)
{
    for (qint64 block = from; block < end; ++block) {
        if (sources[std::size_t(block)] != index.BlockStart(block))
            return false;
    }
    return true;
}

} // namespace

DeltaBuild BuildFromCard(UpdateTask& task, HttpSession& session, FileSource& source, int index, qint64 size,
                         const QString& oldPath, FileAnswerSink& sink, TransferProgress& bytes,
                         const OldCopyProof& oldCopyIsListed)
{
    const DeltaBuild noBuild{DeltaBuild::End::NoBuild, CURLE_OK};
    const std::optional<QByteArray> indexBytes = FetchBlockIndex(session, index);
    if (!indexBytes)
        return noBuild;
    bytes.fetched += indexBytes->size() + 2;
    const std::optional<BlockIndex> blocks = ParseBlockIndex(*indexBytes, size);
    if (!blocks)
        return noBuild;
    BlockScan scan(*blocks, oldPath);
    if (!scan.Open())
        return noBuild;
    scan.Start();

    RunBuilder builder(task, source, index, oldPath, sink, bytes);
    BlockSources sources(std::size_t(blocks->BlockCount()), kFetched);
    // An old copy of the new file's size may be the listed file itself, until
    // a block shows otherwise: nothing is written before then.
    bool mayBeListed = oldCopyIsListed && sink.fileLength() == 0 && QFile(oldPath).size() == size;
    TransferProgress checked = bytes;
    checked.checking = true;
    const auto onWait = [&](qint64 scanned) {
        if (!mayBeListed)
            return;
        checked.received = scanned;
        task.window->ShowTransferProgress(checked);
    };
    qint64 next = sink.fileLength() / blocks->blockLength;
    while (sink.fileLength() < size) {
        if (TransfersCancelled())
            return DeltaBuild{DeltaBuild::End::Built, CURLE_ABORTED_BY_CALLBACK};
        const BlockScan::Decided decided = scan.WaitFor(next, sources, onWait);
        if (decided.state == BlockScan::State::GaveUp && sink.fileLength() == 0)
            return DeltaBuild{DeltaBuild::End::NothingShared, CURLE_OK};
        if (mayBeListed && InPlace(*blocks, sources, next, decided.endBlock)) {
            next = decided.endBlock;
            if (next < blocks->BlockCount())
                continue;
            if (oldCopyIsListed())
                return DeltaBuild{DeltaBuild::End::OldCopyIsListed, CURLE_OK};
        }
        mayBeListed = false;
        const CURLcode result = builder.Build(PlanDeltaRuns(*blocks, sources, sink.fileLength(), decided.endBlock));
        if (result != CURLE_OK || sink.Stopped())
            return DeltaBuild{DeltaBuild::End::Built, result};
        next = decided.endBlock;
    }
    return DeltaBuild{DeltaBuild::End::Built, CURLE_OK};
}
