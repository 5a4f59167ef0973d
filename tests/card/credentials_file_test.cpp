/*
 * Checks the reader and writer of pass.ini, whose first line holds the serial and whose second
 * holds the password. Neither function takes a path: they work on the card that a TempCard or
 * MountedCard has set up, so that object must exist before the call. The reader changes a field
 * only if its line begins with the right key, which is why the tests fill both fields beforehand.
 * The writer returns 0 on success and leaves the old file in place when it fails.
 */
#include "card/credentials_file.h"

#include "mounted_card.h"
#include "temp_card.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct ReadCase {
    const char* label;
    QByteArray file;
    // kOldSerial or kOldPassword as the expected value means that the reader must leave the field
    // alone.
    QString serial;
    QString password;
};

// Not empty, so that a field left alone can be told from one set to an empty value.
const QString kOldSerial = QStringLiteral("OLDSERIAL");
const QString kOldPassword = QStringLiteral("oldpass");

} // namespace

TEST(CredentialsFile, ReadsEachLineByItsRules)
{
    // Serials are cut to 9 bytes and passwords to 19, and a UTF-8 character split by the cut is
    // dropped whole: 17 letters and a 3-byte euro sign make 20 bytes, so 17 letters remain. Files
    // with zero bytes give their length (28 and 19), because a QByteArray made from a bare literal
    // would end at the first zero.
    const ReadCase cases[] = {
        {"CR CR LF endings", "serial=123456789\r\r\npass=abc\r\r\n", "123456789", "abc"},
        {"CR LF endings", "serial=123456789\r\npass=abc\r\n", "123456789", "abc"},
        {"LF endings", "serial=123456789\npass=abc\n", "123456789", "abc"},
        {"short values, CR CR LF", "serial=1234\r\r\npass=ab\r\r\n", "1234", "ab"},
        {"no final line end", "serial=1234\npass=ab", "1234", "ab"},
        {"12-byte serial cut to 9", "serial=ABCDEFGHIJKL\r\npass=x\r\n", "ABCDEFGHI", "x"},
        {"only a pass line", "pass=secret\r\n", kOldSerial, kOldPassword},
        {"empty serial value", "serial=\r\npass=pw\r\n", "", "pw"},
        {"empty password value", "serial=1\r\npass=\r\n", "1", ""},
        {"serial line only", "serial=77\r\n", "77", kOldPassword},
        {"first line not a serial line", "user=12\r\npass=pw\r\n", kOldSerial, "pw"},
        {"second line not a pass line", "serial=12\r\npassword=pw\r\n", "12", kOldPassword},
        {"password over 19 bytes cut", "serial=1\r\npass=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", "1",
         "ABCDEFGHIJKLMNOPQRS"},
        {"password of 19 bytes with CR CR LF", "serial=1\r\r\npass=ABCDEFGHIJKLMNOPQRS\r\r\n", "1",
         "ABCDEFGHIJKLMNOPQRS"},
        {"line over 99 bytes stays one line",
         "serial=" + QByteArray(120, 'A') + "\r\npass=pw\r\n", "AAAAAAAAA", "pw"},
        {"UTF-8 values", "serial=S\xc3\xa9rie\r\npass=p\xc3\xa4ss\r\n", QStringLiteral(u"Série"),
         QStringLiteral(u"päss")},
        {"serial cut before a split character", "serial=12345678\xc3\xa9\r\npass=x\r\n", "12345678", "x"},
        {"password cut before a split character",
         "serial=1\r\npass=ABCDEFGHIJKLMNOPQ\xe2\x82\xac\r\n", "1", "ABCDEFGHIJKLMNOPQ"},
        {"empty file", "", kOldSerial, kOldPassword},
        {"values end at a zero byte", QByteArray("serial=12\0\0\0\0\0\0\0\r\npass=p\0w\r\n", 28), "12", "p"},
        {"serial of zero bytes only", QByteArray("serial=\0\0\0\0\0\0\0\0\0\0\0\0", 19), "", kOldPassword},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempCard card;
        ASSERT_TRUE(card.Write("pass.ini", c.file));
        QString serial = kOldSerial;
        QString password = kOldPassword;
        ReadCredentialsFile(serial, password);
        EXPECT_EQ(serial, c.serial);
        EXPECT_EQ(password, c.password);
    }
}

