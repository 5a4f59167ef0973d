#include "card/reserved_card_names.h"

#include "card/fat_names.h"
#include "card/reserved_card_name_list.h"

#include <QLatin1String>
#include <QList>

namespace {

bool SameOnCard(QStringView name, const char* reserved)
{
    return FatComparedName(name) == FatComparedName(QString::fromLatin1(reserved));
}

} // namespace

bool IsReservedCardName(const QString& relativePath)
{
    const QList<QStringView> components = QStringView(relativePath).split(QLatin1Char('/'));
    // A folder under a temporary name would be taken for a leftover and removed
    // with everything in it, so the suffixes hold for every name along the path.
    for (const QStringView component : components) {
        const QString compared = FatComparedName(component);
        for (const char* suffix : ReservedNameSuffixes()) {
            if (compared.endsWith(FatComparedName(QString::fromLatin1(suffix)))
                || CouldBeShortAliasWithSuffix(component, QString::fromLatin1(suffix)))
                return true;
        }
    }
    // The card root's own files are neither written nor stood in the way of:
    // a folder under one of their names, or under a short alias that the card
    // may have given one, would stop the self-replacement or the writing of
    // ver.dat and pass.ini.
    const QStringView first = components.first();
    for (const char* rootName : ReservedRootNames()) {
        if (SameOnCard(first, rootName) || CouldBeShortAliasOf(first, QString::fromLatin1(rootName)))
            return true;
    }
    if (components.size() > 1) {
        for (const char* reserved : ReservedRootFolders()) {
            if (SameOnCard(first, reserved))
                return true;
        }
    }
    return false;
}
