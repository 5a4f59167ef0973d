#include "update/download_pipeline.h"

#include "card/accepted_catalogue_file.h"
#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/card_safe_file.h"
#include "card/card_space.h"
#include "card/card_temporaries.h"
#include "card/credentials_file.h"
#include "card/fat_names.h"
#include "net/http_session.h"
#include "net/server_config.h"
#include "services/log_upload.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "text/catalogue_format.h"
#include "text/notices.h"
#include "text/run_messages.h"
#include "update/catalogue_gate.h"
#include "update/file_answer_sink.h"
#include "update/file_digest.h"
#include "update/resume_part.h"
#include "update/transfer_retry.h"
#include "update/update_check.h"
#include "update/ver_dat.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace {

QByteArray DigestBytes(const FileEntry& entry)
{
    return QByteArray(reinterpret_cast<const char*>(entry.digest), kFileDigestSize);
}

void SetDigest(FileEntry& entry, const QByteArray& digest)
{
    std::memcpy(entry.digest, digest.constData(), size_t(qMin<qsizetype>(digest.size(), kFileDigestSize)));
}

// The card's copy matches when it has the expected length and digest; on a
// match the digest found is returned.
std::optional<QByteArray> MatchingDigest(const QString& path, quint32 size, const QByteArray& expected,
                                         const std::function<void(qint64)>& onBlock)
{
    const QFileInfo info(path);
    if (!info.isFile() || quint64(info.size()) != quint64(size))
        return std::nullopt;
    std::optional<QByteArray> digest = FileDigest(path, onBlock);
    if (!digest || *digest != expected)
        return std::nullopt;
    return digest;
}

const FileEntry* FindOldRecord(const std::vector<FileEntry>& oldRecords, const FileEntry& entry)
{
    const QByteArray name = FileEntryName(entry);
    const QByteArray baseName = FileEntryBaseName(entry);
    for (const FileEntry& record : oldRecords) {
        const QByteArray recordName = FileEntryName(record);
        if (recordName == name || recordName == baseName)
            return &record;
    }
    return nullptr;
}

// Whether the card already holds the entry at cardPath, a safe card path;
// updates the entry's digest when it does.
bool CardHolds(FileEntry& entry, const QString& cardPath, const std::optional<std::vector<FileEntry>>& oldRecords,
               const std::function<void(qint64)>& onBlock)
{
    const QString path = CardFilePath(cardPath);
    if (!entry.versioned)
        return MatchingDigest(path, entry.size, DigestBytes(entry), onBlock).has_value();
    if (!oldRecords)
        return false;
    const FileEntry* old = FindOldRecord(*oldRecords, entry);
    if (!old || std::memcmp(old->version, entry.version, kFileEntryVersionSize) != 0)
        return false;
    const std::optional<QByteArray> digest = MatchingDigest(path, entry.size, DigestBytes(*old), onBlock);
    if (!digest)
        return false;
    SetDigest(entry, *digest);
    return true;
}

void ShowMessage(UpdateTask& task, const QString& text, MessageBoxIcon icon = MessageBoxIcon::None)
{
    task.window->ShowMessageBox(text, MessageBoxButtons::Ok, icon);
}

// What the pass knows of an entry before it requests anything.
struct EntryPlan {
    QString cardPath;
    bool writable = false; // the file list may write it (IsWritableCardPath)
    bool held = false;     // the card already holds the right copy
    // The part that an earlier run kept of it, to go on with.
    std::optional<KeptPart> kept;
};

// A file on the card at least this large shows how its check goes.
constexpr qint64 kShownCheck = 4 * kCardReadBlock;

std::vector<EntryPlan> PlanEntries(UpdateTask& task, std::vector<FileEntry>& entries,
                                   const std::optional<std::vector<FileEntry>>& oldRecords)
{
    std::vector<EntryPlan> plans;
    plans.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FileEntry& entry = entries[i];
        EntryPlan plan;
        plan.cardPath = FileEntryCardPath(entry);
        plan.writable = IsWritableCardPath(plan.cardPath);
        TransferProgress checked{int(i), int(entries.size()), plan.cardPath, 0, qint64(entry.size)};
        checked.checking = true;
        const auto onBlock = [&](qint64 read) {
            checked.received = read;
            task.window->ShowTransferProgress(checked);
        };
        if (plan.writable)
            plan.held = CardHolds(entry, plan.cardPath, oldRecords,
                                  qint64(entry.size) >= kShownCheck ? std::function<void(qint64)>(onBlock) : nullptr);
        plans.push_back(plan);
    }
    return plans;
}

