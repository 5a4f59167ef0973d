#include "update/entry_download.h"

#include "card/card_root.h"
#include "card/card_space.h"
#include "net/http_session.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "text/amounts.h"
#include "text/catalogue_format.h"
#include "text/notices.h"
#include "update/block_index.h"
#include "update/catalogue_gate.h"
#include "update/delta_build.h"
#include "update/file_answer_sink.h"
#include "update/file_digest.h"
#include "update/file_request.h"
#include "update/link_source.h"
#include "update/transfer_retry.h"

#include <QFileInfo>

namespace {

FileAnswerSink::Replace ReplaceOrder(const QString& cardPath, quint32 size, const std::optional<KeptPart>& kept)
{
    const qint64 needed = qint64(size) - (kept ? kept->length : 0);
    return MustRemoveBeforeReceiving(CardFilePath(cardPath), needed) ? FileAnswerSink::Replace::BeforeReceiving
                                                                    : FileAnswerSink::Replace::AfterReceiving;
}

// What the received file must prove to be: the list's size, and its digest
// unless the list gives none (a versioned entry whose digest is all zeros);
// and the signed catalogue's SHA-256 when one is in force (sha256).
FileAnswerSink::Listed ListedFile(const FileEntry& entry, const QByteArray& sha256)
{
    const QByteArray digest = FileEntryDigest(entry);
    return {qint64(entry.size), digest.count('\0') == digest.size() ? QByteArray() : digest, sha256};
}

QString SinkFailureText(const FileAnswerSink& sink, qint64 size, int i, const QString& cardPath)
{
    switch (sink.state()) {
    case FileAnswerSink::State::CardDidNotKeep:
        return NoticeText(Notice::CardDidNotKeepData, cardPath);
    case FileAnswerSink::State::CardUnreadable:
        return NoticeText(Notice::CardNotReadBack, cardPath);
    case FileAnswerSink::State::CardFull:
        return NoticeText(Notice::NotEnoughSpace, MegabytesNeeded(qMax<qint64>(1, size - sink.fileWritten())));
    case FileAnswerSink::State::NotAsListed:
        return NoticeText(Notice::FileNotAsListed, cardPath);
    case FileAnswerSink::State::NotSigned:
        return NoticeText(Notice::FileNotSigned, cardPath);
    case FileAnswerSink::State::Incomplete:
        return GetCatalogueText('7').toString();
    case FileAnswerSink::State::NotAFile:
    case FileAnswerSink::State::OtherOffset:
        return GetCatalogueText('9').toString();
    case FileAnswerSink::State::FolderFailed:
        return CatalogueTextWithNumber(':', i + 1001);
    case FileAnswerSink::State::FileFailed:
    case FileAnswerSink::State::Receiving:
        break;
    }
    return CatalogueTextWithNumber(':', i + 1);
}

// How a try at the entry goes: as planned (from a kept part and the card's
// blocks where there are any), or whole, once a file built from them failed
// its proof.
enum class Attempt { AsPlanned, Whole };

// How a try ended.
struct Fetched {
    enum class Outcome { InPlace, Held, Failed, AgainWhole } outcome = Outcome::Failed;
    QString failure;   // when Failed: the message that stops the pass
    // The bytes that the file cost: its size, or for a file built from the
    // card's blocks what came from the server.
    qint64 bytes = 0;
};

// The old copy of the entry on the card, when the file can be built from
// its blocks: the card still holds it beside the new one while that arrives.
std::optional<QString> OldCopyForDelta(const EntryDownload& download, FileAnswerSink::Replace replace)
{
    const QString path = CardFilePath(download.plan.cardPath);
    const QFileInfo old(path);
    if (!download.mayDelta || qint64(download.entry.size) < kSmallestIndexedFile
        || replace != FileAnswerSink::Replace::AfterReceiving || !old.isFile() || old.isSymLink() || old.size() == 0)
        return std::nullopt;
    return path;
}

// Fetches the file whole, or the rest of it from a kept part, going on after
// each cut from what was received once the retry waits allow.
CURLcode FetchWhole(const EntryDownload& download, FileSource& source, std::optional<qint64> offset,
                    FileAnswerSink& sink, TransferProgress& bytes)
{
    TransferRetry retry;
    for (;;) {
        const CURLcode result = source.Fetch({download.index, offset, {}}, sink, bytes);
        if (!download.mayResume || !WasCut(result, sink, qint64(download.entry.size)))
            return result;
        const std::optional<TransferRetry::Wait> wait = retry.NextWait(sink.fileLength());
        if (!wait || !(offset = sink.PrepareResume()))
            return result;
        TellResume(download.task, bytes, *offset);
        if (!WaitBeforeRetry(*wait))
            return result;
    }
}

// Whether the card's copy of an entry whose check was left to its build is
// the listed file: its size and digest, read once more.
bool CardCopyIsListed(const EntryDownload& download, TransferProgress checked)
{
    checked.checking = true;
    return MatchingDigest(CardFilePath(download.plan.cardPath), qint64(download.entry.size),
                          FileEntryDigest(download.entry), [&](qint64 read) {
                              checked.received = read;
                              download.task.window->ShowTransferProgress(checked);
                          })
        .has_value();
}

// Requests the entry and puts it on the card; with resume, a cut transfer
// goes on from what was received after each of the retry waits. The
// temporary file is gone by the time this returns, so no box is ever shown
// while it exists; a part kept for resuming stays.
Fetched FetchEntry(const EntryDownload& download, Attempt attempt)
{
    UpdateTask& task = download.task;
    const FileEntry& entry = download.entry;
    const std::optional<KeptPart> kept = attempt == Attempt::Whole ? std::nullopt : download.plan.kept;
    ProgressState& progress = GetProgressState();
    TransferProgress bytes{.index = download.index,
                           .count = download.count,
                           .name = download.plan.cardPath,
                           .expected = qint64(entry.size),
                           .passDone = download.pass.done,
                           .passSize = download.pass.size};
    const FileAnswerSink::Replace replace = ReplaceOrder(download.plan.cardPath, entry.size, kept);
    const std::optional<QString> old = attempt == Attempt::Whole ? std::nullopt : OldCopyForDelta(download, replace);
    // The check that the build was to make, made before anything else when
    // there is no build.
    const bool checkLeft = attempt == Attempt::AsPlanned && download.plan.check == CardCopyCheck::LeftToBuild;
    if (checkLeft && !old && CardCopyIsListed(download, bytes))
        return {Fetched::Outcome::Held, {}, 0};
    progress.AppendStatus(GetCatalogueText('?').toString() + download.plan.cardPath);

    FileAnswerSink sink(download.plan.cardPath, replace, ListedFile(entry, download.sha256));
    std::optional<qint64> offset;
    if (download.mayResume) {
        // The last byte is always asked again, so that a part that holds
        // the whole file still comes through the one road that proves it.
        const qint64 keptBytes = kept ? qMin(kept->length, qint64(entry.size) - 1) : 0;
        offset = sink.ReceiveAsPart(kept ? kept->record : ResumeRecordFor(entry), keptBytes);
        bytes.received = offset.value_or(0);
    }
    task.window->ShowTransferProgress(bytes);
    if (offset)
        TellResume(task, bytes, *offset);

    ScriptFileSource script(task, download.session);
    std::optional<LinkFileSource> link;
    if (download.mayLink && download.downloadSession)
        link.emplace(task, download.session, *download.downloadSession, qint64(entry.size));
    FileSource& source = link ? static_cast<FileSource&>(*link) : script;
    // Without an old copy to build from, the check was made above.
    const OldCopyProof proof =
        checkLeft && old ? OldCopyProof([&] { return CardCopyIsListed(download, bytes); }) : nullptr;
    const DeltaBuild build =
        old ? BuildFromCard(task, download.session, source, download.index, entry.size, *old, sink, bytes, proof)
            : DeltaBuild{DeltaBuild::End::NoBuild, CURLE_OK};
    // A check left to a build that could not begin is made now.
    if (build.end == DeltaBuild::End::OldCopyIsListed || (build.end == DeltaBuild::End::NoBuild && proof && proof())) {
        progress.AppendStatus(build.end == DeltaBuild::End::OldCopyIsListed
                                  ? NoticeText(Notice::FileBuiltFromCard).arg(entry.size).arg(DataAmount(bytes.fetched))
                                  : CatalogueTextWithNumber(';', entry.size));
        return {Fetched::Outcome::Held, {}, bytes.fetched};
    }
    const bool builtFromCard = build.end == DeltaBuild::End::Built;
    const CURLcode result = builtFromCard ? build.result : FetchWhole(download, source, offset, sink, bytes);

    // A sink that stopped the transfer has seen three bytes or more.
    if (!sink.Stopped()) {
        if (result != CURLE_OK)
            return {Fetched::Outcome::Failed, GetCatalogueText('7').toString(), bytes.fetched};
        if (!builtFromCard && sink.answerLength() < 3)
            return {Fetched::Outcome::Failed, GetCatalogueText('8').toString(), bytes.fetched};
    }
    HandOverStatus(*task.window);
    if (sink.Stopped() || !sink.Commit()) {
        const FileAnswerSink::State state = sink.state();
        // A kept part that the card changed since, or a file built from the
        // card's blocks that is not the listed one: the file comes again whole.
        const bool notTheFile = state == FileAnswerSink::State::NotAsListed || state == FileAnswerSink::State::NotSigned;
        if (attempt == Attempt::AsPlanned
            && ((state == FileAnswerSink::State::NotAsListed && sink.GoesOnFromKeptPart()) || (notTheFile && builtFromCard))) {
            if (builtFromCard)
                progress.AppendStatus(QStringLiteral("\r\n") + NoticeText(Notice::DeltaBuildRefused) + QStringLiteral("\r\n"));
            return {Fetched::Outcome::AgainWhole, {}, bytes.fetched};
        }
        if (state == FileAnswerSink::State::NotSigned)
            TellCatalogueRefusal(task, CatalogueRefusal::Digest);
        return {Fetched::Outcome::Failed, SinkFailureText(sink, entry.size, download.index, download.plan.cardPath),
                bytes.fetched};
    }
    bytes.finished = true;
    bytes.received = sink.fileLength();
    task.window->ShowTransferProgress(bytes);
    SetFileEntryDigest(download.entry, sink.digest());
    progress.AppendStatus(builtFromCard ? NoticeText(Notice::FileBuiltFromCard)
                                              .arg(sink.fileLength())
                                              .arg(DataAmount(bytes.fetched))
                                        : CatalogueTextWithNumber(';', sink.fileLength()));
    return {Fetched::Outcome::InPlace, {}, builtFromCard ? bytes.fetched : sink.fileLength()};
}

} // namespace

DownloadedEntry DownloadEntry(const EntryDownload& download)
{
    Fetched outcome = FetchEntry(download, Attempt::AsPlanned);
    if (outcome.outcome == Fetched::Outcome::AgainWhole)
        outcome = FetchEntry(download, Attempt::Whole);
    if (outcome.outcome == Fetched::Outcome::Failed) {
        download.task.window->ShowMessageBox(outcome.failure, MessageBoxButtons::Ok, MessageBoxIcon::None);
        return {DownloadedEntry::End::Failed, outcome.failure, outcome.bytes};
    }
    GetProgressState().AddCurrent(1);
    HandOverStatus(*download.task.window);
    const DownloadedEntry::End end =
        outcome.outcome == Fetched::Outcome::Held ? DownloadedEntry::End::Held : DownloadedEntry::End::InPlace;
    return {end, {}, outcome.bytes};
}
