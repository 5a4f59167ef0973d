/*
 * Reads and replaces the accepted catalogue in the card's root, keeping "absent" apart from
 * "unreadable".
 */
#include "card/accepted_catalogue_file.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"

#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> ReadAcceptedCatalogue()
{
    const QString path = CardFilePath(QLatin1String(kAcceptedCatalogueName));
    // exists() follows links, so a dangling link looks absent; the second test makes it count as
    // present.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kMaxCatalogueDocumentBytes);
}

int WriteAcceptedCatalogue(const QByteArray& document)
{
    CardSafeFile file(CardFilePath(QLatin1String(kAcceptedCatalogueName)));
    if (!file.Open() || !file.Write(document))
        return -1;
    return file.Commit() ? 0 : -1;
}
