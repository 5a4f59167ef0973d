#include "card_program.h"
#include "net/updater_platform.h"
#include "reference_server.h"
#include "terminal_session.h"
#include "virtual_display.h"
#include "wait_until.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr char kSerial[] = "QTR000002";
constexpr char kPassword[] = "n3wer";
constexpr char kNewUpdater[] = "qtr5800-307.exe";
// Applies to one wait at a time, so a test with several waits can take longer than this minute in
// all.
constexpr int kRunTimeoutMs = 60000;

// A file that can't be opened reads as empty bytes, the same as an empty file, so a caller that
// needs content has to check for it.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString UpdaterUrlPath()
{
    return ReferenceServer::UpdaterPath(QLatin1String(kNewUpdater));
}

bool Heard(const ReferenceServer& server, const QString& path)
{
    for (const ServerRequest& request : server.Requests()) {
        if (request.path == path)
            return true;
    }
    return false;
}

// Keeps repeated bodies and the order of the server's record, so a test can compare the exact
// sequence of checks or just their number.
std::vector<QByteArray> UpdateChecks(const ReferenceServer& server)
{
    std::vector<QByteArray> bodies;
    for (const ServerRequest& request : server.Requests()) {
        if (request.path == QLatin1String("/script/update.php"))
            bodies.push_back(request.body);
    }
    return bodies;
}

// Serves both as what the server publishes and as what the card is compared with afterwards, so it
// must give the same entries on every call.
std::vector<CatalogueFile> Software()
{
    return {
        {QStringLiteral("app/diag.bin"), QByteArray(20000, '\x33'), true, "5.0"},
        {QStringLiteral("readme.txt"), "Updated by the new updater.\r\n", false, {}},
    };
}

// A card with the updater, a server that offers a newer one (a copy of the
// built program) signed by a key of the test's, and the trusted key that
// the program is started with.
class SelfReplacementRun : public ::testing::Test {
protected:
    explicit SelfReplacementRun(CardFormat format = CardFormat::Folder)
        : m_card(format)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsValid()) << m_card.MountError().toStdString();
        ASSERT_TRUE(m_keys.isValid());
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, Software()));
        ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        ASSERT_TRUE(MakeKeyPair(QStringLiteral("trusted")));
        const QList<QByteArray> publicKey = Read(Key(QStringLiteral("trusted.pub"))).split('\n');
        ASSERT_GE(publicKey.size(), 2);
        m_environment = CardProgram::Environment(m_server.BaseUrl());
        m_environment.insert(QStringLiteral("QTR5800_UPDATE_PUBKEY"), QString::fromLatin1(publicKey[1]));
        m_newUpdater = Key(QLatin1String(kNewUpdater));
        // The built program with bytes after its end, which it never reads:
        // a release that differs from the program on the card.
        QFile newUpdater(m_newUpdater);
        ASSERT_TRUE(newUpdater.open(QIODevice::WriteOnly));
        ASSERT_TRUE(newUpdater.write(Read(QStringLiteral(QTR5800_PROGRAM)) + "release 307\n") > 0);
    }

    QString Key(const QString& name) const { return m_keys.filePath(name); }

    // The -W option makes a key without a password, so neither this step nor the later signing
    // stops at a prompt. The name "trusted" gives trusted.pub and trusted.key in the keys folder.
    bool MakeKeyPair(const QString& name) const
    {
        return RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), Key(name + ".pub"),
                            QStringLiteral("-s"), Key(name + ".key")});
    }

    // Signs the newer updater with a key pair's secret key and offers it from
    // a server whose operator took that key for the devices' one.
    bool OfferNewUpdaterSignedBy(const QString& keyName)
    {
        m_server.SetDevicesPublicKey(Read(Key(keyName + ".pub")));
        return RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), Key(keyName + ".key"), QStringLiteral("-m"),
                            m_newUpdater})
               && m_server.OfferUpdater(QStringLiteral("307"), m_newUpdater);
    }

    CardProgram m_card;
    QTemporaryDir m_keys;
    ReferenceServer m_server;
    QProcessEnvironment m_environment;
    QString m_newUpdater;
};

