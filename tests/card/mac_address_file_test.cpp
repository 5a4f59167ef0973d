/*
 * Checks that ReadMacAddress returns the first line of wifi/mac.txt as text of at most 19
 * characters, its line feed included, or nothing if the file is missing or empty.
 */
#include "card/mac_address_file.h"

#include "temp_card.h"

#include <gtest/gtest.h>

TEST(MacAddressFile, ReadsTheFirstLineAsTextModeSeesIt)
{
    // CR LF counts as one line feed before the cut: 18 digits and the line end make 19 characters,
    // while 19 digits leave no room for it. A CR without a line feed right behind it stays.
    const struct {
        const char* label;
        QByteArray file;
        // Keeps an empty file (no value) apart from an empty line (a lone line feed).
        std::optional<QString> text;
    } cases[] = {
        {"CR LF line keeps its LF", "AA:BB:CC:DD:EE:FF\r\n", QStringLiteral("AA:BB:CC:DD:EE:FF\n")},
        {"LF line keeps its LF", "AA-BB-CC-DD-EE-FF\n", QStringLiteral("AA-BB-CC-DD-EE-FF\n")},
        {"no line end", "001122334455", QStringLiteral("001122334455")},
        {"only the first line", "A\nB\n", QStringLiteral("A\n")},
        {"line end at the 19th byte", "123456789012345678\r\n", QStringLiteral("123456789012345678\n")},
        {"line end beyond 19 bytes", "1234567890123456789\r\n", QStringLiteral("1234567890123456789")},
        {"long line cut to 19 bytes", "AA:BB:CC:DD:EE:FF:00:11", QStringLiteral("AA:BB:CC:DD:EE:FF:0")},
        {"lone CR stays", "AB\rCD\n", QStringLiteral("AB\rCD\n")},
        {"CR CR LF", "AB\r\r\n", QStringLiteral("AB\r\n")},
        {"one character per byte", "\xe9\xff\n", QStringLiteral(u"\u00e9\u00ff\n")},
        {"empty line", "\n", QStringLiteral("\n")},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempCard card;
        ASSERT_TRUE(card.Write("wifi/mac.txt", c.file));
        EXPECT_EQ(ReadMacAddress(), c.text);
    }
}

TEST(MacAddressFile, MissingFileGivesNothing)
{
    TempCard card;
    EXPECT_EQ(ReadMacAddress(), std::nullopt);
}
