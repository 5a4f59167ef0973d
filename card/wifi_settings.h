#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <type_traits>

inline constexpr int kWiFiTextSize = 64;

// The device's WiFi configuration exactly as the first 280 bytes of
// "wifi/wifisettings.dat" hold it. The integers are stored little-endian
// whatever the host, so the record is written and hashed as one block.
// Texts are 8-bit, one byte per character, ending at the first zero byte or
// filling all 64 bytes.
struct WiFiSettings {
    qint32_le mode;                           // 0 standalone, 1 client
    char standaloneSsid[kWiFiTextSize];
    char standalonePassword[kWiFiTextSize];
    qint32_le standaloneSecurity;             // 0 open, 1 WPA, 2 WPA2 (3 reads as WPA2)
    char clientSsid[kWiFiTextSize];
    char clientPassword[kWiFiTextSize];
    qint32_le clientSecurity;
    qint32_le clientIpMode;                   // 0 automatic, 1 manual
    quint32_le clientIpAddress;               // first dotted number in the top byte
    quint32_le reserved;                      // written back as read
};

static_assert(sizeof(WiFiSettings) == 280);
static_assert(std::is_trivially_copyable_v<WiFiSettings> && std::is_standard_layout_v<WiFiSettings>);
static_assert(offsetof(WiFiSettings, standaloneSsid) == 4);
static_assert(offsetof(WiFiSettings, standalonePassword) == 68);
static_assert(offsetof(WiFiSettings, standaloneSecurity) == 132);
static_assert(offsetof(WiFiSettings, clientSsid) == 136);
static_assert(offsetof(WiFiSettings, clientPassword) == 200);
static_assert(offsetof(WiFiSettings, clientSecurity) == 264);
static_assert(offsetof(WiFiSettings, clientIpMode) == 268);
static_assert(offsetof(WiFiSettings, clientIpAddress) == 272);
static_assert(offsetof(WiFiSettings, reserved) == 276);

// The djb2 hash of the record's 280 bytes, stored little-endian after it.
quint32 WiFiCheckValue(const WiFiSettings& record);

// Reads "wifi/wifisettings.dat": 0 read and verified; -1 cannot be opened;
// -2 fewer than 280 bytes; -3 no complete check value; -4 check value wrong.
// On any other result than 0 the record is not to be used.
int ReadWiFiSettings(WiFiSettings& record);

// The same from the file's bytes (those after the first 284 are ignored);
// the record changes only when 280 bytes are there.
int ParseWiFiSettings(QByteArrayView bytes, WiFiSettings& record);

// Writes the record and its check value to "wifi/wifisettings.dat", replacing
// the old file only once the new one is complete; the "wifi" folder is never
// created. 0 written; -1 cannot be created; -2 writing the record failed;
// -3 writing the check value or completing the file failed.
int WriteWiFiSettings(const WiFiSettings& record);

// The defaults: all zero but the standalone network name "QVS-X-<serial>",
// with the serial's first 20 bytes (up to a zero byte).
void ResetWiFiSettings(WiFiSettings& record, const QByteArray& serial);

// What the WiFi dialog starts from: the card's record, or the defaults when it
// is missing or fails its test; then each of the four texts ends at its first
// CR or LF.
void LoadWiFiSettingsForDialog(WiFiSettings& record, const QByteArray& serial);
