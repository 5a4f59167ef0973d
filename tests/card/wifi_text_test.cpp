/*
 * Checks the conversions between dialog texts and the record's fields: IP addresses to and from
 * 32-bit numbers, and texts to and from fixed fields of 64 bytes, one byte per character. A text
 * ends at the first character above 255, and a field at its first zero byte or at its full size.
 */
#include "card/wifi_text.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(WiFiText, ParseIpAddressScansLikeFormattedInput)
{
    // A failed parse must leave the caller's address as it was.
    const quint32 untouched = 0xDEADBEEF;
    const struct {
        const char* text;
        int result;
        quint32 address;
    } cases[] = {
        {"192.168.0.10", 0, 0xC0A8000A},
        {"1.2.3", -2, untouched},
        {"", -1, untouched},
        {"   ", -2, untouched},
        {" 1. 2.3.4xyz", 0, 0x01020304},
        {"\t1.\n2.\r3. 4", 0, 0x01020304},
        {"+1.+2.3.4", 0, 0x01020304},
        {"1.2.3.4.5", 0, 0x01020304},
        {"1 .2.3.4", -2, untouched},
        {"1..2.3.4", -2, untouched},
        {"a.b.c.d", -2, untouched},
        {"1.2.3.-", -2, untouched},
        {"1.2.3.x", -2, untouched},
        {"256.0.0.1", 0, 0x00000001},
        {"1.256.0.1", 0, 0x01000001},
        {"0.0.1.300", 0, 0x0000012C},
        {"0.0.0.-1", 0, 0xFFFFFFFF},
        {"-1.0.0.0", 0, 0xFF000000},
        {"10.0.-2.1", 0, 0xFFFFFE01},
        {"4294967297.0.0.0", 0, 0x01000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        quint32 address = untouched;
        EXPECT_EQ(ParseIpAddress(QString::fromLatin1(c.text), address), c.result);
        EXPECT_EQ(address, c.address);
    }
}

TEST(WiFiText, FormatIpAddressWritesTheBytesMostSignificantFirst)
{
    EXPECT_EQ(FormatIpAddress(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(FormatIpAddress(0xC0A8000A), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(FormatIpAddress(0xFFFFFFFF), QStringLiteral("255.255.255.255"));
}

TEST(WiFiText, TextsGoIntoFieldsOneBytePerCharacter)
{
    const struct {
        const char* label;
        QString text;
        QByteArray field;
    } cases[] = {
        {"short text ends with a zero byte", "abc", QByteArray("abc\0", 4) + QByteArray(60, 'x')},
        {"empty text", "", QByteArray(1, '\0') + QByteArray(63, 'x')},
        {"64 characters fill the field", QString(64, QLatin1Char('n')), QByteArray(64, 'n')},
        {"longer text is cut at 64", QString(70, QLatin1Char('m')), QByteArray(64, 'm')},
        {"Latin-1 characters", QStringLiteral(u"caf\u00e9\u00ff"), QByteArray("caf\xe9\xff\0", 6) + QByteArray(58, 'x')},
        {"stops before a character above 255", QStringLiteral(u"ab\u20accd"),
         QByteArray("ab\0", 3) + QByteArray(61, 'x')},
        {"character above 255 first", QStringLiteral(u"\u20acabc"), QByteArray(1, '\0') + QByteArray(63, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char field[kWiFiTextSize];
        // The filler shows that one zero byte ends a short text and the rest of the field stays
        // untouched.
        std::memset(field, 'x', sizeof field);
        SetWiFiText(field, c.text);
        EXPECT_EQ(QByteArray(field, sizeof field), c.field);
    }
}

TEST(WiFiText, FieldsReadUpToTheirFirstZeroByte)
{
    char field[kWiFiTextSize];
    std::memset(field, 'z', sizeof field);
    // Without a zero byte in the field, reading must stop at its 64th byte.
    EXPECT_EQ(GetWiFiText(field), QString(64, QLatin1Char('z')));
    std::memcpy(field, "ab\xe9\0rest", 8);
    EXPECT_EQ(GetWiFiText(field), QStringLiteral(u"ab\u00e9"));
    field[0] = '\0';
    EXPECT_TRUE(GetWiFiText(field).isEmpty());
}

TEST(WiFiText, EightBitTextStopsBeforeTheFirstWideCharacter)
{
    EXPECT_EQ(ToEightBitText(QStringLiteral("12345678")), QByteArray("12345678"));
    // The literal is split so that the hex escape does not take in the digits 3 and 4.
    EXPECT_EQ(ToEightBitText(QStringLiteral(u"12\u00e934")), QByteArray("12\xe9" "34"));
    // The digits behind the wide character go too, rather than closing the gap as "1234".
    EXPECT_EQ(ToEightBitText(QStringLiteral(u"12\u4e0034")), QByteArray("12"));
}
