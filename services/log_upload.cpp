#include "services/log_upload.h"

#include "card/card_root.h"
#include "net/http_session.h"
#include "net/server_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

bool LogUploadFailed = false;

namespace {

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

void UploadAndDelete(const QString& path)
{
    if (UploadLogFile(path) != 0)
        LogUploadFailed = true;
    if (!LogUploadFailed && !QFile::remove(path))
        LogUploadFailed = true;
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
        else
            UploadAndDelete(entry.filePath());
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

QString LogDirectoryFor(const QString& updaterPath)
{
#ifdef Q_OS_WIN
    if (updaterPath.isEmpty())
        return QStringLiteral("D:\\logs_2");
    return updaterPath.left(3) + QStringLiteral("logs");
#else
    Q_UNUSED(updaterPath)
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
    return fileResult == CURLE_OK && nameResult == CURLE_OK && result == CURLE_OK ? 0 : -1;
}
