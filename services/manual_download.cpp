#include "services/manual_download.h"

#include "card/card_lock.h"
#include "card/card_path_safety.h"
#include "card/card_safe_file.h"
#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "task/update_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// A valid answer names a plain-http URL right after "PDF AT: ".
constexpr char kManualAnswerPrefix[] = "PDF AT: http://";
constexpr qsizetype kUrlOffset = 8;
// Bytes at the end of the answer where a "/" does not end the default name.
constexpr qsizetype kNameSearchSkip = 2;
constexpr qint64 kCopyChunkBytes = 64 * 1024;

void ShowMessage(TaskWindow& window, MessageKey key)
{
    window.ShowMessageBox(GetCatalogueText(key).toString(), MessageBoxButtons::Ok, MessageBoxIcon::None);
}

// Asks the server where the manual is. 0 with the answer in `answer` and the
// manual's URL in `url`, else the key of the message that says why not.
MessageKey AskManualAddress(HttpSession& session, const UpdateTask& task, QByteArray& answer, QByteArray& url)
{
    session.AddField(QStringLiteral("serial=") + task.serial + QStringLiteral("&pwd=") + task.password);
    session.SetUrl(ServerScriptUrl(kManualScriptPath));
    if (session.Perform() != CURLE_OK)
        return ')';
    answer = session.Response();
    session.ClearResponse();
    const std::optional<QByteArray> named = ManualUrlFromAnswer(answer);
    if (!named)
        return '*';
    url = *named;
    return 0;
}

// Every PDF document begins so; an error page does not.
constexpr char kPdfSignature[] = "%PDF-";

bool IsSuccessStatus(long status)
{
    return status >= 200 && status < 300;
}

// The manual goes to a temporary file as it arrives, so that its size never
// has to fit in memory. 0 when a manual arrived, else the key of the message
// that says why not: a failed transfer or an error status, or an answer that
// is no PDF document.
MessageKey DownloadToFile(HttpSession& session, UpdateTask& task, const QByteArray& url, QFile& file)
{
    session.EnableProgress(DownloadProgress, &task);
    session.SetUrl(url);
    const CURLcode result = session.Perform([&file](const char* data, qsizetype size) { return file.write(data, size) == size; });
    if (result != CURLE_OK || !IsSuccessStatus(session.ResponseStatus()) || !file.flush())
        return '5';
    if (!file.seek(0) || file.read(qstrlen(kPdfSignature)) != kPdfSignature)
        return '*';
    return 0;
}

// Writes beside the chosen path and renames into place, so that a file of
// that name is only ever replaced by a complete copy. A read-only file
// keeps its contents, as it would if it were opened for writing.
bool SaveCopy(QFile& download, const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isWritable())
        return false;
    if (!download.seek(0))
        return false;
    CardSafeFile copy(path);
    if (!copy.Open())
        return false;
    while (!download.atEnd()) {
        const QByteArray chunk = download.read(kCopyChunkBytes);
        if (chunk.isEmpty() || !copy.Write(chunk))
            return false;
    }
    return copy.Commit();
}

void OfferToSave(TaskWindow& window, QFile& download, const QString& defaultName)
{
    const QString path = window.AskSavePath(defaultName);
    if (path.isEmpty())
        return;
    // Saved onto the card, the manual waits for any other run that changes it.
    const bool onCard = IsFolderInsideCardRoot(path);
    if (onCard && TakeCardLock() == CardLockState::Busy) {
        window.ShowMessageBox(NoticeText(Notice::CardBusy), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
        return;
    }
    const bool saved = SaveCopy(download, path);
    if (onCard)
        ReleaseCardLock();
    if (saved)
        window.OpenFile(path);
    else
        ShowMessage(window, 'B');
}

} // namespace

std::optional<QByteArray> ManualUrlFromAnswer(const QByteArray& answer)
{
    if (!answer.startsWith(kManualAnswerPrefix))
        return std::nullopt;
    return answer.mid(kUrlOffset);
}

QString ManualDefaultFileName(const QByteArray& answer)
{
    const qsizetype searchFrom = answer.size() - 1 - kNameSearchSkip;
    const qsizetype slash = searchFrom < 0 ? -1 : answer.lastIndexOf('/', searchFrom);
    if (slash < 0)
        return {};
    QString name = QString::fromUtf8(answer.mid(slash + 1));
    if (name.size() > kMaxManualFileNameLength) {
        qsizetype start = name.size() - kMaxManualFileNameLength;
        if (name.at(start).isLowSurrogate())
            ++start;
        name = name.mid(start);
    }
    return name;
}

int DownloadManual(UpdateTask& task)
{
    TaskWindow& window = *task.window;
    if (task.serial.isEmpty() || task.password.isEmpty()) {
        ShowMessage(window, '\'');
        return 0;
    }

    HttpSession requestSession;
    HttpSession downloadSession;
    ProgressState& state = GetProgressState();
    state.SetCurrent(0);
    state.SetStatus(GetCatalogueText('(').toString());
    HandOverStatus(window);

    QString proxy;
    if (DiscoverProxy(proxy)) {
        requestSession.SetProxy(proxy);
        downloadSession.SetProxy(proxy);
    }

    QByteArray answer;
    QByteArray url;
    if (const MessageKey failure = AskManualAddress(requestSession, task, answer, url)) {
        ShowMessage(window, failure);
        return 0;
    }

    state.SetStatus(GetCatalogueText('A').toString());
    QString defaultName;
    HandOverStatus(window, [&] { defaultName = ManualDefaultFileName(answer); });

    QTemporaryFile download(QDir(QDir::tempPath()).filePath(QStringLiteral("qtr5800-manual-XXXXXX")));
    if (!download.open()) {
        ShowMessage(window, '5');
        return 0;
    }
    if (const MessageKey failure = DownloadToFile(downloadSession, task, url, download)) {
        ShowMessage(window, failure);
        return 0;
    }

    OfferToSave(window, download, defaultName);
    state.SetCounters(0, 0);
    HandOverStatus(window);
    return 0;
}
