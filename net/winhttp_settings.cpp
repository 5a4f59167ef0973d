#include "net/winhttp_settings.h"

#include <QtEndian>

namespace {

constexpr qsizetype kMinimumValueBytes = 20;
constexpr qsizetype kProxyOffset = 16;
constexpr quint32 kProxyLengthLimit = 1024;
constexpr quint32 kWow64StructureValue = 40;
constexpr quint32 kNativeStructureValue = 24;
constexpr quint32 kProxyConfiguredFlag = 2;

quint32 WordAt(const QByteArray& value, qsizetype offset)
{
    return qFromLittleEndian<quint32>(value.constData() + offset);
}

} // namespace

bool ParseWinHttpSettingsProxy(const QByteArray& value, bool wow64, QString& proxy)
{
    if (value.size() < kMinimumValueBytes)
        return false;
    const quint32 expectedStructure = wow64 ? kWow64StructureValue : kNativeStructureValue;
    if (WordAt(value, 0) != expectedStructure || WordAt(value, 4) != 0
        || (WordAt(value, 8) & kProxyConfiguredFlag) == 0)
        return false;
    const quint32 length = WordAt(value, 12);
    if (length >= kProxyLengthLimit || length > value.size() - kProxyOffset)
        return false;
    // Windows hands the string on zero-terminated, so an embedded zero byte
    // ends it there.
    QByteArrayView bytes(value.constData() + kProxyOffset, length);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    if (bytes.isEmpty())
        return false;
    proxy = QString::fromLatin1(bytes);
    return true;
}
