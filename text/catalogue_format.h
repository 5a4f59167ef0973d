#pragma once

#include "text/message_catalogue.h"

#include <QString>

// The key's text with the number in place of its "%d".
QString CatalogueTextWithNumber(MessageKey key, qint64 number);
// The key's text in place of the "%s" of format.
QString FormatWithCatalogueText(const QString& format, MessageKey key);
