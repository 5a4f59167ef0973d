/*
 * Makes the folders along a card path from the root down, and takes back those it made, using the
 * list filled on the way.
 */
#include "card/path_directories.h"

#include "card/card_root.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qsizetype kWalkedCharacters = 248;

bool EnsureDirectory(const QString& cardPath, QStringList* created)
{
    if (cardPath.isEmpty())
        return false;
    const QString path = CardFilePath(cardPath);
    if (QDir().mkdir(path)) {
        if (created)
            created->append(path);
        return true;
    }
    // mkdir also fails for a folder that is already there: that counts as success but is not
    // listed, so a later removal never touches it.
    return QFileInfo(path).isDir();
}

} // namespace

int CreatePathDirectories(const QString& path, QStringList* created)
{
    const qsizetype end = std::min(path.size(), kWalkedCharacters);
    for (qsizetype i = 0; i < end && !path.at(i).isNull(); ++i) {
        if (path.at(i) == QLatin1Char('\\') && !EnsureDirectory(path.left(i), created))
            return 1;
    }
    return 0;
}

void RemoveCreatedDirectories(const QStringList& created)
{
    for (auto it = created.crbegin(); it != created.crend(); ++it)
        QDir().rmdir(*it);
}
