#include "card/card_path_safety.h"

#include "card/card_root.h"

#include <QDir>
#include <QFileInfo>

bool IsSafeCardPath(const QString& cardPath)
{
    if (cardPath.isEmpty() || cardPath.contains(QLatin1Char(':')) || cardPath.contains(QLatin1Char('/')))
        return false;
    const QStringList names = cardPath.split(QLatin1Char('\\'));
    for (const QString& name : names) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
    }
    return true;
}

bool IsFolderInsideCardRoot(const QString& nativePath)
{
    const QString root = QFileInfo(CardRoot()).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(nativePath).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || folder.isEmpty())
        return false;
    return folder == root || folder.startsWith(QDir(root).path() + QLatin1Char('/'));
}
