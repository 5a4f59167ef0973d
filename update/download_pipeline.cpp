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
#include "text/amounts.h"
#include "text/catalogue_format.h"
#include "text/notices.h"
#include "text/run_messages.h"
#include "update/block_index.h"
#include "update/catalogue_gate.h"
#include "update/entry_download.h"
#include "update/entry_plan.h"
#include "update/file_digest.h"
#include "update/resume_part.h"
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

// Whether the card's copy of a file that the server can describe by blocks
// is, by ver.dat, an older version than the listed one: the check is left to
// the build, whose search of the copy is then its one read, unless the search
// finds every block in place and the copy's MD5 is read to prove it.
bool CheckLeftToBuild(const FileEntry& entry, const QString& cardPath,
                      const std::optional<std::vector<FileEntry>>& oldRecords)
{
    if (entry.versioned || qint64(entry.size) < kSmallestIndexedFile || !oldRecords)
        return false;
    const FileEntry* old = FindOldRecord(*oldRecords, entry);
    const QFileInfo copy(CardFilePath(cardPath));
    return old && FileEntryDigest(*old) != FileEntryDigest(entry) && copy.isFile() && !copy.isSymLink()
        && copy.size() == qint64(entry.size);
}

// Whether the card already holds the entry at cardPath, a safe card path;
// updates the entry's digest when it does.
bool CardHolds(FileEntry& entry, const QString& cardPath, const std::optional<std::vector<FileEntry>>& oldRecords,
               const std::function<void(qint64)>& onBlock)
{
    const QString path = CardFilePath(cardPath);
    if (!entry.versioned)
        return MatchingDigest(path, qint64(entry.size), FileEntryDigest(entry), onBlock).has_value();
    if (!oldRecords)
        return false;
    const FileEntry* old = FindOldRecord(*oldRecords, entry);
    if (!old || std::memcmp(old->version, entry.version, kFileEntryVersionSize) != 0)
        return false;
    const std::optional<QByteArray> digest = MatchingDigest(path, qint64(entry.size), FileEntryDigest(*old), onBlock);
    if (!digest)
        return false;
    SetFileEntryDigest(entry, *digest);
    return true;
}

void ShowMessage(UpdateTask& task, const QString& text, MessageBoxIcon icon = MessageBoxIcon::None)
{
    task.window->ShowMessageBox(text, MessageBoxButtons::Ok, icon);
}

// A file on the card at least this large shows how its check goes.
constexpr qint64 kShownCheck = 4 * kCardReadBlock;

std::vector<EntryPlan> PlanEntries(UpdateTask& task, std::vector<FileEntry>& entries,
                                   const std::optional<std::vector<FileEntry>>& oldRecords, const ServerFeatures& features)
{
    std::vector<EntryPlan> plans;
    plans.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FileEntry& entry = entries[i];
        EntryPlan plan;
        plan.cardPath = FileEntryCardPath(entry);
        TransferProgress checked{.index = int(i),
                                 .count = int(entries.size()),
                                 .name = plan.cardPath,
                                 .expected = qint64(entry.size),
                                 .checking = true};
        const auto onBlock = [&](qint64 read) {
            checked.received = read;
            task.window->ShowTransferProgress(checked);
        };
        if (!IsWritableCardPath(plan.cardPath)) {
            plans.push_back(plan);
            continue;
        }
        if (features.Offers(kDeltaFeature) && CheckLeftToBuild(entry, plan.cardPath, oldRecords)) {
            plan.state = EntryState::ToFetch;
            plan.check = CardCopyCheck::LeftToBuild;
        } else {
            plan.state = CardHolds(entry, plan.cardPath, oldRecords,
                                   qint64(entry.size) >= kShownCheck ? std::function<void(qint64)>(onBlock) : nullptr)
                ? EntryState::Held
                : EntryState::ToFetch;
        }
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
        if (plan.state != EntryState::Unwritable)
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
        writes.push_back({.path = CardFilePath(QLatin1String(kAcceptedCatalogueName)),
                          .size = catalogue.documentBytes.size()});
    const std::size_t before = writes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (plans[i].state == EntryState::ToFetch)
            writes.push_back({.path = CardFilePath(plans[i].cardPath),
                              .size = entries[i].size,
                              .mayRemoveFirst = true,
                              .onCard = plans[i].kept ? plans[i].kept->length : 0});
    }
    if (writes.size() == before)
        return writes;
    writes.push_back({.path = CardFilePath(QLatin1String(kCredentialsFileName)), .size = kCredentialsFileMaxBytes});
    writes.push_back(
        {.path = CardFilePath(QLatin1String(kVerDatName)), .size = qint64(entries.size()) * kFileEntrySize});
    return writes;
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
        return NoticeText(Notice::NotEnoughSpace, MegabytesNeeded(*missing));
    return {};
}

