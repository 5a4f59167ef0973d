/*
 * Checks three steps of the update exchange without a network: building the body of the check,
 * judging the bytes that come back, and reading the records of a file list. Table rows pair raw
 * answers with the kind, URL and count that JudgeUpdateAnswer must report, and FileList builds the
 * list answers among them. The record tests then take one record from its list layout to a
 * FileEntry, on to the ver.dat layout and back, since the two layouts store the size in opposite
 * byte orders.
 */
#include "update/file_entry.h"
#include "update/update_check.h"

#include <gtest/gtest.h>

namespace {

// The announced count and the real number of records are separate arguments, so a list can
// contradict its own header. The header is four bytes: two leading bytes, then the count with its
// high byte first, so 3 becomes 00 03.
QByteArray FileList(quint16 count, int records)
{
    QByteArray answer("L\x07", 2);
    answer.append(char(count >> 8)).append(char(count & 0xFF));
    answer.append(QByteArray(records * kFileEntrySize, '\x01'));
    return answer;
}

struct JudgeCase {
    const char* label;
    QByteArray answer;
    UpdateAnswerKind kind;
    // The defaults are expectations too: an answer that names no updater must leave the URL empty,
    // and one that is no valid list must leave the count at 0.
    QByteArray url = {};
    int count = 0;
};

} // namespace

TEST(UpdateCheck, JudgesEveryKindOfAnswer)
{
    // Answers holding a zero byte need the explicit length, because a plain literal would end at
    // that byte. The rows of 29 and 30 bytes (4 + 25 and 4 + 26) sit on either side of the limit
    // between too short and wrong length.
    const JudgeCase cases[] = {
        {"empty", "", UpdateAnswerKind::TooShort},
        {"lone I", "I", UpdateAnswerKind::TooShort},
        {"lone U", "U", UpdateAnswerKind::TooShort},
        {"I and a byte", "I0", UpdateAnswerKind::CredentialsRejected},
        {"I and a zero byte", QByteArray("I\0", 2), UpdateAnswerKind::CredentialsRejected},
        {"pending", "P\n", UpdateAnswerKind::ConfirmationPending},
        {"unregistered", "U\n", UpdateAnswerKind::RegistrationRequired},
        {"newer updater", "Client Update: http://host/new.exe", UpdateAnswerKind::NewerUpdater,
         "http://host/new.exe"},
        {"newer updater, bare prefix", "Client Update: http://", UpdateAnswerKind::NewerUpdater, "http://"},
        {"https updater", "Client Update: https://host/new.exe", UpdateAnswerKind::MalformedUpdater},
        {"prefix cut short", "Client Update: http:/", UpdateAnswerKind::MalformedUpdater},
        {"C alone with a byte", "CX", UpdateAnswerKind::MalformedUpdater},
        {"list of one", FileList(1, 1), UpdateAnswerKind::FileList, {}, 1},
        {"list of three", FileList(3, 3), UpdateAnswerKind::FileList, {}, 3},
        {"count says two, one record", FileList(2, 1), UpdateAnswerKind::FileListWrongLength},
        {"four bytes, count zero", FileList(0, 0), UpdateAnswerKind::FileListTooShort},
        {"29 bytes", FileList(0, 0) + QByteArray(25, 'x'), UpdateAnswerKind::FileListTooShort},
        {"30 bytes, count zero", FileList(0, 0) + QByteArray(26, 'x'), UpdateAnswerKind::FileListWrongLength},
        {"count 65535, one record", FileList(65535, 1), UpdateAnswerKind::FileListWrongLength},
        {"html error page", "<html><body>500</body></html>", UpdateAnswerKind::Unrecognised},
        {"lower-case l", "l\n", UpdateAnswerKind::Unrecognised},
        {"two zero bytes", QByteArray("\0\0", 2), UpdateAnswerKind::Unrecognised},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy of exactly the answer's size, so nothing can be read past it.
        const QByteArray exact(c.answer.constData(), c.answer.size());
        const UpdateAnswer answer = JudgeUpdateAnswer(exact);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.updaterUrl, c.url);
        EXPECT_EQ(answer.entryCount, c.count);
    }
}

TEST(UpdateCheck, BodyCarriesOptionalFieldsUnescaped)
{
    EXPECT_EQ(BuildUpdateCheckBody("S", "P", {.notify = true}), "serial=S&pwd=P&notify=1&clientversion=306");
    EXPECT_EQ(BuildUpdateCheckBody("S", "P", {.batch = true}), "serial=S&pwd=P&batch=1&clientversion=306");
    EXPECT_EQ(BuildUpdateCheckBody("S", "P", {.notify = true, .batch = true}),
              "serial=S&pwd=P&notify=1&batch=1&clientversion=306");
    // Reserved characters go into the body as they are, so the & and = inside this serial look
    // just like field separators.
    EXPECT_EQ(BuildUpdateCheckBody("a&b=c", "p w%", {}), "serial=a&b=c&pwd=p w%&clientversion=306");
}

TEST(FileEntryRecord, SizeOrderDiffersBetweenListAndVerDat)
{
    QByteArray record(kFileEntrySize, '\0');
    record.replace(0, 9, "sys\\a.bin");
    // The list stores the size high byte first, so 00 00 01 00 is 256. Read in the other order it
    // would be 65536.
    record[248] = 0x00; record[249] = 0x00; record[250] = 0x01; record[251] = 0x00;
    record[267] = 1;
    record[268] = char(0xAB);

    const FileEntry entry = FileEntryFromList(record.constData());
    EXPECT_EQ(entry.size, 256u);
    EXPECT_EQ(FileEntryName(entry), "sys\\a.bin");
    EXPECT_EQ(FileEntryBaseName(entry), "a.bin");
    EXPECT_EQ(entry.versioned, 1);
    EXPECT_EQ(entry.digest[0], 0xAB);

    QByteArray verDat = FileEntryToVerDat(entry);
    ASSERT_EQ(verDat.size(), kFileEntrySize);
    EXPECT_EQ(verDat.mid(248, 4), QByteArray("\x00\x01\x00\x00", 4));
    // Apart from the four size bytes, now 00 01 00 00, the ver.dat record must match the list
    // record byte for byte.
    QByteArray expected = record;
    expected.replace(248, 4, QByteArray("\x00\x01\x00\x00", 4));
    EXPECT_EQ(verDat, expected);
    EXPECT_EQ(FileEntryFromVerDat(verDat.constData()).size, 256u);
}

TEST(FileEntryRecord, NameWithoutTerminatorStopsAtItsField)
{
    // With the same letter in the whole record, a read that ran past the name field would show up
    // as a longer name.
    QByteArray record(kFileEntrySize, 'n');
    const FileEntry entry = FileEntryFromList(record.constData());
    EXPECT_EQ(FileEntryName(entry), QByteArray(kFileEntryNameSize, 'n'));
    EXPECT_EQ(FileEntryBaseName(entry), QByteArray(kFileEntryNameSize, 'n'));
}
