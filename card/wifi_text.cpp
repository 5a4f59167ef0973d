/*
 * Converts between QString and the raw values of the WiFi record: 8-bit text fields and IPv4
 * addresses held in one integer. The address parser takes its numbers from ScanNumber, which moves
 * a shared position forward through the text.
 */
#include "card/wifi_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// One "%d": blanks, an optional sign, at least one decimal digit. The value
// is kept modulo 2^32, so an over-long number wraps instead of overflowing.
std::optional<quint32> ScanNumber(const QString& text, qsizetype& pos)
{
    while (pos < text.size() && IsBlank(text.at(pos)))
        ++pos;
    bool negative = false;
    // The sign must touch its digits: "- 5" fails.
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-'))
        negative = text.at(pos++) == u'-';
    if (pos >= text.size() || !IsDigit(text.at(pos)))
        return std::nullopt;
    quint32 value = 0;
    while (pos < text.size() && IsDigit(text.at(pos)))
        value = value * 10 + (text.at(pos++).unicode() - u'0');
    // "-1" gives 4294967295, the same 32 bits as a signed -1.
    return negative ? 0u - value : value;
}

} // namespace

QByteArray ToEightBitText(const QString& text)
{
    // Cut before converting, because toLatin1 has no defined result for characters above 255.
    const auto end = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
    return text.first(end - text.cbegin()).toLatin1();
}

void SetWiFiText(char (&field)[kWiFiTextSize], const QString& text)
{
    const QByteArray bytes = ToEightBitText(text).left(kWiFiTextSize);
    std::memcpy(field, bytes.constData(), bytes.size());
    if (bytes.size() < kWiFiTextSize)
        field[bytes.size()] = '\0';
}

QString GetWiFiText(const char (&field)[kWiFiTextSize])
{
    return QString::fromLatin1(field, qstrnlen(field, kWiFiTextSize));
}

QString FormatIpAddress(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

int ParseIpAddress(const QString& text, quint32& address)
{
    if (text.isEmpty())
        return -1;
    quint32 combined = 0;
    qsizetype pos = 0;
    for (int i = 0; i < 4; ++i) {
        // The dot must follow the digits at once, while blanks after it are skipped: "1 .2.3.4"
        // gives -2, "1. 2.3.4" is read.
        if (i > 0 && (pos >= text.size() || text.at(pos++) != u'.'))
            return -2;
        const std::optional<quint32> number = ScanNumber(text, pos);
        if (!number)
            return -2;
        combined = combined << 8 | *number;
    }
    address = combined;
    return 0;
}
