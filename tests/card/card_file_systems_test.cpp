#include "temp_card.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// What each file system that the card tests run on does with what the
// updater relies on, so that a test failing on one of them can be told
// from a driver that changed.
namespace {

struct Facts {
    CardFormat format;
    bool reportsItsSize;     // statvfs gives blocks and free blocks
    int chmodError;          // what chmod fails with; 0 when it succeeds
    bool keepsModes;         // a mode set is the mode read
    bool foldsCase;          // "A.TXT" opens "a.txt"
    bool sameInodeForBoth;   // "a.txt" and "A.TXT" show one inode number
    int fullCardError;       // what a write fails with on a full card
};

const Facts kFacts[] = {
    {CardFormat::Folder, true, 0, true, false, false, ENOSPC},
    {CardFormat::Fat32, false, ENOSYS, false, true, false, EPERM},
    {CardFormat::ExFat, true, 0, false, true, false, ENOSPC},
};

void PrintTo(const Facts& facts, std::ostream* out)
{
    *out << CardFormatName(facts.format);
}

std::string Named(const ::testing::TestParamInfo<Facts>& info)
{
    return CardFormatName(info.param.format);
}

QByteArray Native(const CardFolder& card, const char* relative)
{
    return QFile::encodeName(card.Path(QString::fromLatin1(relative)));
}

class CardFileSystem : public ::testing::TestWithParam<Facts> {
protected:
    void SetUp() override { ASSERT_TRUE(m_card.IsReady()) << m_card.Error().toStdString(); }

    TempCard m_card{GetParam().format};
};

INSTANTIATE_TEST_SUITE_P(Formats, CardFileSystem, ::testing::ValuesIn(kFacts), Named);

} // namespace

TEST_P(CardFileSystem, ReportsItsSizeOrNothing)
{
    struct statvfs card {};
    ASSERT_EQ(::statvfs(QFile::encodeName(m_card.Root()).constData(), &card), 0);
    EXPECT_EQ(card.f_blocks > 0, GetParam().reportsItsSize);
    EXPECT_EQ(card.f_bavail > 0, GetParam().reportsItsSize);
}

TEST_P(CardFileSystem, KeepsModesOrNot)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), "serial=QTR000001\r\n"));
    const QByteArray path = Native(m_card, "pass.ini");

    errno = 0;
    const int result = ::chmod(path.constData(), 0600);
    EXPECT_EQ(result == 0 ? 0 : errno, GetParam().chmodError);
    struct stat file {};
    ASSERT_EQ(::stat(path.constData(), &file), 0);
    EXPECT_EQ((file.st_mode & 0777) == 0600, GetParam().keepsModes) << std::oct << (file.st_mode & 0777);
}

TEST_P(CardFileSystem, ResolvesNamesAsItsRulesSay)
{
    const Facts& facts = GetParam();
    ASSERT_TRUE(m_card.Write(QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(m_card.Write(QStringLiteral("new_qtr5800.exe"), "program"));

    EXPECT_EQ(m_card.Read(QStringLiteral("A.TXT")), facts.foldsCase ? "alpha" : "");
    struct stat lower {};
    struct stat upper {};
    ASSERT_EQ(::stat(Native(m_card, "a.txt").constData(), &lower), 0);
    if (facts.foldsCase) {
        ASSERT_EQ(::stat(Native(m_card, "A.TXT").constData(), &upper), 0);
        EXPECT_EQ(lower.st_ino == upper.st_ino, facts.sameInodeForBoth);
    }
    // On every one of them: a trailing dot or space is a name of its own,
    // and no short name leads to a long one.
    for (const char* other : {"a.txt.", "a.txt ", "NEW_QT~1.EXE", "new_qt~1.exe"})
        EXPECT_FALSE(m_card.Exists(QString::fromLatin1(other))) << other;
    ASSERT_TRUE(m_card.Write(QStringLiteral("a.txt."), "with a dot"));
    EXPECT_EQ(m_card.Read(QStringLiteral("a.txt")), "alpha");
    EXPECT_EQ(m_card.Read(QStringLiteral("a.txt.")), "with a dot");
}

namespace {

class FullCardFileSystem : public ::testing::TestWithParam<Facts> {
protected:
    TempCard m_card{GetParam().format, CardMount::SmallestBytes(GetParam().format)};
};

INSTANTIATE_TEST_SUITE_P(Images, FullCardFileSystem, ::testing::ValuesIn(kFacts + 1, kFacts + 3), Named);

} // namespace

TEST_P(FullCardFileSystem, FailsTheWriteThatDoesNotFit)
{
    ASSERT_TRUE(m_card.IsReady()) << m_card.Error().toStdString();
    constexpr qint64 kLeft = 8 * 1024;
    ASSERT_TRUE(m_card.Mount().LeaveFree(kLeft));

    const int fd = ::open(Native(m_card, "a.bin").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray bytes(kLeft, 'a');
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), kLeft);
    errno = 0;
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), -1);
    EXPECT_EQ(errno, GetParam().fullCardError) << std::strerror(errno);
    ::close(fd);
}
