/*
 * Pins down how names are judged on a card whose file system ignores case. Tables of names go
 * through three questions: which spellings mean the same file, which names are refused, and which
 * could be the short 8.3 alias of a longer name.
 */
#include "card/fat_names.h"

#include <gtest/gtest.h>

// Names as FAT and exFAT compare them: trailing dots and spaces dropped, one
// unit folded to one, never to two.
TEST(FatNames, ComparedAsTheCardComparesThem)
{
    // A mixed run of dots and spaces goes as a whole, so "a. . ." becomes "A", while a leading
    // space stays. The ß is kept because its usual capital is two letters, SS.
    const struct {
        const char16_t* name;
        const char16_t* compared;
    } cases[] = {
        {u"qtr5800.exe.", u"QTR5800.EXE"},
        {u"QTR5800.EXE ", u"QTR5800.EXE"},
        {u"a. . .", u"A"},
        {u" lead.bin", u" LEAD.BIN"},
        {u"straße.bin", u"STRAßE.BIN"},
        {u"épée.dat", u"ÉPÉE.DAT"},
        {u"ｆｕｌｌ", u"ＦＵＬＬ"},
        {u"地図.bin", u"地図.BIN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatComparedName(QString::fromUtf16(c.name)), QString::fromUtf16(c.compared));
    // Trimming applies to each part of a path, not just to its end: "Maps." compares as "MAPS".
    EXPECT_EQ(FatComparedPath(u"Maps./a.bin "), FatComparedPath(u"MAPS/A.BIN"));
}

TEST(FatNames, RefusedNames)
{
    // A device name is refused with an extension too, even with a space before the dot.
    for (const char16_t* name : {u"", u"...", u"  ", u"CON", u"con.txt", u"Nul.", u"com1.bin", u"LPT9", u"aux .log",
                                 u"a<b", u"a>b", u"a:b", u"a\"b", u"a|b", u"a?b", u"a*b", u"a\tb"})
        EXPECT_TRUE(IsFatRefusedName(QString::fromUtf16(name))) << QString::fromUtf16(name).toStdString();
    // com0 and com10 are ordinary names, as is a device name that merely begins a longer word.
    for (const char16_t* name : {u"console.bin", u"com10.bin", u"com0", u"lpt.bin", u"a.b.c", u"地図", u"x~1.bin"})
        EXPECT_FALSE(IsFatRefusedName(QString::fromUtf16(name))) << QString::fromUtf16(name).toStdString();
}

TEST(FatNames, ShortAliasesOfLongNames)
{
    EXPECT_TRUE(CouldBeShortAliasOf(u"NEW_QT~1.EXE", u"new_qtr5800.exe"));
    EXPECT_TRUE(CouldBeShortAliasOf(u"new_q~12.exe", u"new_qtr5800.exe"));
    // Two letters, four hex digits of a hash, then ~1: the form Windows turns to when the plainer
    // aliases are taken.
    EXPECT_TRUE(CouldBeShortAliasOf(u"NE1F3A~1.EXE", u"new_qtr5800.exe"));
    // An alias keeps three letters of the extension, so "lock" is matched by "LOC".
    EXPECT_TRUE(CouldBeShortAliasOf(u"QTR580~1.LOC", u"qtr5800.lock"));
    EXPECT_FALSE(CouldBeShortAliasOf(u"NEW_QT~1.BIN", u"new_qtr5800.exe"));
    EXPECT_FALSE(CouldBeShortAliasOf(u"MAPS~1.EXE", u"new_qtr5800.exe"));
    EXPECT_FALSE(CouldBeShortAliasOf(u"NEW_QTR.EXE", u"new_qtr5800.exe"));
    EXPECT_FALSE(CouldBeShortAliasOf(u"NEW_QTR5~1X.EXE", u"new_qtr5800.exe"));
    // The long name's stem is unknown here, so the extension decides.
    EXPECT_TRUE(CouldBeShortAliasWithSuffix(u"RECEIV~1.QTR", u".qtrtmp"));
    EXPECT_FALSE(CouldBeShortAliasWithSuffix(u"RECEIV~1.BIN", u".qtrtmp"));
}
