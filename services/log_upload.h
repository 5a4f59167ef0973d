#pragma once

#include <QString>

// Set by any failed upload, file deletion or folder removal of a log walk;
// once set, the walk deletes and removes nothing more, so what was not
// surely sent is sent again at the next update. The caller lowers it before
// each walk. Used on the update worker's thread only.
extern bool LogUploadFailed;

// The card's logs folder, whatever the updater's path: on Windows the logs
// folder of the card's drive; elsewhere the card root's "logs".
QString LogDirectoryFor(const QString& updaterPath);

// Whether the logs folder holds anything to send.
bool LogsWaiting(const QString& logsDirectory);

// Sends every file below the logs folder through UploadSession, announcing
// each subfolder by its path below the logs folder, and deletes what was
// stored and the emptied folders. A log that the server refuses as too large
// stays without stopping later deletions; a read-only log stays and counts
// as a failed deletion. Symbolic links and special files are left alone, and
// so are the folders that hold them. Reports nothing.
void UploadLogDirectory(const QString& logsDirectory);

// UploadLogFile's result for a file that the server refuses as too large.
inline constexpr int kLogUploadTooLarge = -2;

// Uploads one log file through UploadSession under its bare name. Returns 0
// when the server answered with a success status (it stored the file),
// kLogUploadTooLarge when it refused the file as too large, and -1 when the
// transfer failed, the server answered anything else, or no session is set.
int UploadLogFile(const QString& path);
