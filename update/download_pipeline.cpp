#include "update/download_pipeline.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/card_safe_file.h"
#include "card/credentials_file.h"
#include "net/http_session.h"
#include "net/server_config.h"
#include "services/log_upload.h"
#include "text/catalogue_format.h"
#include "update/file_answer_sink.h"
#include "update/file_digest.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "update/update_check.h"
#include "update/ver_dat.h"

#include <QFileInfo>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr char kPassIniName[] = "pass.ini";

QByteArray DigestBytes(const FileEntry& entry)
{
    return QByteArray(reinterpret_cast<const char*>(entry.digest), kFileDigestSize);
}

void SetDigest(FileEntry& entry, const QByteArray& digest)
{
    std::memcpy(entry.digest, digest.constData(), kFileDigestSize);
}

// The card's copy matches when it has the expected length and digest; on a
// match the digest found is returned.
std::optional<QByteArray> MatchingDigest(const QString& path, quint32 size, const QByteArray& expected)
{
    const QFileInfo info(path);
    if (!info.isFile() || quint64(info.size()) != quint64(size))
        return std::nullopt;
    std::optional<QByteArray> digest = FileDigest(path);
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
bool CardHolds(FileEntry& entry, const QString& cardPath, const std::optional<std::vector<FileEntry>>& oldRecords)
{
    const QString path = CardFilePath(cardPath);
    if (!entry.versioned)
        return MatchingDigest(path, entry.size, DigestBytes(entry)).has_value();
    if (!oldRecords)
        return false;
    const FileEntry* old = FindOldRecord(*oldRecords, entry);
    if (!old || std::memcmp(old->version, entry.version, kFileEntryVersionSize) != 0)
        return false;
    const std::optional<QByteArray> digest = MatchingDigest(path, entry.size, DigestBytes(*old));
    if (!digest)
        return false;
    SetDigest(entry, *digest);
    return true;
}

void ShowMessage(UpdateTask& task, const QString& text, MessageBoxIcon icon = MessageBoxIcon::None)
{
    task.window->ShowMessageBox(text, MessageBoxButtons::Ok, icon);
}

// Requests entry i and writes it onto the card. False when the pass must
// stop; the owner has then been told why.
bool DownloadEntry(UpdateTask& task, HttpSession& session, FileEntry& entry, const QString& cardPath, int i)
{
    ProgressState& progress = GetProgressState();

    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(kFileScriptPath));
    session.AddField(QStringLiteral("f=%1").arg(i));
    progress.AppendStatus(GetCatalogueText('?').toString() + cardPath);

    FileAnswerSink sink(cardPath);
    const CURLcode result = session.Perform([&sink](const char* data, qsizetype size) { return sink.Receive(data, size); });

    const FileAnswerSink::State state = sink.state();
    if (state == FileAnswerSink::State::Receiving) {
        if (result != CURLE_OK) {
            ShowMessage(task, GetCatalogueText('7').toString());
            return false;
        }
        if (sink.answerLength() < 3) {
            ShowMessage(task, GetCatalogueText('8').toString());
            return false;
        }
    }
    HandOverStatus(*task.window);
    switch (state) {
    case FileAnswerSink::State::NotAFile:
        ShowMessage(task, GetCatalogueText('9').toString());
        return false;
    case FileAnswerSink::State::FolderFailed:
        ShowMessage(task, CatalogueTextWithNumber(':', i + 1001));
        return false;
    case FileAnswerSink::State::FileFailed:
        ShowMessage(task, CatalogueTextWithNumber(':', i + 1));
        return false;
    case FileAnswerSink::State::Receiving:
        break;
    }
    if (!sink.Commit()) {
        ShowMessage(task, CatalogueTextWithNumber(':', i + 1));
        return false;
    }
    if (const std::optional<QByteArray> digest = FileDigest(sink.destination()))
        SetDigest(entry, *digest);
    progress.AppendStatus(CatalogueTextWithNumber(';', sink.answerLength() - 2));
    progress.AddCurrent(1);
    HandOverStatus(*task.window);
    return true;
}

void EndPass(HttpSession& session)
{
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(kFileScriptPath));
    session.AddField(QStringLiteral("f=-1"));
    session.Perform();
}

} // namespace

void RunDownloadPipeline(UpdateTask& task, HttpSession& requestSession, const QByteArray& answer, int count)
{
    ProgressState& progress = GetProgressState();
    progress.SetTotal(count);

    std::vector<FileEntry> entries;
    try {
        entries.reserve(count);
    } catch (const std::bad_alloc&) {
        ShowMessage(task, QStringLiteral("Internal Error #1"));
        return;
    }
    for (int i = 0; i < count; ++i)
        entries.push_back(FileEntryFromList(answer.constData() + kFileListHeaderSize + qsizetype(i) * kFileEntrySize));

    UploadSession = &requestSession;
    LogUploadFailed = false;
    UploadLogDirectory(LogDirectoryFor(task.updaterPath));
    // The request session ends with the run; nothing may reach it through this.
    UploadSession = nullptr;

    // What a crash left half-written is dropped before the card is judged.
    RemoveStaleCardTemporary(CardFilePath(QLatin1String(kVerDatName)));
    RemoveStaleCardTemporary(CardFilePath(QLatin1String(kPassIniName)));
    const std::optional<std::vector<FileEntry>> oldRecords = ReadVerDat();

    int downloads = 0;
    bool aborted = false;
    for (int i = 0; i < count && !aborted; ++i) {
        FileEntry& entry = entries[i];
        const QString cardPath = FileEntryCardPath(entry);
        const bool safe = IsSafeCardPath(cardPath);
        if (safe)
            RemoveStaleCardTemporary(CardFilePath(cardPath));
        if (safe && CardHolds(entry, cardPath, oldRecords)) {
            progress.AddCurrent(1);
            HandOverStatus(*task.window);
            continue;
        }
        ++downloads;
        aborted = !DownloadEntry(task, requestSession, entry, cardPath, i);
    }

    EndPass(requestSession);
    if (aborted) {
        ShowMessage(task, GetCatalogueText('<').toString(), MessageBoxIcon::Warning);
    } else if (downloads == 0) {
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('2').toString(), MessageBoxIcon::Information);
    } else {
        WriteCredentialsFile(task.serial, task.password);
        WriteVerDat(entries);
        if (task.batch != 1)
            ShowMessage(task, GetCatalogueText('>').toString(), MessageBoxIcon::Information);
    }
}
