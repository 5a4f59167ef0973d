/*
 * Checks ParseWinHttpSettingsProxy against byte values built in memory, so no Windows settings are
 * needed. SettingsValue writes a 16-byte header and appends the string bytes; its short form fills
 * in the matching length, its long form lets a case state a wrong one. The table pairs these
 * values with the expected proxy, and the single test runs once per row.
 */
#include "net/winhttp_settings.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

constexpr quint32 kNative = 24;
constexpr quint32 kWow64 = 40;
constexpr quint32 kProxySet = 2;

// The value's header (structure value, second word, flags, proxy length)
// followed by the given string bytes.
QByteArray SettingsValue(quint32 structure, quint32 second, quint32 flags, quint32 length, const QByteArray& bytes)
{
    // Four little-endian 32-bit words at offsets 0, 4, 8 and 12. They are written byte by byte in
    // order, so the value is the same on any host.
    QByteArray value(16, '\0');
    qToLittleEndian<quint32>(structure, value.data());
    qToLittleEndian<quint32>(second, value.data() + 4);
    qToLittleEndian<quint32>(flags, value.data() + 8);
    qToLittleEndian<quint32>(length, value.data() + 12);
    return value + bytes;
}

QByteArray SettingsValue(quint32 structure, quint32 flags, const QByteArray& proxy)
{
    return SettingsValue(structure, 0, flags, static_cast<quint32>(proxy.size()), proxy);
}

// The wow64 flag is handed to the parser, which accepts structure value 24 without it and 40 with
// it, but not the other way round.
struct SettingsCase {
    const char* name;
    QByteArray value;
    bool wow64;
    QString proxy; // empty: the value yields no proxy
};

void PrintTo(const SettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

class WinHttpSettingsParse : public ::testing::TestWithParam<SettingsCase> {};

const QByteArray kProxy = "proxy.example:8080";
// These two lie on either side of the length limit: 1023 bytes are accepted, 1024 refused. They
// must stay above the table, since objects in one source file are initialised in order of
// definition.
const QByteArray k1023 = QByteArray(1023, 'p');
const QByteArray k1024 = QByteArray(1024, 'p');

// Some rows turn on a single number. 0xFFFFFFF8 plus the 16 header bytes wraps to 8 in 32 bits, so
// a wrapped sum would seem to fit. The 18-byte proxy makes a 34-byte value, and a stated length of
// 19 would need 35. "abc" alone gives 19 bytes and is refused, while one more byte makes 20 and
// yields "abc".
const SettingsCase kCases[] = {
    {"NativeStructure24", SettingsValue(kNative, kProxySet, kProxy), false, "proxy.example:8080"},
    {"Wow64Structure40", SettingsValue(kWow64, kProxySet, kProxy), true, "proxy.example:8080"},
    {"Structure24RefusedUnderWow64", SettingsValue(kNative, kProxySet, kProxy), true, ""},
    {"Structure40RefusedNatively", SettingsValue(kWow64, kProxySet, kProxy), false, ""},
    {"FlagBitMissing", SettingsValue(kNative, 0xFFFFFFFD, kProxy), false, ""},
    {"OtherFlagBitsIgnored", SettingsValue(kNative, 0xFFFFFFFF, kProxy), false, "proxy.example:8080"},
    {"SecondWordNonZero", SettingsValue(kNative, 1, kProxySet, kProxy.size(), kProxy), false, ""},
    {"Length1023Accepted", SettingsValue(kNative, kProxySet, k1023), false, QString(1023, QLatin1Char('p'))},
    {"Length1024Refused", SettingsValue(kNative, kProxySet, k1024), false, ""},
    {"LengthNearWordLimitRefused", SettingsValue(kNative, 0, kProxySet, 0xFFFFFFF8, kProxy), false, ""},
    {"StringRunsPastTheEnd", SettingsValue(kNative, 0, kProxySet, kProxy.size() + 1, kProxy), false, ""},
    {"TrailingBytesIgnored", SettingsValue(kNative, 0, kProxySet, 5, "proxyTAIL"), false, "proxy"},
    {"Value19BytesRefused", SettingsValue(kNative, kProxySet, "abc"), false, ""},
    {"Value20BytesAccepted", SettingsValue(kNative, 0, kProxySet, 3, "abc!"), false, "abc"},
    {"EmptyProxyIsNone", SettingsValue(kNative, 0, kProxySet, 0, "padding"), false, ""},
    {"ZeroByteEndsTheString", SettingsValue(kNative, kProxySet, QByteArray("host:1\0junk", 11)), false, "host:1"},
    {"LeadingZeroByteIsNone", SettingsValue(kNative, kProxySet, QByteArray("\0host:1", 7)), false, ""},
    {"HighBytesWidenedOneToOne", SettingsValue(kNative, kProxySet, "h\xE9\x80\xFF"), false,
     QStringLiteral("h") + QChar(0xE9) + QChar(0x80) + QChar(0xFF)},
};

} // namespace

TEST_P(WinHttpSettingsParse, YieldsTheProxyOnlyWhenEveryCheckPasses)
{
    const SettingsCase& c = GetParam();
    const QString untouched = QStringLiteral("untouched");
    QString proxy = untouched;
    const bool found = ParseWinHttpSettingsProxy(c.value, c.wow64, proxy);
    EXPECT_EQ(found, !c.proxy.isEmpty());
    // A refused value must leave the caller's string as it was, not clear it.
    EXPECT_EQ(proxy, found ? c.proxy : untouched);
}

INSTANTIATE_TEST_SUITE_P(Values, WinHttpSettingsParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });
