/*
 * Derives card paths from the current directory, read afresh on each call.
 */
#include "card/card_root.h"

#include <QDir>

QString CardRoot()
{
    return QDir::currentPath();
}

QString CardFilePath(const QString& cardPath)
{
    // Works on a copy, because replace changes its string in place.
    return QDir(CardRoot()).filePath(QString(cardPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString CardLogsDirectory()
{
    return QDir(CardRoot()).filePath(QStringLiteral("logs"));
}
