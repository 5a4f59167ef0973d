// wifisettings.dat as the card holds it: a record that passes its check is
// written back byte for byte, its texts and its address survive the dialog's
// round trip, and a file too short for a record leaves the record alone.
// Records that fail only their check value are checked again with the right one.

#include "fuzz_input.h"

#include "card/wifi_settings.h"
#include "card/wifi_text.h"

#include <QtEndian>

#include <cstring>

namespace {

QByteArray RecordBytes(const WiFiSettings& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

void CheckTextRoundTrip(const WiFiSettings& record, char (WiFiSettings::*field)[kWiFiTextSize])
{
    const QString text = GetWiFiText(record.*field);
    FuzzCheck(text.size() <= kWiFiTextSize, "a text fits its field");
    WiFiSettings copy = record;
    SetWiFiText(copy.*field, text);
    FuzzCheck(std::memcmp(&copy, &record, sizeof record) == 0, "a text read and stored again changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = FuzzBytes(data, size);
    WiFiSettings record;
    std::memset(&record, 0xA5, sizeof record);
    const WiFiSettings before = record;
    const int result = ParseWiFiSettings(bytes, record);
    if (result == -2) {
        FuzzCheck(std::memcmp(&record, &before, sizeof record) == 0, "a short file leaves the record alone");
        return 0;
    }
    FuzzCheck(result == 0 || result == -3 || result == -4, "the result is one of the reader's codes");
    if (result == -3)
        return 0;
    // A mutated record rarely keeps its check value: give it the right one, so
    // that every record the device could write is read as well.
    if (result == -4) {
        qToLittleEndian<quint32>(WiFiCheckValue(record), bytes.data() + sizeof record);
        FuzzCheck(ParseWiFiSettings(bytes, record) == 0, "a record with its own check value is accepted");
    }

    QByteArray written = RecordBytes(record);
    written.resize(written.size() + qsizetype(sizeof(quint32)));
    qToLittleEndian<quint32>(WiFiCheckValue(record), written.data() + sizeof record);
    FuzzCheck(written == bytes.left(written.size()), "a verified record is written back as it was read");

    for (auto field : {&WiFiSettings::standaloneSsid, &WiFiSettings::standalonePassword,
                       &WiFiSettings::clientSsid, &WiFiSettings::clientPassword})
        CheckTextRoundTrip(record, field);

    quint32 address = ~quint32(record.clientIpAddress);
    FuzzCheck(ParseIpAddress(FormatIpAddress(record.clientIpAddress), address) == 0
                  && address == record.clientIpAddress,
              "the address survives the dialog's text");
    return 0;
}
