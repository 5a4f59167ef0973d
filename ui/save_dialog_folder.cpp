/*
 * Returns the first existing folder in a fixed order of preference.
 */
#include "ui/save_dialog_folder.h"

#include <QDir>
#include <QStandardPaths>

QString SaveDialogFolder()
{
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // An empty path is ruled out first, because QDir would take it as the current directory.
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}
