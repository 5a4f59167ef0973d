/*
 * Checks the file wifi/wifisettings.dat, which holds a WiFiSettings record of 280 bytes followed
 * by a 4-byte check value, lowest byte first. WriteWiFiSettings and ReadWiFiSettings are tested
 * against exact bytes and against each kind of damage, with a negative result for failure.
 * LoadWiFiSettingsForDialog builds on the same file: it falls back to defaults named after the
 * serial and cuts the texts at line ends. The functions find the card through the TempCard or
 * MountedCard alive at the time, and they need its wifi folder to exist.
 */
#include "card/wifi_settings.h"
#include "card/wifi_text.h"

#include "mounted_card.h"
#include "temp_card.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Compares records as raw memory, so bytes behind the end of a text and the reserved field count
// too.
QByteArray RecordBytes(const WiFiSettings& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

QByteArray CheckBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The check value comes from the code under test, so this cannot notice a changed calculation; the
// fixed number in ZeroRecordHasTheKnownCheckValue does that.
QByteArray FileBytes(const WiFiSettings& record)
{
    return RecordBytes(record) + CheckBytes(WiFiCheckValue(record));
}

WiFiSettings SampleRecord()
{
    // Zeroed first, because SetWiFiText leaves the bytes behind a text's end as they are, and byte
    // comparisons would then depend on chance.
    WiFiSettings record{};
    record.mode = 1;
    SetWiFiText(record.standaloneSsid, QStringLiteral("QVS-X-12345678"));
    SetWiFiText(record.standalonePassword, QStringLiteral(u"stand-pass\u00e9"));
    record.standaloneSecurity = 3;
    SetWiFiText(record.clientSsid, QStringLiteral("Workshop"));
    SetWiFiText(record.clientPassword, QStringLiteral("client-pass"));
    record.clientSecurity = 2;
    record.clientIpMode = 1;
    record.clientIpAddress = 0xC0A8000A;
    // Must come through reading and writing unchanged.
    record.reserved = 0x01020304;
    return record;
}

WiFiSettings Defaults(const QByteArray& serial)
{
    WiFiSettings record;
    // Any byte that ResetWiFiSettings failed to set would still be 0x77 and show up in the
    // comparison.
    std::memset(&record, 0x77, sizeof record);
    ResetWiFiSettings(record, serial);
    return record;
}

class WiFiSettingsFile : public ::testing::Test {
protected:
    // Writing the settings does not create this folder, so without it every write would return -1.
    void SetUp() override { ASSERT_TRUE(QDir().mkdir(card.Path("wifi"))); }

    TempCard card;
};

} // namespace

TEST_F(WiFiSettingsFile, ZeroRecordHasTheKnownCheckValue)
{
    EXPECT_EQ(WiFiCheckValue(WiFiSettings{}), 0x6B3F5405u);
    ASSERT_EQ(WriteWiFiSettings(WiFiSettings{}), 0);
    const QByteArray file = card.Read("wifi/wifisettings.dat");
    ASSERT_EQ(file.size(), 284);
    EXPECT_EQ(file.left(280), QByteArray(280, '\0'));
    // 0x6B3F5405 with its lowest byte first.
    EXPECT_EQ(file.mid(280), QByteArray("\x05\x54\x3F\x6B", 4));
}

TEST_F(WiFiSettingsFile, IpAddressIsStoredLastNumberFirst)
{
    quint32 address = 0;
    ASSERT_EQ(ParseIpAddress(QStringLiteral("192.168.0.10"), address), 0);
    WiFiSettings record{};
    record.clientIpAddress = address;
    ASSERT_EQ(WriteWiFiSettings(record), 0);
    EXPECT_EQ(card.Read("wifi/wifisettings.dat").mid(272, 4), QByteArray("\x0A\x00\xA8\xC0", 4));

    WiFiSettings read{};
    ASSERT_EQ(ReadWiFiSettings(read), 0);
    EXPECT_EQ(FormatIpAddress(read.clientIpAddress), QStringLiteral("192.168.0.10"));
}