// The first entry that names, on the card's file system, the same file as an
// earlier one (names that differ in case, or in trailing dots or spaces):
// the two would overwrite each other.
std::optional<int> FirstEntryOfPair(const std::vector<EntryPlan>& plans)
{
    QSet<QString> seen;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const QString compared = FatComparedPath(QString(plans[i].cardPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (seen.contains(compared))
            return int(i);
        seen.insert(compared);
    }
    return std::nullopt;
}

// Removes what crashed runs left half-written in the card's root and in the
// folders that the pass writes; the run holds the card's lock.
void RemoveTemporariesOfPass(const std::vector<EntryPlan>& plans)
{
    QSet<QString> folders = {CardRoot()};
    for (const EntryPlan& plan : plans) {
        if (plan.writable)
            folders.insert(QFileInfo(CardFilePath(plan.cardPath)).absolutePath());
    }
    for (const QString& folder : folders)
        RemoveCardTemporaries(folder);
}

// What a pass writes, in its order: the signed catalogue that the card now
// accepts, when it is new to the card; the files to download, each in place
// of its old copy, then pass.ini and ver.dat; nothing else when no file is
// to be downloaded. An entry that may not be written never takes room: the
// pass stops there.
std::vector<PlannedCardWrite> PlannedWritesForPass(const std::vector<FileEntry>& entries,
                                                   const std::vector<EntryPlan>& plans, const CatalogueGate& catalogue)
{
    std::vector<PlannedCardWrite> writes;
    if (catalogue.keepOnCard)
        writes.push_back({CardFilePath(QLatin1String(kAcceptedCatalogueName)), catalogue.documentBytes.size(), false, 0});
    const std::size_t before = writes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (plans[i].writable && !plans[i].held)
            writes.push_back({CardFilePath(plans[i].cardPath), entries[i].size, true,
                              plans[i].kept ? plans[i].kept->length : 0});
    }
    if (writes.size() == before)
        return writes;
    writes.push_back({CardFilePath(QLatin1String(kCredentialsFileName)), kCredentialsFileMaxBytes, false});
    writes.push_back({CardFilePath(QLatin1String(kVerDatName)), qint64(entries.size()) * kFileEntrySize, false});
    return writes;
}

QString Megabytes(qint64 bytes)
{
    constexpr double kBytesPerTenthMegabyte = 1024.0 * 1024.0 / 10.0;
    // Rounded up, so that what is missing never reads as nothing.
    return QString::number(std::ceil(double(bytes) / kBytesPerTenthMegabyte) / 10.0, 'f', 1);
}

// Why the card cannot take this pass's result (a locked card, or one too full),
// so that nothing is requested; empty when it can.
QString CardRefusalOfPass(const std::vector<FileEntry>& entries, const std::vector<EntryPlan>& plans,
                          const CatalogueGate& catalogue)
{
    const std::vector<PlannedCardWrite> writes = PlannedWritesForPass(entries, plans, catalogue);
    if (writes.empty())
        return {};
    if (CardIsWriteProtected())
        return NoticeText(Notice::CardWriteProtected);
    const std::optional<qint64> missing = MissingCardSpace(writes);
    if (!missing) {
        // A write that then finds the card full says so, and keeps the old file.
        GetProgressState().AppendStatus(NoticeText(Notice::SpaceCheckSkipped));
        return {};
    }
    if (*missing > 0)
        return NoticeText(Notice::NotEnoughSpace, Megabytes(*missing));
    return {};
}

FileAnswerSink::Replace ReplaceOrder(const EntryPlan& plan, quint32 size)
{
    const qint64 needed = qint64(size) - (plan.kept ? plan.kept->length : 0);
    return MustRemoveBeforeReceiving(CardFilePath(plan.cardPath), needed) ? FileAnswerSink::Replace::BeforeReceiving
                                                                         : FileAnswerSink::Replace::AfterReceiving;
}

