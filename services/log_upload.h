#pragma once

#include <QString>

// Set by any failed upload, file deletion or folder removal of a log walk;
// once set, the walk deletes and removes nothing more, so what was not
// surely sent is sent again at the next update. The caller lowers it before
// each walk. Used on the update worker's thread only.
extern bool LogUploadFailed;

// The card's logs folder: on Windows the logs folder at the root of the
// drive that updaterPath lies on; elsewhere the card's "logs".
QString LogDirectoryFor(const QString& updaterPath);

// Sends every file below the logs folder through UploadSession, announcing
// each subfolder by its path below the logs folder, and deletes what was
// sent and the emptied folders. Symbolic links and special files are left
// alone, and so are the folders that hold them. Reports nothing.
void UploadLogDirectory(const QString& logsDirectory);

// Uploads one log file through UploadSession under its bare name. Returns 0
// when the transfer completed, -1 when it failed or no session is set.
int UploadLogFile(const QString& path);