TEST_F(SelfReplacementRun, NewUpdaterTakesOverAndUpdatesTheCard)
{
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("trusted")));
    ASSERT_TRUE(m_card.Start({QStringLiteral("/b")}, m_environment));

    // Once the old program is fetching the new one, the offer ends, so that
    // the new program's own check gets the file list.
    ASSERT_TRUE(WaitUntil([&] { return Heard(m_server, UpdaterUrlPath()); }, kRunTimeoutMs));
    ASSERT_TRUE(m_server.WithdrawUpdater());
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the old program did not end";
    EXPECT_EQ(m_card.ExitCode(), 0);

    // The new program ends its run with the success box, which waits for
    // the owner; its work is done once the card holds ver.dat.
    ASSERT_TRUE(WaitUntil([&] { return m_card.Read(QStringLiteral("ver.dat")) == ExpectedVerDat(Software()); },
                          kRunTimeoutMs));
    const std::vector<qint64> running = m_card.CardProgramsRunning();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(running[0], m_card.Pid());
    for (qint64 pid : running)
        m_card.EndProcess(pid);
    EXPECT_TRUE(m_card.NothingLeftInCard());

    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(m_newUpdater));
    EXPECT_NE(Read(m_newUpdater), Read(QStringLiteral(QTR5800_PROGRAM)));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe")));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("old_qtr5800.exe")));
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
    EXPECT_EQ(m_card.Read(QStringLiteral("pass.ini")), CredentialsFileBytes(kSerial, kPassword));
    const QByteArray credentials = QByteArray("serial=") + kSerial + "&pwd=[hidden]&notify=1";
    EXPECT_EQ(UpdateChecks(m_server),
              std::vector<QByteArray>({credentials + "&batch=1&clientversion=306", credentials + "&clientversion=306"}));
}

TEST_F(SelfReplacementRun, UpdaterSignedByAnotherKeyIsNeverStarted)
{
    ASSERT_TRUE(MakeKeyPair(QStringLiteral("other")));
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("other")));
    VirtualDisplay display;
    ASSERT_TRUE(display.Start());
    // Set before the start so that the failure messages below can show what the program wrote to
    // its error output.
    m_card.KeepOutput();
    ASSERT_TRUE(m_card.Start({QStringLiteral("/b")}, display.Show(m_environment)));

    // The run ends with a warning box over the main window.
    QStringList windows;
    // Two windows are the main window and the warning box. The list is kept outside the lambda so
    // that a timeout can report the last one seen.
    ASSERT_TRUE(WaitUntil([&] {
        windows = display.VisibleWindows(m_card.Pid());
        return windows.size() == 2;
    }, kRunTimeoutMs, 50)) << "windows: " << windows.join(QLatin1Char(' ')).toStdString()
                           << ", programs on the card: " << m_card.ProcessesInCard().size()
                           << ", its errors: " << m_card.StandardError().toStdString();
    // Checked while the box is still open, when a wrongly started replacement would show up as a
    // second process.
    EXPECT_EQ(m_card.ProcessesInCard(), std::vector<qint64>({m_card.Pid()}));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe")));
    ASSERT_TRUE(display.Answer(m_card.Pid(), windows.last(), kRunTimeoutMs));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the program did not end after the box";
    EXPECT_EQ(m_card.ExitCode(), 0) << m_card.StandardError().toStdString();

    EXPECT_TRUE(m_card.NothingLeftInCard());
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe")));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe.qtrtmp")));
    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(QStringLiteral(QTR5800_PROGRAM)));
    // One check means that the run stopped at the refusal and did not go back to the server for
    // the file list.
    EXPECT_EQ(UpdateChecks(m_server).size(), 1u);
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
}

// The run that replaces the program on the card, on every kind of card.
class SelfReplacementRunOnCard : public SelfReplacementRun, public ::testing::WithParamInterface<CardFormat> {
protected:
    SelfReplacementRunOnCard()
        : SelfReplacementRun(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(Cards, SelfReplacementRunOnCard, ::testing::ValuesIn(kCardFormats),
                         [](const auto& info) { return std::string(CardFormatName(info.param)); });

// Without a window the new updater replaces the old process in place: the
// run goes on under the same process id and ends with the code of the whole
// run, and both checks say that nobody watches.
TEST_P(SelfReplacementRunOnCard, CommandLineRunContinuesInTheNewUpdater)
{
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("trusted")));
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_card.KeepOutput();
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli")}, environment));

    ASSERT_TRUE(WaitUntil([&] { return Heard(m_server, UpdaterUrlPath()); }, kRunTimeoutMs));
    ASSERT_TRUE(m_server.WithdrawUpdater());
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the run did not end";
    EXPECT_TRUE(m_card.ExitedNormally());
    EXPECT_EQ(m_card.ExitCode(), 0) << m_card.StandardError().toStdString();
    EXPECT_TRUE(m_card.NothingLeftInCard());

    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(m_newUpdater));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe")));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("old_qtr5800.exe")));
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
    EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
    const QByteArray check = QByteArray("serial=") + kSerial + "&pwd=[hidden]&notify=1&batch=1&clientversion=306";
    EXPECT_EQ(UpdateChecks(m_server), std::vector<QByteArray>({check, check}));
}

