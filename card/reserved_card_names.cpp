#include "card/reserved_card_names.h"

#include "card/reserved_card_name_list.h"

#include <QLatin1String>

bool IsReservedCardName(const QString& relativePath)
{
    const QString name = relativePath.section(QLatin1Char('/'), -1);
    for (const char* suffix : ReservedNameSuffixes()) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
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
