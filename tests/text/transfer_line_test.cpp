/*
 * Checks how wide a text is on a terminal and how the progress line is worded and shortened to a
 * given width. The fitting tests pass the column count in as the measure, so they rest on the
 * width cases that come first.
 */
#include "text/display_columns.h"
#include "text/transfer_line.h"
#include "text/ui_language.h"

#include <gtest/gtest.h>

namespace {

struct ColumnsCase {
    const char16_t* text;
    int columns;
};

class Columns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(Columns, CountWideCharactersTwiceAndMarksNotAtAll)
{
    EXPECT_EQ(DisplayColumns(QString::fromUtf16(GetParam().text)), GetParam().columns);
}

// "残り 0:17" is two wide characters and five narrow ones, 2 * 2 + 5 = 9. Half-width katakana take
// one column each, their sound marks included. The combining accent adds nothing to the "e", and
// the character outside the 16-bit range counts as one wide character though it is two UTF-16
// units.
INSTANTIATE_TEST_SUITE_P(Texts, Columns,
                         ::testing::Values(ColumnsCase{u"", 0}, ColumnsCase{u"sys\\firmware.bin", 16},
                                           ColumnsCase{u"残り 0:17", 9}, ColumnsCase{u"ｱｯﾌﾟﾃﾞｰﾄ", 8},
                                           ColumnsCase{u"e\u0301", 1}, ColumnsCase{u"\U0002000B", 2},
                                           ColumnsCase{u"—", 1}));

TransferFigures Firmware()
{
    // The figures agree with each other: 746165453 bytes are left, which at 43725619 a second take
    // 17 seconds. In units of 1024 they read 312.4 MB, 1.0 GB and 41.7 MB/s.
    return {QStringLiteral("sys\\firmware.bin"), 327576371, 1073741824, 43725619.0, 17, false};
}

// The measure handed to FittedTransferLine. From here on the plain name means this function and
// hides the fixture class above.
int Columns(const QString& text)
{
    return DisplayColumns(text);
}

class TransferLine : public ::testing::Test {
protected:
    void TearDown() override { SetUiLanguageIdForTesting(0x0409); }
};

TEST_F(TransferLine, TellsNameBytesRateAndTimeLeft)
{
    EXPECT_EQ(TransferLineText(Firmware()), "sys\\firmware.bin — 312.4 MB of 1.0 GB, 41.7 MB/s, 0:17 left");
    TransferFigures checking = Firmware();
    checking.checking = true;
    EXPECT_EQ(TransferLineText(checking), "Checking sys\\firmware.bin — 312.4 MB of 1.0 GB, 41.7 MB/s, 0:17 left");
    TransferFigures starting = Firmware();
    // A rate of 0 means not measured yet: the time left is dropped too, although secondsLeft still
    // holds 17.
    starting.bytesPerSecond = 0;
    EXPECT_EQ(TransferLineText(starting), "sys\\firmware.bin — 312.4 MB of 1.0 GB");
    SetUiLanguageIdForTesting(0x0411);
    EXPECT_EQ(TransferLineText(Firmware()), QStringLiteral("sys\\firmware.bin — 312.4 MB / 1.0 GB、41.7 MB/s、残り 0:17"));
}

TEST_F(TransferLine, IsCutFromTheMiddleOfTheNameToFit)
{
    const QString whole = TransferLineText(Firmware());
    EXPECT_EQ(FittedTransferLine(Firmware(), Columns(whole), Columns), whole);
    // The 16 columns of the name must become 12: five from its start, three dots and the four of
    // ".bin".
    EXPECT_EQ(FittedTransferLine(Firmware(), Columns(whole) - 4, Columns),
              "sys\\f....bin — 312.4 MB of 1.0 GB, 41.7 MB/s, 0:17 left");
    // Too narrow even for the figures: the end goes.
    const QString narrow = FittedTransferLine(Firmware(), 20, Columns);
    EXPECT_EQ(Columns(narrow), 20);
    EXPECT_TRUE(narrow.startsWith("... — 312.4 MB")) << narrow.toStdString();
}

TEST_F(TransferLine, JapaneseNamesCountTwoColumnsEach)
{
    SetUiLanguageIdForTesting(0x0411);
    TransferFigures japanese = Firmware();
    japanese.name = QStringLiteral("地図\\東京都の詳細な道路データ.bin");
    // The whole line takes 75 columns, 42 of them after the name, so each of these widths shortens
    // the name and leaves the figures whole.
    for (int room : {70, 60, 50}) {
        const QString line = FittedTransferLine(japanese, room, Columns);
        EXPECT_LE(Columns(line), room) << line.toStdString();
        // A two-column character can't be halved, so one column may stay unused.
        EXPECT_GE(Columns(line), room - 1) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("残り 0:17"))) << line.toStdString();
    }
}

} // namespace