PassBytes BytesToFetch(const std::vector<FileEntry>& entries, const std::vector<EntryPlan>& plans)
{
    PassBytes pass;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (plans[i].state != EntryState::Held)
            pass.size += entries[i].size;
    }
    return pass;
}

// The exit code of a pass that stops with this message and then "Update
// failed", as the command line ends it: the first code of the two that is
// not Success.
ExitCode StoppedPassCode(const QString& message)
{
    const ExitCode code = RecogniseMessage(message).code;
    return code != ExitCode::Success ? code : RecogniseMessage(GetCatalogueText('<').toString()).code;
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
                               const ServerFeatures& features, HttpSession* downloadSession)
{
    const bool mayResume = features.Offers(kResumeFeature);
    const bool mayDelta = features.Offers(kDeltaFeature);
    const bool mayLink = features.Offers(kLinksFeature) && downloadSession;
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
    std::vector<EntryPlan> plans = PlanEntries(task, entries, oldRecords, features);
    // What a crash left half-written is dropped before the card is judged,
    // and a kept part that this pass cannot go on with.
    RemoveTemporariesOfPass(plans);
    const std::optional<KeptPart> kept = CheckKeptPart(
        entries, [&plans](int i) { return plans[std::size_t(i)].state == EntryState::ToFetch; },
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
        if (plans[i].state == EntryState::Held) {
            progress.AddCurrent(1);
            HandOverStatus(*task.window);
            continue;
        }
        ++downloads;
        const DownloadedEntry downloaded = DownloadEntry({.task = task,
                                                              .session = requestSession,
                                                              .downloadSession = downloadSession,
                                                              .entry = entries[i],
                                                              .plan = plans[i],
                                                              .index = i,
                                                              .count = count,
                                                              .pass = pass,
                                                              .mayResume = mayResume,
                                                              .mayDelta = mayDelta,
                                                              .mayLink = mayLink,
                                                          .sha256 = SignedSha256(catalogue, entries[i])});
        aborted = downloaded.end == DownloadedEntry::End::Failed;
        if (aborted)
            outcome = StoppedPassCode(downloaded.failure);
        pass.done += entries[i].size;
        if (!aborted) {
            summary.filesFetched += downloaded.end == DownloadedEntry::End::InPlace ? 1 : 0;
            summary.bytesFetched += downloaded.fetched;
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
    } else if (!recorded) {
        ShowMessage(task, unrecorded);
        ShowMessage(task, GetCatalogueText('<').toString(), MessageBoxIcon::Warning);
    } else if (summary.filesFetched == 0) {
        // Nothing to fetch, or only copies that ver.dat called older and that
        // proved to be the listed files (ver.dat now says so).
        summary.end = RunEnd::Current;
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('2').toString(), MessageBoxIcon::Information);
    } else {
        summary.end = RunEnd::Updated;
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('>').toString(), MessageBoxIcon::Information);
    }
    return summary;
}
