#include "update/card_recognition.h"

#include "card/credentials_file.h"
#include "update/self_replacement.h"
#include "update/ver_dat.h"

#include <QDir>

bool IsCardFolder(const QString& folder)
{
    const QStringList cardFiles = {QLatin1String(kCredentialsFileName), QLatin1String(kVerDatName),
                                   QLatin1String(kUpdaterName)};
    // Name filters match without case, as FAT and exFAT do.
    return !QDir(folder).entryList(cardFiles, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}
