/*
 * Checks which folder the program takes as its card when it is started from somewhere else. The
 * program lies in one temporary folder, while its working directory is a second one with files
 * that would be mistaken for a card's. Without --card the program's own folder has to be updated;
 * with it, the named folder. Each test takes a snapshot of a folder that must not change and
 * compares it after the run, and the upload names show whose logs were sent.
 */
#include "card_program.h"
#include "reference_server.h"

#include <gtest/gtest.h>

namespace {

constexpr char kSerial[] = "QTR000005";
constexpr char kPassword[] = "card-pass";
constexpr int kRunTimeoutMs = 60000;

std::vector<CatalogueFile> Software()
{
    // One plain and one versioned file are enough here; the firmware has 20003 bytes and lies in a
    // subfolder, so the folder has to be created on the right card.
    return {
        {QStringLiteral("readme.txt"), "Diagnostic software for the QTR5800.\r\n", false, {}},
        {QStringLiteral("sys/firmware.bin"), QByteArray(20000, '\x3C') + "end", true, "3.0.1"},
    };
}

// The reference server with the device and its software; the program runs
// in batch mode from a working directory that is not the card.
class CardLocationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.IsValid());
        ASSERT_TRUE(m_elsewhere.IsValid());
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, Software()));
        // What a launch from a menu or a terminal finds in its working
        // directory: another device's credentials and logs, and a file.
        ASSERT_TRUE(m_elsewhere.Write(QStringLiteral("pass.ini"), "serial=QTR000009\r\npass=other\r\n"));
        ASSERT_TRUE(m_elsewhere.Write(QStringLiteral("logs/home.log"), "not a device log\n"));
        ASSERT_TRUE(m_elsewhere.Write(QStringLiteral("notes.txt"), "the owner's notes\n"));
    }

    // Takes the base type, so the program's own folder can be passed as the card.
    void PrepareCard(const CardFolder& card) const
    {
        ASSERT_TRUE(card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        // Gives the run one log to send, so that an empty upload list cannot pass unnoticed.
        ASSERT_TRUE(card.Write(QStringLiteral("logs/device.log"), "engine start\n"));
    }

    void Run(const QStringList& arguments)
    {
        // The third argument makes m_elsewhere the working directory; without it, Start would use
        // the program's own folder and the two places could not be told apart.
        ASSERT_TRUE(m_program.Start(arguments, CardProgram::Environment(m_server.BaseUrl()), m_elsewhere.Root()));
        ASSERT_TRUE(m_program.WaitForExit(kRunTimeoutMs)) << "the program did not end by itself";
        ASSERT_TRUE(m_program.ExitedNormally());
        EXPECT_EQ(m_program.ExitCode(), 0);
    }

    void ExpectCardCurrent(const CardFolder& card) const
    {
        for (const CatalogueFile& file : Software())
            EXPECT_EQ(card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
        EXPECT_EQ(card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
        // The logs folder disappears from the card that was updated, which shows that its logs
        // were the ones taken.
        EXPECT_FALSE(card.Exists(QStringLiteral("logs")));
    }

    QStringList Uploads() const
    {
        QStringList names;
        for (const ServerRequest& request : m_server.Requests()) {
            for (const ServerRequest::Part& part : request.parts) {
                // Requests without such a part add nothing, so the result holds the uploaded log
                // names in order of arrival.
                if (part.name == QLatin1String("name"))
                    names << part.value;
            }
        }
        return names;
    }

    CardProgram m_program;
    CardFolder m_elsewhere;
    ReferenceServer m_server;
};

} // namespace

TEST_F(CardLocationRun, ProgramStartedByItsFullPathUpdatesItsOwnCard)
{
    PrepareCard(m_program);
    // Taken before the run and compared with names and contents afterwards, so a file added,
    // removed or changed in the working directory fails the test.
    const QMap<QString, QByteArray> elsewhere = m_elsewhere.Files();

    Run({QStringLiteral("/b")});

    ExpectCardCurrent(m_program);
    // If the working directory were read for logs, home.log would appear here.
    EXPECT_EQ(Uploads(), QStringList{QStringLiteral("device.log")});
    EXPECT_EQ(m_elsewhere.Files(), elsewhere);
}

TEST_F(CardLocationRun, CardOptionNamesTheCardRelativeToTheWorkingDirectory)
{
    // "--card b" names the folder b; "/b" alone asks for batch mode.
    const QString cardInElsewhere = QStringLiteral("b");
    // The card lies inside the working directory, at b, so the relative name given below leads to
    // it.
    ASSERT_TRUE(m_elsewhere.Write(cardInElsewhere + QStringLiteral("/pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
    ASSERT_TRUE(m_elsewhere.Write(cardInElsewhere + QStringLiteral("/logs/device.log"), "engine start\n"));
    // Includes the program file itself, which has to stay the same as well.
    const QMap<QString, QByteArray> program = m_program.Files();

    Run({QStringLiteral("--card"), cardInElsewhere, QStringLiteral("/b")});

    // ExpectCardCurrent works on a whole CardFolder, so the files are checked here under their
    // prefix, for example b/sys/firmware.bin.
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(m_elsewhere.Read(cardInElsewhere + QLatin1Char('/') + file.cardPath), file.bytes);
    EXPECT_EQ(m_elsewhere.Read(cardInElsewhere + QStringLiteral("/ver.dat")), ExpectedVerDat(Software()));
    EXPECT_EQ(Uploads(), QStringList{QStringLiteral("device.log")});
    // The working directory gains files under b, so a full snapshot could not match; its own
    // credentials and log are checked one by one instead.
    EXPECT_EQ(m_elsewhere.Read(QStringLiteral("pass.ini")), "serial=QTR000009\r\npass=other\r\n");
    EXPECT_EQ(m_elsewhere.Read(QStringLiteral("logs/home.log")), "not a device log\n");
    // The program's own folder is not the card when another is named.
    EXPECT_EQ(m_program.Files(), program);
}
