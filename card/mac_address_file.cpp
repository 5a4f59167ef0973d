/*
 * Takes the first line of a small text file on the card. ReadMacAddress fetches a bounded piece of
 * it, and ParseMacAddress does the cutting without touching a file.
 */
#include "card/mac_address_file.h"

#include "card/card_root.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr char kMacAddressFileName[] = "wifi/mac.txt";

} // namespace

std::optional<QString> ReadMacAddress()
{
    QFile file(CardFilePath(QLatin1String(kMacAddressFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseMacAddress(file.read(kMacAddressFileBytes));
}

std::optional<QString> ParseMacAddress(const QByteArray& fileStart)
{
    const QByteArray raw = fileStart.left(kMacAddressFileBytes);
    QByteArray line;
    for (qsizetype i = 0; i < raw.size() && line.size() < kMacAddressLineBytes; ++i) {
        // Only a CR directly before LF is dropped: 18 characters and CR LF give 19 bytes, the LF
        // included.
        if (raw.at(i) == '\r' && i + 1 < raw.size() && raw.at(i + 1) == '\n')
            ++i;
        line.append(raw.at(i));
        if (raw.at(i) == '\n')
            break;
    }
    const QString text = QString::fromLatin1(line.constData(), qstrnlen(line.constData(), line.size()));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
