#include "card/reserved_card_names.h"

#include "card/reserved_card_name_list.h"

#include <QLatin1String>
#include <QList>

bool IsReservedCardName(const QString& relativePath)
{
    const QString name = relativePath.section(QLatin1Char('/'), -1);
    // A folder under a temporary name would be taken for a leftover and removed
    // with everything in it, so the suffixes hold for every name along the path.
    for (const QStringView component : QStringView(relativePath).split(QLatin1Char('/'))) {
        for (const char* suffix : ReservedNameSuffixes()) {
            if (component.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
                return true;
        }
    }
    if (relativePath.contains(QLatin1Char('/'))) {
        const QString folder = relativePath.section(QLatin1Char('/'), 0, 0);
        for (const char* reserved : ReservedRootFolders()) {
            if (folder.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    for (const char* rootName : ReservedRootNames()) {
        if (name.compare(QLatin1String(rootName), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
