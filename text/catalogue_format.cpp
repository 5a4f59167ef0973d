/*
 * Fills placeholders by plain replacement, so a text without one comes back unchanged and a
 * repeated one is filled each time.
 */
#include "text/catalogue_format.h"

QString CatalogueTextWithNumber(MessageKey key, qint64 number)
{
    return GetCatalogueText(key).toString().replace(QLatin1String("%d"), QString::number(number));
}

QString FormatWithCatalogueText(const QString& format, MessageKey key)
{
    return QString(format).replace(QLatin1String("%s"), GetCatalogueText(key).toString());
}