// What the received file must prove to be: the list's size, and its digest
// unless the list gives none (a versioned entry whose digest is all zeros);
// and the signed catalogue's SHA-256 when one is in force (sha256).
FileAnswerSink::Listed ListedFile(const FileEntry& entry, const QByteArray& sha256)
{
    const QByteArray digest = DigestBytes(entry);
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
        return NoticeText(Notice::NotEnoughSpace, Megabytes(qMax<qint64>(1, size - sink.fileWritten())));
    case FileAnswerSink::State::NotAsListed:
        return NoticeText(Notice::FileNotAsListed, cardPath);
    case FileAnswerSink::State::NotSigned:
        return NoticeText(Notice::FileNotSigned, cardPath);
    case FileAnswerSink::State::Incomplete:
        return GetCatalogueText('7').toString();
    case FileAnswerSink::State::NotAFile:
        return GetCatalogueText('9').toString();
    case FileAnswerSink::State::FolderFailed:
        return CatalogueTextWithNumber(':', i + 1001);
    case FileAnswerSink::State::FileFailed:
    case FileAnswerSink::State::Receiving:
        break;
    }
    return CatalogueTextWithNumber(':', i + 1);
}

// The bytes of the files that a pass fetches, and of those done so far.
struct PassBytes {
    qint64 done = 0;
    qint64 size = 0;
};

PassBytes BytesToFetch(const std::vector<FileEntry>& entries, const std::vector<EntryPlan>& plans)
{
    PassBytes pass;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!plans[i].held)
            pass.size += entries[i].size;
    }
    return pass;
}

// One request for entry i, from offset when one is given, streamed into the sink.
CURLcode RequestFile(UpdateTask& task, HttpSession& session, int i, std::optional<qint64> offset, FileAnswerSink& sink,
                     TransferProgress& bytes)
{
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(kFileScriptPath));
    session.AddField(QStringLiteral("f=%1").arg(i));
    if (offset)
        session.AddField(QStringLiteral("o=%1").arg(*offset));
    bool begun = false;
    return session.Perform([&](const char* data, qsizetype size) {
        if (!begun) {
            begun = true;
            sink.BeginAnswer(session.ResponseHeader(kOffsetHeader));
        }
        if (!sink.Receive(data, size))
            return false;
        bytes.received = sink.fileLength();
        task.window->ShowTransferProgress(bytes);
        return true;
    });
}

// Whether a try ended as a cut transfer that could go on: the connection
// failed or closed early, with no verdict of the sink's and no cancel.
bool WasCut(CURLcode result, const FileAnswerSink& sink, qint64 size)
{
    if (sink.Stopped() || TransfersCancelled() || result == CURLE_ABORTED_BY_CALLBACK)
        return false;
    return result != CURLE_OK || sink.fileLength() < size;
}