// An updater published for another platform is never offered to this one:
// the run goes on with the software, and the program stays as it was.
TEST_F(SelfReplacementRun, UpdaterOfAnotherPlatformIsNotOffered)
{
    m_server.SetDevicesPublicKey(Read(Key(QStringLiteral("trusted.pub"))));
    ASSERT_TRUE(RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), Key(QStringLiteral("trusted.key")),
                             QStringLiteral("-m"), m_newUpdater}));
    const QString otherPlatform = UpdaterPlatform().startsWith("windows") ? QStringLiteral("linux-x86_64")
                                                                          : QStringLiteral("windows-x86_64");
    ASSERT_TRUE(m_server.Admin({QStringLiteral("client-update"), QStringLiteral("307"), m_newUpdater,
                                QStringLiteral("--platform"), otherPlatform}));
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_card.KeepOutput();
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli")}, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the run did not end";
    EXPECT_EQ(m_card.ExitCode(), 0) << m_card.StandardError().toStdString();
    EXPECT_FALSE(Heard(m_server, UpdaterUrlPath()));
    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(QStringLiteral(QTR5800_PROGRAM)));
    EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
}

// A new updater that the server still takes for an old one is not fetched
// a second time: the run stops instead of restarting for ever.
TEST_F(SelfReplacementRun, SelfReplacementHappensOncePerRun)
{
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("trusted")));
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_card.KeepOutput();
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli")}, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the run did not end";
    EXPECT_TRUE(m_card.ExitedNormally());
    EXPECT_EQ(m_card.ExitCode(), 7);
    EXPECT_TRUE(m_card.NothingLeftInCard());
    EXPECT_TRUE(m_card.StandardError().contains("did not start as a newer version")) << m_card.StandardError().toStdString();
    EXPECT_EQ(UpdateChecks(m_server).size(), 2u);
    int downloads = 0;
    for (const ServerRequest& request : m_server.Requests())
        downloads += request.path == UpdaterUrlPath() ? 1 : 0;
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(m_newUpdater));
}

// A password typed at the prompt reaches the new updater through its
// environment: the run goes on without asking again.
TEST_F(SelfReplacementRun, PasswordTypedOnceServesTheNewUpdaterToo)
{
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("trusted")));
    ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), QByteArray("serial=") + kSerial + "\r\n"));
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Start(m_card.Path(QStringLiteral("qtr5800.exe")), {QStringLiteral("--cli")}, environment,
                               m_card.Root()));
    ASSERT_TRUE(terminal.WaitFor("Password: ", kRunTimeoutMs)) << terminal.Screen().toStdString();
    ASSERT_TRUE(terminal.Type(QByteArray(kPassword) + "\n"));

    ASSERT_TRUE(WaitUntil([&] { return Heard(m_server, UpdaterUrlPath()); }, kRunTimeoutMs));
    ASSERT_TRUE(m_server.WithdrawUpdater());
    ASSERT_TRUE(terminal.WaitForExit(kRunTimeoutMs)) << terminal.Screen().toStdString();
    EXPECT_EQ(terminal.ExitCode(), 0) << terminal.Screen().toStdString();

    EXPECT_EQ(terminal.Screen().count("Password: "), 1);
    EXPECT_FALSE(terminal.Screen().contains(kPassword));
    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(m_newUpdater));
    EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
    EXPECT_EQ(UpdateChecks(m_server).size(), 2u);
    EXPECT_TRUE(m_card.NothingLeftInCard());
}

TEST_F(SelfReplacementRun, CommandLineRunNeverStartsAnUnverifiedUpdater)
{
    ASSERT_TRUE(MakeKeyPair(QStringLiteral("other")));
    ASSERT_TRUE(OfferNewUpdaterSignedBy(QStringLiteral("other")));
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli")}, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the run did not end";
    // The command line reports the refusal through its exit code, while the windowed run shows a
    // box and ends with 0.
    EXPECT_EQ(m_card.ExitCode(), 7);

    EXPECT_TRUE(m_card.NothingLeftInCard());
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe")));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("new_qtr5800.exe.qtrtmp")));
    EXPECT_EQ(m_card.Read(QStringLiteral("qtr5800.exe")), Read(QStringLiteral(QTR5800_PROGRAM)));
    EXPECT_EQ(UpdateChecks(m_server).size(), 1u);
}

} // namespace
