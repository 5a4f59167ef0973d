#include "card/card_temporaries.h"

#include "card/card_safe_file.h"

#include <QDir>

void RemoveCardTemporaries(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1String("*") + QLatin1String(kCardTemporarySuffix)},
                                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        RemoveCardLeftover(dir.filePath(name));
}