QString MegabytesToTenth(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// The status log and the window learn that entry i goes on from offset; the
// file's line starts again below.
void TellResume(UpdateTask& task, TransferProgress bytes, qint64 offset, const QString& cardPath)
{
    GetProgressState().AppendStatus(QStringLiteral("\r\n") + NoticeText(Notice::ConnectionResuming, MegabytesToTenth(offset))
                                    + QStringLiteral("\r\n") + GetCatalogueText('?').toString() + cardPath);
    HandOverStatus(*task.window);
    bytes.received = offset;
    task.window->ShowTransferResumed(bytes);
}

// Requests entry i and puts it on the card; with resume, a cut transfer goes
// on from what was received after each of the retry waits. Returns the
// message that stops the pass, or nothing when the file is in place. The
// temporary file is gone by the time this returns, so no box is ever shown
// while it exists; a part kept for resuming stays.
std::optional<QString> FetchEntry(UpdateTask& task, HttpSession& session, FileEntry& entry, const EntryPlan& plan, int i,
                                   int count, const PassBytes& pass, bool mayResume, const QByteArray& sha256)
{
    ProgressState& progress = GetProgressState();
    progress.AppendStatus(GetCatalogueText('?').toString() + plan.cardPath);

    FileAnswerSink sink(plan.cardPath, plan.writable, ReplaceOrder(plan, entry.size), ListedFile(entry, sha256));
    TransferProgress bytes{i, count, plan.cardPath, 0, qint64(entry.size), false, pass.done, pass.size};
    std::optional<qint64> offset;
    if (mayResume) {
        // The last byte is always asked again, so that a part that holds
        // the whole file still comes through the one road that proves it.
        const qint64 kept = plan.kept ? qMin(plan.kept->length, qint64(entry.size) - 1) : 0;
        offset = sink.ReceiveAsPart(plan.kept ? plan.kept->record : ResumeRecordFor(entry), kept);
        bytes.received = offset.value_or(0);
    }
    task.window->ShowTransferProgress(bytes);
    if (offset)
        TellResume(task, bytes, *offset, plan.cardPath);
    TransferRetry retry;
    CURLcode result = CURLE_OK;
    for (;;) {
        result = RequestFile(task, session, i, offset, sink, bytes);
        if (!mayResume || !WasCut(result, sink, qint64(entry.size)))
            break;
        const std::optional<TransferRetry::Wait> wait = retry.NextWait(sink.fileLength());
        if (!wait || !(offset = sink.PrepareResume()))
            break;
        TellResume(task, bytes, *offset, plan.cardPath);
        if (!WaitBeforeRetry(*wait))
            break;
    }

    // A sink that stopped the transfer has seen three bytes or more.
    if (!sink.Stopped()) {
        if (result != CURLE_OK)
            return GetCatalogueText('7').toString();
        if (sink.answerLength() < 3)
            return GetCatalogueText('8').toString();
    }
    HandOverStatus(*task.window);
    if (sink.Stopped() || !sink.Commit()) {
        // A kept part that the card changed since: the file comes again whole.
        if (sink.state() == FileAnswerSink::State::NotAsListed && sink.GoesOnFromKeptPart()) {
            EntryPlan whole = plan;
            whole.kept.reset();
            return FetchEntry(task, session, entry, whole, i, count, pass, mayResume, sha256);
        }
        if (sink.state() == FileAnswerSink::State::NotSigned)
            TellCatalogueRefusal(task, CatalogueRefusal::Digest);
        return SinkFailureText(sink, entry.size, i, plan.cardPath);
    }
    bytes.finished = true;
    bytes.received = sink.fileLength();
    task.window->ShowTransferProgress(bytes);
    SetDigest(entry, sink.digest());
    progress.AppendStatus(CatalogueTextWithNumber(';', sink.fileLength()));
    return std::nullopt;
}

// The exit code of a pass that stops with this message and then "Update
// failed", as the command line ends it: the first code of the two that is
// not Success.
ExitCode StoppedPassCode(const QString& message)
{
    const ExitCode code = RecogniseMessage(message).code;
    return code != ExitCode::Success ? code : RecogniseMessage(GetCatalogueText('<').toString()).code;
}

// Requests entry i and writes it onto the card. The exit code of the failure
// when the pass must stop; the owner has then been told why.
std::optional<ExitCode> DownloadEntry(UpdateTask& task, HttpSession& session, FileEntry& entry, const EntryPlan& plan,
                                      int i, int count, const PassBytes& pass, bool mayResume, const QByteArray& sha256)
{
    if (const std::optional<QString> failure = FetchEntry(task, session, entry, plan, i, count, pass, mayResume, sha256)) {
        ShowMessage(task, *failure);
        return StoppedPassCode(*failure);
    }
    GetProgressState().AddCurrent(1);
    HandOverStatus(*task.window);
    return std::nullopt;
}

// Ends the pass with the server; one that agreed to "report" learns how it
// ended, as the run's exit code.
void EndPass(HttpSession& session, const ServerFeatures& features, ExitCode outcome)
{
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(kFileScriptPath));
    session.AddField(QStringLiteral("f=-1"));
    if (features.Offers(kReportFeature))
        session.AddField(QStringLiteral("r=%1").arg(int(outcome)));
    session.Perform();
}

// Ends the pass that stops before its first file, then tells why and that it failed.
void StopPass(UpdateTask& task, HttpSession& session, const ServerFeatures& features, const QString& text)
{
    EndPass(session, features, StoppedPassCode(text));
    ShowMessage(task, text);
    ShowMessage(task, GetCatalogueText('<').toString(), MessageBoxIcon::Warning);
}

} // namespace

