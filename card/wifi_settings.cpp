/*
 * Loads, checks and stores the card's WiFi record, a fixed block of bytes followed by a hash of
 * that block. Reading compares the stored hash with a fresh one from WiFiCheckValue, and writing
 * computes it anew, so callers never handle it. The dialog's loader falls back to the defaults
 * when any step of reading fails.
 */
#include "card/wifi_settings.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr char kWiFiSettingsFileName[] = "wifi/wifisettings.dat";
constexpr char kDefaultNamePrefix[] = "QVS-X-";
constexpr qsizetype kSerialBytes = 20;
constexpr qint64 kCheckValueSize = sizeof(quint32);
constexpr qsizetype kWiFiSettingsFileSize = sizeof(WiFiSettings) + kCheckValueSize;

QString WiFiSettingsPath()
{
    return CardFilePath(QLatin1String(kWiFiSettingsFileName));
}

void CutAtLineEnd(char (&text)[kWiFiTextSize])
{
    char* const end = std::find_if(std::begin(text), std::end(text),
                                   [](char c) { return c == '\r' || c == '\n'; });
    if (end != std::end(text))
        *end = '\0';
}

} // namespace

quint32 WiFiCheckValue(const WiFiSettings& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    quint32 hash = 5381;
    // Bytes count as 0 to 255 and the sum wraps modulo 2^32; a first byte of 1 gives 5381 * 33 + 1
    // = 177574.
    for (std::size_t i = 0; i < sizeof record; ++i)
        hash = hash * 33 + bytes[i];
    return hash;
}

int ReadWiFiSettings(WiFiSettings& record)
{
    QFile file(WiFiSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return ParseWiFiSettings(file.read(kWiFiSettingsFileSize), record);
}

int ParseWiFiSettings(QByteArrayView bytes, WiFiSettings& record)
{
    if (bytes.size() < qsizetype(sizeof record))
        return -2;
    // From here on the record is overwritten, even when the result is -3 or -4.
    std::memcpy(&record, bytes.data(), sizeof record);
    if (bytes.size() < kWiFiSettingsFileSize)
        return -3;
    return qFromLittleEndian<quint32>(bytes.data() + sizeof record) == WiFiCheckValue(record) ? 0 : -4;
}

int WriteWiFiSettings(const WiFiSettings& record)
{
    CardSafeFile file(WiFiSettingsPath());
    if (!file.Open())
        return -1;
    if (!file.Write(reinterpret_cast<const char*>(&record), sizeof record))
        return -2;
    const quint32_le checkValue(WiFiCheckValue(record));
    if (!file.Write(reinterpret_cast<const char*>(&checkValue), kCheckValueSize) || !file.Commit())
        return -3;
    return 0;
}

void ResetWiFiSettings(WiFiSettings& record, const QByteArray& serial)
{
    record = WiFiSettings{};
    QByteArray serialText = serial.left(kSerialBytes);
    if (const qsizetype zero = serialText.indexOf('\0'); zero >= 0)
        serialText.truncate(zero);
    const QByteArray name = kDefaultNamePrefix + serialText;
    // At most 6 + 20 = 26 bytes go into the 64-byte field, so the zeros set above end the text.
    std::memcpy(record.standaloneSsid, name.constData(), name.size());
}

void LoadWiFiSettingsForDialog(WiFiSettings& record, const QByteArray& serial)
{
    if (ReadWiFiSettings(record) != 0)
        ResetWiFiSettings(record, serial);
    // The cut must follow the hash test, since it changes bytes that the hash covers.
    CutAtLineEnd(record.standaloneSsid);
    CutAtLineEnd(record.standalonePassword);
    CutAtLineEnd(record.clientSsid);
    CutAtLineEnd(record.clientPassword);
}
