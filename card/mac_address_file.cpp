#include "card/mac_address_file.h"

#include "card/card_root.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr char kMacAddressFileName[] = "wifi/mac.txt";
constexpr qsizetype kLineBytes = 19;

} // namespace

std::optional<QString> ReadMacAddress()
{
    QFile file(CardFilePath(QLatin1String(kMacAddressFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Each byte of the text-mode line costs at most two bytes of the file,
    // and one more shows whether a last CR is followed by LF.
    const QByteArray raw = file.read(2 * kLineBytes + 1);
    QByteArray line;
    for (qsizetype i = 0; i < raw.size() && line.size() < kLineBytes; ++i) {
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
