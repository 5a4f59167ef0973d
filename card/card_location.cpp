#include "card/card_location.h"

#include "card/removable_volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kCredentialsFileName[] = "pass.ini";

// Links resolved, so that a folder reached through a link compares equal to
// the folder itself; a folder that does not exist keeps its cleaned name.
QString ResolvedFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool IsInstalled(const CardLocationFacts& facts)
{
    // A program whose folder is unknown cannot tell that it runs from the card.
    if (facts.programFolder.isEmpty())
        return true;
    return !facts.installedFolder.isEmpty()
           && ResolvedFolder(facts.programFolder) == ResolvedFolder(facts.installedFolder);
}

// Where the folder chooser starts: the one volume that holds pass.ini, or
// else the folder that holds every volume.
QString ChooserStart(const QStringList& volumes)
{
    QStringList withCredentials;
    for (const QString& volume : volumes) {
        if (QFileInfo(QDir(volume).filePath(QLatin1String(kCredentialsFileName))).isFile())
            withCredentials.append(volume);
    }
    if (withCredentials.size() == 1)
        return withCredentials.front();
    QString parent;
    for (const QString& volume : volumes) {
        const QString volumeParent = QFileInfo(QDir::cleanPath(volume)).path();
        if (!parent.isEmpty() && parent != volumeParent)
            return QString();
        parent = volumeParent;
    }
    return parent;
}

} // namespace

CardLocation LocateCard(const CardLocationFacts& facts)
{
    CardLocation location;
    location.installed = IsInstalled(facts);
    if (facts.cardOption) {
        const QFileInfo card(*facts.cardOption);
        if (facts.cardOption->isEmpty() || !card.isDir()) {
            location.kind = CardLocationKind::NoSuchFolder;
            location.folder = *facts.cardOption;
            return location;
        }
        location.kind = CardLocationKind::Found;
        location.folder = ResolvedFolder(card.absoluteFilePath());
        return location;
    }
    if (!location.installed) {
        location.kind = CardLocationKind::Found;
        location.folder = ResolvedFolder(facts.programFolder);
        return location;
    }
    location.kind = CardLocationKind::Ask;
    location.folder = ChooserStart(facts.removableVolumes);
    return location;
}

CardLocationFacts ProcessCardFacts(const std::optional<QString>& cardOption)
{
    return {cardOption, QCoreApplication::applicationDirPath(), QStringLiteral(QTR5800_INSTALLED_BINDIR),
            RemovableVolumes()};
}
