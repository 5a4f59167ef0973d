#include "services/log_upload.h"

#include "card/card_root.h"
#include "card/log_directory_windows.h"
#include "net/http_session.h"
#include "net/server_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <system_error>

bool LogUploadFailed = false;

namespace {

constexpr long kHttpPayloadTooLarge = 413;

constexpr QDir::Filters kLogEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// A link may lead anywhere, even off the card: it is neither followed,
// nor sent, nor deleted.
bool IsLink(const QFileInfo& entry)
{
    return entry.isSymbolicLink() || entry.isJunction();
}

// Tells the server which folder the following uploads belong to. Its
// outcome is not examined: the folder's files are sent all the same.
void AnnounceLogFolder(const QString& relativePath)
{
    if (!UploadSession)
        return;
    UploadSession->ClearFields();
    UploadSession->AddField(QStringLiteral("dir=") + relativePath);
    UploadSession->SetUrl(ServerScriptUrl(kLogSetDirScriptPath));
    UploadSession->Perform();
}

// Whether no one may write the file by its mode bits. Root may delete it
// all the same, so an access test would not tell.
bool IsReadOnly(const QString& path)
{
    constexpr auto kWriteBits = std::filesystem::perms::owner_write | std::filesystem::perms::group_write
                                | std::filesystem::perms::others_write;
    std::error_code error;
    const std::filesystem::file_status status
        = std::filesystem::status(QFileInfo(path).filesystemFilePath(), error);
    return !error && (status.permissions() & kWriteBits) == std::filesystem::perms::none;
}

// Sends the file and deletes it once the server has stored it. Returns true
// when the file stays on the card.
bool UploadAndDelete(const QString& path)
{
    const int result = UploadLogFile(path);
    // A file that the server will never take stays, but must not keep every
    // later log on the card for ever.
    if (result == kLogUploadTooLarge)
        return true;
    if (result != 0)
        LogUploadFailed = true;
    // A read-only log is kept as a deletion that failed.
    if (!LogUploadFailed && (IsReadOnly(path) || !QFile::remove(path)))
        LogUploadFailed = true;
    return LogUploadFailed;
}

// Walks one folder; relativePath is its path below the logs folder, empty
// for the logs folder itself. Returns true when the folder stays because
// it holds entries that the walk leaves alone.
bool WalkLogFolder(const QString& folder, const QString& relativePath)
{
    if (!relativePath.isEmpty())
        AnnounceLogFolder(relativePath);

    // The server files each upload under the folder announced last, and a
    // folder cannot be announced again once its subfolders have been, so
    // every file of a folder is sent before any of its subfolders.
    bool keepsEntries = false;
    QStringList subfolders;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(kLogEntries, QDir::Unsorted)) {
        if (IsLink(entry) || !(entry.isFile() || entry.isDir()))
            keepsEntries = true;
        else if (entry.isDir())
            subfolders.append(entry.fileName());
        else if (UploadAndDelete(entry.filePath()))
            keepsEntries = true;
    }
    for (const QString& name : subfolders) {
        const QString subfolderPath = relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
        if (WalkLogFolder(QDir(folder).filePath(name), subfolderPath))
            keepsEntries = true;
    }

    if (!keepsEntries && !LogUploadFailed && !QDir().rmdir(folder))
        LogUploadFailed = true;
    return keepsEntries;
}

} // namespace

bool LogsWaiting(const QString& logsDirectory)
{
    return !QDir(logsDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString LogDirectoryFor(const QString& updaterPath)
{
    Q_UNUSED(updaterPath)
#ifdef Q_OS_WIN
    // The drive rule applied to the card rather than to wherever the program
    // lies: started from the card it gives the same folder, and a program
    // that is installed, or names another card with --card, still takes the
    // card's logs and never those of its own drive.
    return QString::fromStdWString(WindowsLogDirectoryFor(QDir::toNativeSeparators(CardLogsDirectory()).toStdWString()));
#else
    return CardLogsDirectory();
#endif
}

void UploadLogDirectory(const QString& logsDirectory)
{
    // An empty path would name the current folder, the card's root.
    if (logsDirectory.isEmpty())
        return;
    const QFileInfo logs(logsDirectory);
    if (IsLink(logs) || !logs.isDir())
        return;
    WalkLogFolder(logs.absoluteFilePath(), QString());
}

int UploadLogFile(const QString& path)
{
    if (!UploadSession)
        return -1;
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    UploadSession->ClearFields();
    // libcurl names the file part after the path's last component.
    const CURLcode fileResult = UploadSession->AddFormPart("file", FormPartKind::File, QFile::encodeName(path));
    const CURLcode nameResult = UploadSession->AddFormPart("name", FormPartKind::CopyContents, name);
    UploadSession->SetUrl(ServerScriptUrl(kLogUploadScriptPath));
    // The transfer also releases a form that could not be built whole; a
    // file whose part was not built is never counted as sent.
    const CURLcode result = UploadSession->Perform();
    if (fileResult != CURLE_OK || nameResult != CURLE_OK || result != CURLE_OK)
        return -1;
    // Only a success status says that the server stored the file.
    const long status = UploadSession->ResponseStatus();
    if (status == kHttpPayloadTooLarge)
        return kLogUploadTooLarge;
    return status >= 200 && status < 300 ? 0 : -1;
}
