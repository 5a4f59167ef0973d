#include "card/path_directories.h"

#include "card/card_root.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qsizetype kWalkedCharacters = 248;

bool EnsureDirectory(const QString& cardPath)
{
    if (cardPath.isEmpty())
        return false;
    const QString path = CardFilePath(cardPath);
    return QDir().mkdir(path) || QFileInfo(path).isDir();
}

} // namespace

int CreatePathDirectories(const QString& path)
{
    const qsizetype end = std::min(path.size(), kWalkedCharacters);
    for (qsizetype i = 0; i < end && !path.at(i).isNull(); ++i) {
        if (path.at(i) == QLatin1Char('\\') && !EnsureDirectory(path.left(i)))
            return 1;
    }
    return 0;
}
