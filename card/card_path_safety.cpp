#include "card/card_path_safety.h"

#include "card/card_root.h"
#include "card/fat_names.h"
#include "card/reserved_card_name_list.h"
#include "card/reserved_card_names.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

QString CanonicalCardRoot()
{
    return QFileInfo(CardRoot()).canonicalFilePath();
}

bool IsBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    // A drive's root ("E:/", the card in a reader on Windows) ends in its separator already.
    QString folder = QDir(root).path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return path.size() > folder.size() && path.startsWith(folder);
}

// The native path with every link on it followed, as far as the path
// exists; the names beyond that are taken as they are.
QString ResolvedPath(const QString& nativePath)
{
    std::error_code error;
    const std::filesystem::path resolved
        = std::filesystem::weakly_canonical(QFileInfo(nativePath).filesystemFilePath(), error);
    // A missing tail is no error, so a file yet to be created can be judged; a real error gives an
    // empty path, which IsBelow refuses.
    if (error)
        return QString();
    return QDir::cleanPath(QFileInfo(resolved).filePath());
}

bool HasFatRefusedName(const QString& cardPath)
{
    for (const QStringView name : QStringView(cardPath).split(QLatin1Char('\\'))) {
        if (IsFatRefusedName(name))
            return true;
    }
    return false;
}

// Whether the file at nativePath already is one of the card root's own files
// under another name: a short alias, or a name that the file system resolves
// in a way the name rules did not foresee.
bool IsCardOwnFile(const QString& nativePath)
{
    const std::filesystem::path target = QFileInfo(nativePath).filesystemFilePath();
    std::error_code error;
    if (!std::filesystem::exists(target, error))
        return false;
    for (const char* rootName : ReservedRootNames()) {
        const std::filesystem::path own = QFileInfo(CardFilePath(QLatin1String(rootName))).filesystemFilePath();
        if (std::filesystem::equivalent(target, own, error))
            return true;
    }
    return false;
}

} // namespace

bool IsSafeCardPath(const QString& cardPath)
{
    if (cardPath.isEmpty() || cardPath.contains(QLatin1Char(':')) || cardPath.contains(QLatin1Char('/')))
        return false;
    const QStringList names = cardPath.split(QLatin1Char('\\'));
    for (const QString& name : names) {
        // split keeps empty parts, so a leading, trailing or doubled "\" ends here.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
    }
    return true;
}

bool IsWritableCardPath(const QString& cardPath)
{
    if (!IsSafeCardPath(cardPath) || HasFatRefusedName(cardPath)
        || IsReservedCardName(QString(cardPath).replace(QLatin1Char('\\'), QLatin1Char('/'))))
        return false;
    const QString root = CanonicalCardRoot();
    const QString resolved = ResolvedPath(CardFilePath(cardPath));
    if (!IsBelow(resolved, root))
        return false;
    return !IsReservedCardName(QDir(root).relativeFilePath(resolved)) && !IsCardOwnFile(CardFilePath(cardPath));
}

bool IsFolderInsideCardRoot(const QString& nativePath)
{
    const QString root = CanonicalCardRoot();
    const QString folder = QFileInfo(QFileInfo(nativePath).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || folder.isEmpty())
        return false;
    return folder == root || IsBelow(folder, root);
}