TEST_F(WiFiSettingsFile, ReadReportsEachKindOfDamage)
{
    const QByteArray good = FileBytes(SampleRecord());
    QByteArray firstByteChanged = good;
    // One changed bit in the first byte and one in the last (279) show that the check value covers
    // both ends of the record; byte 283 is the last of the check value itself.
    firstByteChanged[0] = char(firstByteChanged[0] ^ 0x01);
    QByteArray lastRecordByteChanged = good;
    lastRecordByteChanged[279] = char(lastRecordByteChanged[279] ^ 0x80);
    QByteArray checkChanged = good;
    checkChanged[283] = char(checkChanged[283] ^ 0x01);

    // Up to 279 bytes the record is incomplete (-2), from 280 to 283 the check value is (-3), and
    // from 284 on the two are compared (-4 if they differ). Bytes behind 284 are ignored.
    const struct {
        const char* label;
        QByteArray file;
        int result;
    } cases[] = {
        {"consistent 284 bytes", good, 0},
        {"consistent, longer than 284 bytes", good + "trailing bytes", 0},
        {"empty", QByteArray(), -2},
        {"279 bytes", good.left(279), -2},
        {"280 bytes", good.left(280), -3},
        {"283 bytes", good.left(283), -3},
        {"first byte changed", firstByteChanged, -4},
        {"last record byte changed", lastRecordByteChanged, -4},
        {"check value changed", checkChanged, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(card.Write("wifi/wifisettings.dat", c.file));
        WiFiSettings record{};
        EXPECT_EQ(ReadWiFiSettings(record), c.result);
        if (c.result == 0) {
            EXPECT_EQ(RecordBytes(record), good.left(280));
        }
    }
}

TEST_F(WiFiSettingsFile, ReadWithoutTheFileFails)
{
    WiFiSettings record{};
    EXPECT_EQ(ReadWiFiSettings(record), -1);
}

// Uses no fixture, since WiFiSettingsFile would create the folder. The suite has its own name
// because GoogleTest does not allow TEST and TEST_F to share one.
TEST(WiFiSettings, WriteWithoutTheWifiFolderFailsAndCreatesNothing)
{
    TempCard card;
    EXPECT_EQ(WriteWiFiSettings(SampleRecord()), -1);
    EXPECT_FALSE(card.Exists("wifi"));
}

TEST_F(WiFiSettingsFile, WriteThenReadIsByteExact)
{
    // Longer than the 284 bytes written next, so a file overwritten in place would keep a tail.
    ASSERT_TRUE(card.Write("wifi/wifisettings.dat", QByteArray(400, '\x11')));
    const WiFiSettings record = SampleRecord();
    ASSERT_EQ(WriteWiFiSettings(record), 0);
    EXPECT_EQ(card.Read("wifi/wifisettings.dat"), FileBytes(record));
    EXPECT_FALSE(card.Exists("wifi/wifisettings.dat.qtrtmp"));

    WiFiSettings read{};
    ASSERT_EQ(ReadWiFiSettings(read), 0);
    EXPECT_EQ(RecordBytes(read), RecordBytes(record));
}

TEST(WiFiSettingsOnReadOnlyCard, FailedWriteLeavesTheOldFile)
{
    MountedCard card;
    ASSERT_TRUE(card.IsMounted());
    const QByteArray old = FileBytes(SampleRecord());
    ASSERT_TRUE(card.Write("wifi/wifisettings.dat", old));
    ASSERT_TRUE(card.MakeReadOnly());

    // The zeroed record differs from the old one, so even a partly done write would be noticed.
    EXPECT_EQ(WriteWiFiSettings(WiFiSettings{}), -1);
    EXPECT_EQ(card.Read("wifi/wifisettings.dat"), old);
}

// A link left under the temporary name is removed, never written through.
TEST_F(WiFiSettingsFile, LeftoverTemporaryLinkIsNotFollowed)
{
    QTemporaryDir outside;
    const QString target = outside.filePath("elsewhere.dat");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the card's");
    }
    // Opening this name for writing without removing the link first would overwrite elsewhere.dat.
    ASSERT_TRUE(QFile::link(target, card.Path("wifi/wifisettings.dat.qtrtmp")));

    const WiFiSettings record = SampleRecord();
    ASSERT_EQ(WriteWiFiSettings(record), 0);

    EXPECT_EQ(card.Read("wifi/wifisettings.dat"), FileBytes(record));
    EXPECT_FALSE(QFileInfo(card.Path("wifi/wifisettings.dat")).isSymLink());
    EXPECT_FALSE(QFileInfo(card.Path("wifi/wifisettings.dat.qtrtmp")).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not the card's");
}

TEST(WiFiSettings, DefaultsNameTheNetworkAfterTheSerial)
{
    // The name is "QVS-X-" and up to 20 bytes of the serial, 26 at most. In the last case the
    // literal is split because "\034" would be read as a single octal escape.
    const struct {
        const char* label;
        QByteArray serial;
        QByteArray name;
    } cases[] = {
        {"serial 12345678", "12345678", "QVS-X-12345678"},
        {"empty serial", "", "QVS-X-"},
        {"serial cut to 20 bytes", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "QVS-X-ABCDEFGHIJKLMNOPQRST"},
        {"serial ends at a zero byte", QByteArray("12\0" "34", 5), "QVS-X-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Apart from the name, the defaults are zero throughout.
        WiFiSettings expected{};
        std::memcpy(expected.standaloneSsid, c.name.constData(), c.name.size());
        EXPECT_EQ(RecordBytes(Defaults(c.serial)), RecordBytes(expected));
    }
}

TEST_F(WiFiSettingsFile, LoadingFallsBackToTheDefaults)
{
    const WiFiSettings defaults = Defaults("12345678");
    // One changed byte makes the check value wrong, so reading gives -4.
    const QByteArray damaged = FileBytes(SampleRecord()).replace(10, 1, "#");
    // The round without a file has to come first, because the damaged file stays on the card. The
    // cast gives both list entries the same type, which the loop needs.
    for (const QByteArray* file : {static_cast<const QByteArray*>(nullptr), &damaged}) {
        SCOPED_TRACE(file ? "damaged file" : "no file");
        if (file) {
            ASSERT_TRUE(card.Write("wifi/wifisettings.dat", *file));
        }
        // Starts from other settings, so a field that the defaults did not overwrite would show.
        WiFiSettings record = SampleRecord();
        LoadWiFiSettingsForDialog(record, "12345678");
        EXPECT_EQ(RecordBytes(record), RecordBytes(defaults));
    }
    // Loading must not repair or replace the damaged file.
    EXPECT_EQ(card.Read("wifi/wifisettings.dat"), damaged);
}

TEST_F(WiFiSettingsFile, LoadingCutsTheTextsAtTheirFirstLineEnd)
{
    WiFiSettings stored = SampleRecord();
    SetWiFiText(stored.standaloneSsid, QStringLiteral("Home\r\n"));
    SetWiFiText(stored.standalonePassword, QStringLiteral("pw\nmore"));
    SetWiFiText(stored.clientSsid, QStringLiteral("Shop\rX"));
    // Fills its field with neither a line end nor a zero byte, so the search for one must stop at
    // 64.
    SetWiFiText(stored.clientPassword, QString(64, QLatin1Char('c')));
    ASSERT_EQ(WriteWiFiSettings(stored), 0);

    WiFiSettings record{};
    LoadWiFiSettingsForDialog(record, "12345678");
    EXPECT_EQ(GetWiFiText(record.standaloneSsid), QStringLiteral("Home"));
    EXPECT_EQ(GetWiFiText(record.standalonePassword), QStringLiteral("pw"));
    EXPECT_EQ(GetWiFiText(record.clientSsid), QStringLiteral("Shop"));
    EXPECT_EQ(GetWiFiText(record.clientPassword), QString(64, QLatin1Char('c')));
    // Only the texts are cut; the other fields keep their stored values.
    EXPECT_EQ(record.clientIpAddress, 0xC0A8000Au);
    EXPECT_EQ(record.reserved, 0x01020304u);

    ASSERT_EQ(WriteWiFiSettings(record), 0);
    WiFiSettings saved{};
    ASSERT_EQ(ReadWiFiSettings(saved), 0);
    EXPECT_EQ(GetWiFiText(saved.standaloneSsid), QStringLiteral("Home"));
}

TEST_F(WiFiSettingsFile, NameOf64CharactersFillsItsFieldWhole)
{
    const QString name = QString(63, QLatin1Char('n')) + QChar(0xFF);
    WiFiSettings record{};
    SetWiFiText(record.clientSsid, name);
    EXPECT_EQ(QByteArray(record.clientSsid, 64), QByteArray(63, 'n') + '\xFF');
    // A terminating zero would not fit in the full name field, and nothing of the name may spill
    // into the password.
    EXPECT_EQ(record.clientPassword[0], '\0');
    ASSERT_EQ(WriteWiFiSettings(record), 0);

    WiFiSettings read{};
    ASSERT_EQ(ReadWiFiSettings(read), 0);
    EXPECT_EQ(GetWiFiText(read.clientSsid), name);
}