TEST(CredentialsFile, MissingFileLeavesBothFields)
{
    TempCard card;
    QString serial = kOldSerial;
    QString password = kOldPassword;
    ReadCredentialsFile(serial, password);
    EXPECT_EQ(serial, kOldSerial);
    EXPECT_EQ(password, kOldPassword);
}

TEST(CredentialsFile, WritesExactBytesAndReadsThemBack)
{
    TempCard card;
    // At 48 bytes this is longer than the 37 bytes written next, so a tail left from the old file
    // would show.
    ASSERT_TRUE(card.Write("pass.ini", "serial=an older and much longer line\r\npass=old\r\n"));

    EXPECT_EQ(WriteCredentialsFile(QStringLiteral("12345678"), QStringLiteral(u"pässwört€")), 0);
    EXPECT_EQ(card.Read("pass.ini"),
              QByteArray("serial=12345678\r\npass=p\xc3\xa4ssw\xc3\xb6rt\xe2\x82\xac\r\n"));
    EXPECT_FALSE(card.Exists("pass.ini.qtrtmp"));

    QString serial;
    QString password;
    ReadCredentialsFile(serial, password);
    // Both values come back whole because they keep within the reader's limits, with 8 of 9 and 13
    // of 19 bytes.
    EXPECT_EQ(serial, QStringLiteral("12345678"));
    EXPECT_EQ(password, QStringLiteral(u"pässwört€"));
}

TEST(CredentialsFile, WriterCutsValuesSoEachLineFitsIn99Bytes)
{
    TempCard card;
    // Each of these characters takes two bytes in UTF-8, so the cut has to count bytes, not
    // characters.
    const QString longSerial(60, QChar(0xE9));
    const QString longPassword(200, QLatin1Char('p'));
    ASSERT_EQ(WriteCredentialsFile(longSerial, longPassword), 0);

    const QList<QByteArray> lines = card.Read("pass.ini").split('\n');
    // The text after the last line feed counts as a third, empty part.
    ASSERT_EQ(lines.size(), 3);
    // The 99 bytes include CR LF: 7 for the key, 45 * 2 = 90 for the value and 2 for the line end.
    EXPECT_EQ(lines[0], "serial=" + QString(45, QChar(0xE9)).toUtf8() + "\r");
    // Here the shorter key leaves more room: 5 + 92 + 2 = 99.
    EXPECT_EQ(lines[1], "pass=" + QByteArray(92, 'p') + "\r");
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST(CredentialsFile, WriteFailureLeavesTheOldFile)
{
    MountedCard card;
    ASSERT_TRUE(card.IsMounted());
    const QByteArray old("serial=111\r\npass=old\r\n");
    ASSERT_TRUE(card.Write("pass.ini", old));
    ASSERT_TRUE(card.MakeReadOnly());

    EXPECT_NE(WriteCredentialsFile(QStringLiteral("222"), QStringLiteral("new")), 0);
    EXPECT_EQ(card.Read("pass.ini"), old);
}

// Only the head of pass.ini is read: behind a first line of 100 MB the second
// line is never reached, and the serial is taken all the same.
TEST(CredentialsFile, HugeFileIsReadOnlyAsFarAsItsLinesCanReach)
{
    TempCard card;
    ASSERT_TRUE(card.Write("pass.ini", "serial=123456789"));
    {
        QFile file(card.Path("pass.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Sparse: the size costs the test no time and no room.
        ASSERT_TRUE(file.resize(100 * 1024 * 1024));
        // The second line goes behind the 100 MB, where only a reader that takes in the whole file
        // would find it.
        ASSERT_TRUE(file.seek(file.size()));
        const QByteArray secondLine = "\r\npass=reached\r\n";
        ASSERT_EQ(file.write(secondLine), secondLine.size());
    }
    QString serial;
    // Would become "reached" if the reader got as far as the second line.
    QString password = QStringLiteral("unchanged");
    ReadCredentialsFile(serial, password);
    EXPECT_EQ(serial, "123456789");
    EXPECT_EQ(password, "unchanged");
}
