/*
 * Adapts Qt types to the parser of plain bytes; passing the size explicitly lets the value contain
 * zero bytes.
 */
#include "net/winhttp_settings.h"

#include "net/winhttp_settings_bytes.h"

#include <string>

bool ParseWinHttpSettingsProxy(const QByteArray& value, bool wow64, QString& proxy)
{
    std::wstring found;
    if (!ParseWinHttpSettingsBytes(std::string_view(value.constData(), static_cast<std::size_t>(value.size())),
                                   wow64, found))
        return false;
    proxy = QString::fromStdWString(found);
    return true;
}
