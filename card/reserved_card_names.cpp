#include "card/reserved_card_names.h"

#include "card/reserved_card_name_list.h"

#include <QLatin1String>
#include <QList>

bool IsReservedCardName(const QString& relativePath)
{
    // A folder under a temporary name would be taken for a leftover and removed
    // with everything in it, so the suffixes hold for every name along the path.
    for (const QStringView component : QStringView(relativePath).split(QLatin1Char('/'))) {
        for (const char* suffix : ReservedNameSuffixes()) {
            if (component.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
                return true;
        }
    }
    // The card root's own files are neither written nor stood in the way of:
    // a folder under one of their names would stop the self-replacement or
    // the writing of ver.dat and pass.ini.
    const QString first = relativePath.section(QLatin1Char('/'), 0, 0);
    for (const char* rootName : ReservedRootNames()) {
        if (first.compare(QLatin1String(rootName), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (relativePath.contains(QLatin1Char('/'))) {
        for (const char* reserved : ReservedRootFolders()) {
            if (first.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}