RunSummary RunDownloadPipeline(UpdateTask& task, HttpSession& requestSession, const QByteArray& answer, int count,
                               const ServerFeatures& features)
{
    const bool mayResume = features.Offers(kResumeFeature);
    ProgressState& progress = GetProgressState();
    progress.SetTotal(count);
    RunSummary summary;
    summary.end = RunEnd::Failed;

    std::vector<FileEntry> entries;
    try {
        entries.reserve(count);
    } catch (const std::bad_alloc&) {
        ShowMessage(task, QStringLiteral("Internal Error #1"));
        return summary;
    }
    for (int i = 0; i < count; ++i)
        entries.push_back(FileEntryFromList(answer.constData() + kFileListHeaderSize + qsizetype(i) * kFileEntrySize));

    // The maker's signed catalogue is judged before anything on the card
    // changes, the logs included.
    const CatalogueGate catalogue = PassCatalogueGate(requestSession, features, entries);
    if (catalogue.refusal) {
        TellCatalogueRefusal(task, *catalogue.refusal);
        StopPass(task, requestSession, features, CatalogueRefusalText(*catalogue.refusal));
        return summary;
    }

    UploadSession = &requestSession;
    LogUploadFailed = false;
    const QString logs = LogDirectoryFor(task.updaterPath);
    const bool hadLogs = LogsWaiting(logs);
    UploadLogDirectory(logs);
    summary.logs = !hadLogs ? LogsEnd::None
                 : LogUploadFailed ? LogsEnd::Failed
                 : LogsWaiting(logs) ? LogsEnd::Kept
                                             : LogsEnd::UploadedCleared;
    // The request session ends with the run; nothing may reach it through this.
    UploadSession = nullptr;

    const std::optional<std::vector<FileEntry>> oldRecords = ReadVerDat();
    std::vector<EntryPlan> plans = PlanEntries(task, entries, oldRecords);
    // What a crash left half-written is dropped before the card is judged,
    // and a kept part that this pass cannot go on with.
    RemoveTemporariesOfPass(plans);
    const std::optional<KeptPart> kept = CheckKeptPart(
        entries, [&plans](int i) { return plans[std::size_t(i)].writable && !plans[std::size_t(i)].held; },
        QDateTime::currentDateTimeUtc());
    if (kept && mayResume)
        plans[std::size_t(kept->index)].kept = kept;

    if (const std::optional<int> second = FirstEntryOfPair(plans)) {
        StopPass(task, requestSession, features, CatalogueTextWithNumber(':', *second + 1001));
        return summary;
    }
    if (const QString refusal = CardRefusalOfPass(entries, plans, catalogue); !refusal.isEmpty()) {
        StopPass(task, requestSession, features, refusal);
        return summary;
    }
    // The card takes no older catalogue from now on, whatever becomes of the pass.
    if (catalogue.keepOnCard && WriteAcceptedCatalogue(catalogue.documentBytes) != 0) {
        StopPass(task, requestSession, features, CatalogueTextWithNumber(':', count + 1));
        return summary;
    }

    int downloads = 0;
    bool aborted = false;
    ExitCode outcome = ExitCode::Success;
    PassBytes pass = BytesToFetch(entries, plans);
    for (int i = 0; i < count && !aborted; ++i) {
        if (plans[i].held) {
            progress.AddCurrent(1);
            HandOverStatus(*task.window);
            continue;
        }
        ++downloads;
        const std::optional<ExitCode> failed = DownloadEntry(task, requestSession, entries[i], plans[i], i, count, pass,
                                                             mayResume, SignedSha256(catalogue, entries[i]));
        aborted = failed.has_value();
        outcome = failed.value_or(outcome);
        pass.done += entries[i].size;
        if (!aborted) {
            ++summary.filesFetched;
            summary.bytesFetched += entries[i].size;
        }
        // A part kept for a file that came whole from a server without resume.
        if (!aborted && kept && kept->index == i && !mayResume)
            DiscardResumePart();
    }

    // The files are in place, but a pass whose ver.dat or pass.ini could not
    // be written (a card that filled up) failed: its number is the one after
    // the last file's. They are written before the pass ends, so that the
    // server learns that too.
    // A password from the environment or a prompt serves this run only:
    // pass.ini keeps the one it held, or stays away.
    const QString unrecorded = CatalogueTextWithNumber(':', count + 1);
    bool recorded = true;
    if (!aborted && downloads > 0) {
        const bool credentialsWritten =
            task.passwordForRunOnly || WriteCredentialsFile(task.serial, task.password) == 0;
        const bool verDatWritten = WriteVerDat(entries) == 0;
        recorded = credentialsWritten && verDatWritten;
        if (!recorded)
            outcome = StoppedPassCode(unrecorded);
    }
    EndPass(requestSession, features, outcome);
    if (aborted) {
        ShowMessage(task, GetCatalogueText('<').toString(), MessageBoxIcon::Warning);
    } else if (downloads == 0) {
        summary.end = RunEnd::Current;
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('2').toString(), MessageBoxIcon::Information);
    } else if (!recorded) {
        ShowMessage(task, unrecorded);
        ShowMessage(task, GetCatalogueText('<').toString(), MessageBoxIcon::Warning);
    } else {
        summary.end = RunEnd::Updated;
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('>').toString(), MessageBoxIcon::Information);
    }
    return summary;
}
