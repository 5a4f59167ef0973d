#include "card_folder.h"
#include "card_program.h"
#include "cutting_proxy.h"
#include "loopback_peer.h"
#include "maker_key.h"
#include "reference_server.h"
#include "update/file_digest.h"
#include "virtual_display.h"
#include "wait_until.h"
#include "wine_prefix.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

// The Windows program, qtr5800.exe, started under Wine from drive E: that
// is a temporary card folder, against the reference server on loopback.

namespace {

constexpr char kSerial[] = "QTR000023";
constexpr char kPassword[] = "w1ndows";
constexpr int kRunTimeoutMs = 120000;
constexpr int kCardWriteFailed = 6;
constexpr int kNotAccepted = 3;
constexpr int kClickRepeatMs = 1000;
constexpr int kBoxCloseMs = 10000;
constexpr int kStartRepeatMs = 3000;

std::vector<CatalogueFile> Software()
{
    return {
        {QStringLiteral("readme.txt"), "Diagnostic software for the QTR5800.\r\n", false, {}},
        {QStringLiteral("sys/firmware.bin"), QByteArray(70000, '\x5A') + "end", true, "2.1.0"},
        {QStringLiteral("data/maps/eu/codes.dat"), QByteArray("P0420\tCatalyst\n").repeated(300), false, {}},
    };
}

QByteArray ProgramBytes()
{
    QFile program(WindowsProgram());
    return program.open(QIODevice::ReadOnly) ? program.readAll() : QByteArray();
}

// The log uploads that the server heard, by file name.
QStringList Uploads(const std::vector<ServerRequest>& requests)
{
    QStringList names;
    for (const ServerRequest& request : requests) {
        if (request.path != QLatin1String("/script/logupload.php"))
            continue;
        for (const ServerRequest::Part& part : request.parts)
            if (part.name == QLatin1String("name"))
                names << part.value;
    }
    names.sort();
    return names;
}

class WineProgram : public ::testing::Test {
protected:
    explicit WineProgram(ServerStack stack = ServerStack::Embedded)
        : m_server(stack)
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(WindowsProgram().isEmpty()) << "QTR5800_WINDOWS_PROGRAM names no program";
        ASSERT_TRUE(m_wine.IsValid()) << m_wine.Error().toStdString();
        ASSERT_TRUE(m_drive.IsValid());
        ASSERT_TRUE(m_wine.MapDrive('e', m_drive.Root()));
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, Software()));
        m_program = ProgramBytes();
        ASSERT_FALSE(m_program.isEmpty());
    }

    // A card in the folder of drive E: ("" for its root), holding the
    // program and the device's credentials.
    void MakeCard(const QString& folder = {}, const QByteArray& password = kPassword)
    {
        m_card = folder;
        ASSERT_TRUE(m_drive.Write(CardFile(QStringLiteral("qtr5800.exe")), m_program));
        ASSERT_TRUE(m_drive.Write(CardFile(QStringLiteral("pass.ini")), CredentialsFileBytes(kSerial, password)));
    }

    QString CardFile(const QString& relative) const
    {
        return m_card.isEmpty() ? relative : m_card + QLatin1Char('/') + relative;
    }

    // The program as cmd.exe names it on drive E:.
    QString WindowsPath() const
    {
        return QStringLiteral("E:\\") + QDir::toNativeSeparators(CardFile(QStringLiteral("qtr5800.exe")))
                                            .replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = m_wine.Environment();
        environment.insert(QStringLiteral("QTR5800_SERVER_URL"), m_server.BaseUrl());
        return environment;
    }

    WineRun RunCommandLine()
    {
        return m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, Environment(), kRunTimeoutMs);
    }

    void ExpectCardCurrent() const
    {
        for (const CatalogueFile& file : Software())
            EXPECT_EQ(m_drive.Read(CardFile(file.cardPath)), file.bytes) << file.cardPath.toStdString();
        EXPECT_EQ(m_drive.Read(CardFile(QStringLiteral("ver.dat"))), ExpectedVerDat(Software()));
        EXPECT_EQ(m_drive.Read(CardFile(QStringLiteral("pass.ini"))), CredentialsFileBytes(kSerial, kPassword));
        EXPECT_EQ(m_drive.Read(CardFile(QStringLiteral("qtr5800.exe"))), m_program);
    }

    bool HeardUpdaterDownload() const
    {
        for (const ServerRequest& request : m_server.Requests())
            if (request.path == QLatin1String("/download.php/updater/qtr5800-307.exe"))
                return true;
        return false;
    }

    WinePrefix m_wine;
    CardFolder m_drive;
    ReferenceServer m_server;
    QByteArray m_program;
    QString m_card;
};

std::string Output(const WineRun& run)
{
    return (run.standardOutput + run.standardError).toStdString();
}

TEST_F(WineProgram, CommandLineUpdatesAFreshCardAndSendsTheLogsOfTheDrivesRoot)
{
    MakeCard();
    ASSERT_TRUE(m_drive.Write(QStringLiteral("logs/a.log"), "engine start\n"));
    ASSERT_TRUE(m_drive.Write(QStringLiteral("logs/sub/b.log"), "code P0420\n"));

    const WineRun run = RunCommandLine();

    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    ExpectCardCurrent();
    EXPECT_EQ(Uploads(m_server.Requests()), QStringList({QStringLiteral("a.log"), QStringLiteral("b.log")}));
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("logs")));
    // The drive tells its free room and its cluster, so the space check ran.
    EXPECT_FALSE(run.standardOutput.contains("does not report its free space")) << Output(run);
    EXPECT_TRUE(QString::fromUtf8(run.standardOutput).endsWith(QStringLiteral("Update complete\r\n"))
                || QString::fromUtf8(run.standardOutput).endsWith(QStringLiteral("Update complete\n")))
        << Output(run);
}

TEST_F(WineProgram, CommandLineExitCodeReachesTheCaller)
{
    MakeCard({}, "wrong");

    const WineRun run = RunCommandLine();

    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, kNotAccepted) << Output(run);
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("ver.dat")));
}

// A batch file run by cmd.exe sees the run's exit code in %ERRORLEVEL%:
// cmd waits for the program, which a window program would not make it do.
TEST_F(WineProgram, BatchFileSeesTheExitCode)
{
    MakeCard();
    ASSERT_TRUE(m_drive.Write(QStringLiteral("update.bat"),
                              "@echo off\r\nE:\\qtr5800.exe --cli --quiet\r\necho exit code %ERRORLEVEL%\r\n"));
    ASSERT_TRUE(m_drive.Write(QStringLiteral("again.bat"),
                              "@echo off\r\nset QTR5800_PASSWORD=wrong\r\nE:\\qtr5800.exe --cli --quiet\r\n"
                              "echo exit code %ERRORLEVEL%\r\n"));

    const WineRun first = m_wine.Run({QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("E:\\update.bat")},
                                     Environment(), kRunTimeoutMs);
    const WineRun second = m_wine.Run({QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("E:\\again.bat")},
                                      Environment(), kRunTimeoutMs);

    ASSERT_TRUE(first.finished && second.finished);
    EXPECT_TRUE(first.standardOutput.contains("exit code 0\r\n")) << Output(first);
    ExpectCardCurrent();
    EXPECT_TRUE(second.standardOutput.contains("exit code 3\r\n")) << Output(second);
}

TEST_F(WineProgram, CardFolderWithJapaneseCharactersInItsPath)
{
    MakeCard(QStringLiteral("診断/更新カード"));

    const WineRun run = RunCommandLine();

    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    ExpectCardCurrent();
}

// Names that Windows resolves to the program itself (a trailing dot or
// space dropped) or to its successor's short name, listed by a server that
// skipped publishing's rules, are refused and leave the program as it was.
TEST_F(WineProgram, ListEntriesThatNameTheProgramLeaveItAsItWas)
{
    MakeCard();
    for (const QString& alias : {QStringLiteral("qtr5800.exe."), QStringLiteral("QTR5800.EXE "),
                                 QStringLiteral("NEW_QT~1.EXE")}) {
        SCOPED_TRACE(alias.toStdString());
        ASSERT_TRUE(PublishCatalogue(m_server, {{QStringLiteral("alias.bin"), "not the program", false, {}}}));
        QProcess rename;
        rename.start(QStringLiteral("php"),
                     {QStringLiteral("-r"),
                      QStringLiteral("$db = new PDO('sqlite:' . $argv[1]);"
                                     "$db->prepare('UPDATE catalogue SET name = ?')->execute([$argv[2]]);"),
                      QDir(m_server.DataDir()).filePath(QStringLiteral("qtr5800.sqlite")), alias});
        ASSERT_TRUE(rename.waitForFinished(30000) && rename.exitCode() == 0) << rename.readAllStandardError().toStdString();

        const WineRun run = RunCommandLine();

        ASSERT_TRUE(run.finished) << Output(run);
        EXPECT_EQ(run.exitCode, kCardWriteFailed) << Output(run);
        EXPECT_EQ(m_drive.Read(QStringLiteral("qtr5800.exe")), m_program);
        EXPECT_FALSE(m_drive.Exists(QStringLiteral("new_qtr5800.exe")));
        EXPECT_FALSE(m_drive.Exists(QStringLiteral("alias.bin")));
    }
}

// A newer updater, signed with a key that the program trusts: the
// program fetches it, hands the card and its lock on to it, waits for it and
// ends with its exit code; the new program takes the name qtr5800.exe, and
// the next run, from it, finds the card current and removes the old file.
// Over https through Schannel, against the production stack, trusting the
// test CA from QTR5800_CA_FILE. The server is named localhost: libcurl's
// Schannel before 8.11 matches a certificate's names, never its addresses.
class WineHttps : public WineProgram {
protected:
    WineHttps()
        : WineProgram(ServerStack::Production)
    {
    }

    WineRun RunTrusting(const QString& caFile)
    {
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("QTR5800_SERVER_URL"),
                           m_server.BaseUrl().replace(QStringLiteral("//127.0.0.1:"), QStringLiteral("//localhost:")));
        if (!m_wine.MapDrive('t', QFileInfo(caFile).absolutePath()))
            return {};
        environment.insert(QStringLiteral("QTR5800_CA_FILE"), QStringLiteral("T:\\") + QFileInfo(caFile).fileName());
        return m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, environment, kRunTimeoutMs);
    }
};

TEST_F(WineHttps, CardIsUpdatedFromAServerThatTheCaFileVouchesFor)
{
    MakeCard();
    const WineRun run = RunTrusting(m_server.CaFile());
    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    ExpectCardCurrent();
}

// A CA file of another CA: the server's certificate is refused, nothing is
// asked of it and the card stays as it was.
TEST_F(WineHttps, ServerThatTheCaFileDoesNotVouchForIsRefused)
{
    MakeCard();
    QTemporaryDir otherCa;
    ASSERT_TRUE(otherCa.isValid());
    QProcess make;
    make.start(SourcePath(QStringLiteral("server/bin/qtr-test-ca")), {otherCa.path()});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    m_server.ClearRequests();

    const WineRun run = RunTrusting(QDir(otherCa.path()).filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 2) << Output(run);
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("ver.dat")));
}

TEST_F(WineProgram, NewerUpdaterReplacesTheProgramOnTheCard)
{
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QString publicKey = keys.filePath(QStringLiteral("trusted.pub"));
    const QString secretKey = keys.filePath(QStringLiteral("trusted.key"));
    ASSERT_TRUE(RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), publicKey,
                             QStringLiteral("-s"), secretKey}));
    QFile publicFile(publicKey);
    ASSERT_TRUE(publicFile.open(QIODevice::ReadOnly));
    const QByteArray publicLines = publicFile.readAll();
    m_server.SetDevicesPublicKey(publicLines);
    // The built program with bytes after its end, which it never reads: a
    // release that differs from the program on the card.
    const QString release = keys.filePath(QStringLiteral("qtr5800-307.exe"));
    const QByteArray newProgram = m_program + "release 307\n";
    QFile releaseFile(release);
    ASSERT_TRUE(releaseFile.open(QIODevice::WriteOnly) && releaseFile.write(newProgram) == newProgram.size());
    releaseFile.close();
    ASSERT_TRUE(RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), secretKey, QStringLiteral("-m"), release}));
    ASSERT_TRUE(m_server.Admin({QStringLiteral("client-update"), QStringLiteral("307"), release}));
    MakeCard();
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("QTR5800_UPDATE_PUBKEY"), QString::fromLatin1(publicLines.split('\n').value(1)));

    QProcess wine;
    m_wine.Start(wine, {WindowsPath(), QStringLiteral("--cli")}, environment);
    // Once the old program has fetched the new one, the offer ends, so that
    // the new program's own check gets the file list.
    ASSERT_TRUE(WaitUntil([&] { return HeardUpdaterDownload(); }, kRunTimeoutMs));
    ASSERT_TRUE(m_server.Admin({QStringLiteral("client-update"), QStringLiteral("none")}));
    const WineRun run = WinePrefix::Finish(wine, kRunTimeoutMs);

    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    m_program = newProgram;
    ExpectCardCurrent();
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("new_qtr5800.exe")));

    const WineRun next = m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, environment, kRunTimeoutMs);
    ASSERT_TRUE(next.finished) << Output(next);
    EXPECT_EQ(next.exitCode, 0) << Output(next);
    ExpectCardCurrent();
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("old_qtr5800.exe")));
}

// Ctrl+C (Wine passes the terminal's SIGINT on to the console handler) ends
// a run that waits for a silent server with 130, and changes nothing.
TEST_F(WineProgram, CtrlCEndsTheCommandLineRunWith130)
{
    LoopbackPeer silent(LoopbackPeer::Mode::Silent);
    MakeCard();
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("QTR5800_SERVER_URL"), silent.BaseUrl());
    QProcess wine;
    m_wine.Start(wine, {WindowsPath(), QStringLiteral("--cli")}, environment);
    ASSERT_TRUE(WaitUntil([&] { return !silent.Requests().isEmpty(); }, kRunTimeoutMs));

    ::kill(pid_t(wine.processId()), SIGINT);
    const WineRun run = WinePrefix::Finish(wine, kRunTimeoutMs);

    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(wine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 130) << Output(run);
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("ver.dat")));
    EXPECT_FALSE(m_drive.Exists(QStringLiteral("readme.txt")));
}

// A part that a cut run left, whose record carries the digest states of
// its first bytes as read back, saved here by the Linux build: the Windows
// program takes them up rather than reading those bytes again, and they
// give the file's MD5 and the SHA-256 of the maker's signed catalogue, as a
// full read would. Proven by what such a program does with first bytes
// that changed on the card under an unchanged size and time: it does not
// see them (the trust that the README describes), and the next run's check
// of the card finds the file wrong and fetches it whole.
TEST_F(WineProgram, KeptPartGoesOnFromTheDigestStatesOfItsRecord)
{
    MakerKey maker;
    QTemporaryDir folder;
    QTemporaryDir signing;
    ASSERT_TRUE(maker.IsValid() && folder.isValid() && signing.isValid());
    m_server.SetDevicesPublicKey(maker.PublicKey());
    OpenToServerUser(folder.path());
    // Bytes that never repeat a block: the stretch that the card changed
    // cannot be built from the blocks of the rest.
    std::mt19937 random(7);
    QByteArray firmware(6 << 20, '\0');
    for (qsizetype i = 0; i < firmware.size(); ++i)
        firmware[i] = char(random());
    {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("firmware.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(firmware) == firmware.size());
    }
    const QString document = QDir(signing.path()).filePath(QStringLiteral("catalogue.txt"));
    ASSERT_TRUE(MakeSignedCatalogue(m_server, folder.path(), maker, 1, 30, document));
    ASSERT_TRUE(m_server.Admin({QStringLiteral("publish"), folder.path(), QStringLiteral("--catalogue"), document}));
    MakeCard();
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("QTR5800_CATALOGUE_PUBKEY"), QString::fromLatin1(maker.PublicKey()));

    // The first run is cut after 5 MiB and refused then: the part stays.
    constexpr qint64 kCut = 5 << 20;
    {
        CuttingProxy proxy(m_server.Port(), CutEntryAnswers(0, 2 + kCut, CuttingProxy::kRefused));
        QProcessEnvironment throughProxy = environment;
        throughProxy.insert(QStringLiteral("QTR5800_SERVER_URL"), proxy.BaseUrl());
        const WineRun cut = m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, throughProxy, kRunTimeoutMs);
        ASSERT_TRUE(cut.finished) << Output(cut);
        ASSERT_EQ(cut.exitCode, 5) << Output(cut);
    }
    ASSERT_EQ(m_drive.Read(QStringLiteral("resume.qtrpart")), firmware.left(kCut));

    // The states of the first 4 MiB, in the record; those bytes then change.
    constexpr qint64 kReadBack = 4 << 20;
    Md5Stream md5;
    Sha256Stream sha256;
    md5.Add(firmware.constData(), kReadBack);
    sha256.Add(firmware.constData(), kReadBack);
    const QString partPath = m_drive.Path(QStringLiteral("resume.qtrpart"));
    const QDateTime partTime = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    {
        QFile part(partPath);
        ASSERT_TRUE(part.open(QIODevice::ReadWrite));
        part.write(QByteArray(kReadBack, '\0'));
        part.flush();
        ASSERT_TRUE(part.setFileTime(partTime, QFileDevice::FileModificationTime));
    }
    const QByteArray record = m_drive.Read(QStringLiteral("resume.qtrrec")) + "readback=" + QByteArray::number(kReadBack)
                              + "\nmd5state=" + md5.SavedState().toHex() + "\nsha256state="
                              + sha256.SavedState().toHex() + "\npartsize=" + QByteArray::number(kCut)
                              + "\npartmodified=" + QByteArray::number(partTime.toMSecsSinceEpoch()) + "\n";
    ASSERT_TRUE(m_drive.Write(QStringLiteral("resume.qtrrec"), record));

    m_server.ClearRequests();
    const WineRun goOn = m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, environment, kRunTimeoutMs);
    ASSERT_TRUE(goOn.finished) << Output(goOn);
    EXPECT_EQ(goOn.exitCode, 0) << Output(goOn);
    const QByteArray onCard = m_drive.Read(QStringLiteral("firmware.bin"));
    EXPECT_EQ(onCard.left(kReadBack), QByteArray(kReadBack, '\0'));
    EXPECT_EQ(onCard.mid(kReadBack), firmware.mid(kReadBack));

    // The next run finds the card's copy changed and builds it again from
    // the blocks that the card holds and the changed stretch.
    const WineRun heal = m_wine.Run({WindowsPath(), QStringLiteral("--cli")}, environment, kRunTimeoutMs);
    ASSERT_TRUE(heal.finished) << Output(heal);
    EXPECT_EQ(heal.exitCode, 0) << Output(heal);
    EXPECT_EQ(m_drive.Read(QStringLiteral("firmware.bin")), firmware);
    QStringList fileRequests;
    for (const ServerRequest& request : m_server.Requests()) {
        if (request.path == QLatin1String("/script/get.php"))
            fileRequests << QString::fromUtf8(request.body);
    }
    // The run that goes on asks for the rest only; the one that heals the file
    // fetches the changed stretch alone, building the rest from the card.
    EXPECT_EQ(fileRequests, (QStringList{QStringLiteral("f=0&o=%1").arg(kCut), QStringLiteral("f=-1&r=0"),
                                         QStringLiteral("f=0&o=0&n=%1").arg(kReadBack), QStringLiteral("f=-1&r=0")}));
}

// A changed file is built from the blocks of the card's old copy: the
// Windows program fetches the index and the changed stretch only, and the
// file is proved whole.
TEST_F(WineProgram, ChangedFileIsBuiltFromTheOldCopysBlocks)
{
    std::mt19937 random(5);
    QByteArray map(3 << 20, '\0');
    for (qsizetype i = 0; i < map.size(); ++i)
        map[i] = char(random());
    QByteArray changed = map;
    changed.replace(1 << 20, 64 << 10, QByteArray(64 << 10, 'N'));
    std::vector<CatalogueFile> software = Software();
    software.push_back({QStringLiteral("maps/map.bin"), changed, false, {}});
    ASSERT_TRUE(PublishCatalogue(m_server, software));
    MakeCard();
    ASSERT_TRUE(m_drive.Write(QStringLiteral("maps/map.bin"), map));

    const WineRun run = RunCommandLine();
    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    EXPECT_EQ(m_drive.Read(QStringLiteral("maps/map.bin")), changed);
    // The index asked, and the stretches.
    const auto requests = [this] {
        QStringList asked;
        for (const ServerRequest& request : m_server.Requests()) {
            if (request.path == QLatin1String("/script/blocks.php"))
                asked << QStringLiteral("index");
            if (request.path == QLatin1String("/script/get.php") && request.body.contains("&n="))
                asked << QString::fromUtf8(request.body);
        }
        return asked;
    };
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("index"), QStringLiteral("f=1&o=%1&n=%2").arg(1 << 20).arg(64 << 10)}))
        << Output(run);
    EXPECT_TRUE(run.standardOutput.contains("bytes OK, ")) << Output(run);

    // The next release: ver.dat now names the copy's version, so the check
    // leaves it to the build, whose search on its own thread is its one read.
    QByteArray next = changed;
    next.replace(2 << 20, 64 << 10, QByteArray(64 << 10, 'X'));
    software.back().bytes = next;
    ASSERT_TRUE(PublishCatalogue(m_server, software));
    m_server.ClearRequests();
    const WineRun again = RunCommandLine();
    ASSERT_TRUE(again.finished) << Output(again);
    EXPECT_EQ(again.exitCode, 0) << Output(again);
    EXPECT_EQ(m_drive.Read(QStringLiteral("maps/map.bin")), next);
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("index"), QStringLiteral("f=1&o=%1&n=%2").arg(2 << 20).arg(64 << 10)}))
        << Output(again);
}

// Files from the caches that signed links name: the Windows program asks
// for a link per file and fetches each by GET and Range.
class WineLinks : public WineProgram {
protected:
    WineLinks() { m_server.OfferLinks(); }
};

TEST_F(WineLinks, FilesComeByLink)
{
    MakeCard();
    const WineRun run = RunCommandLine();
    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
    ExpectCardCurrent();
    int links = 0;
    QStringList fileRequests;
    for (const ServerRequest& request : m_server.Requests()) {
        links += request.path == QLatin1String("/script/link.php");
        if (request.path == QLatin1String("/script/get.php"))
            fileRequests << QString::fromUtf8(request.body);
    }
    EXPECT_EQ(links, int(Software().size()));
    EXPECT_EQ(fileRequests, QStringList{QStringLiteral("f=-1&r=0")});
}

// The window's controls in the template's dialog units, and the template's
// size: the window scales them to its pixels.
constexpr int kTemplateWidth = 300;
constexpr int kTemplateHeight = 201;
const QRect kStartUpdateButton(211, 70, 82, 14);
const QRect kExitButton(212, 180, 81, 14);

QPoint CentreOf(const QRect& control, const QSize& window)
{
    const QPointF centre = QRectF(control).center();
    return QPoint(qRound(centre.x() * window.width() / kTemplateWidth),
                  qRound(centre.y() * window.height() / kTemplateHeight));
}

QString ScreenshotFolder()
{
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

struct WindowLanguage {
    const char* name;
    const char* locale;
};

void PrintTo(const WindowLanguage& language, std::ostream* out)
{
    *out << language.name;
}

class WineWindow : public WineProgram, public ::testing::WithParamInterface<WindowLanguage> {};

// The window under Xvfb in English and in Japanese: "Start update" clicked,
// the card updated, the run's end box answered, the window closed with Exit.
// Its picture at the end of the run goes to QTR5800_SCREENSHOT_DIR.
TEST_P(WineWindow, StartUpdateClickedUpdatesTheCard)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Start());
    MakeCard();
    QProcessEnvironment environment = display.Show(Environment());
    environment.insert(QStringLiteral("LANG"), QLatin1String(GetParam().locale));
    environment.insert(QStringLiteral("LC_ALL"), QLatin1String(GetParam().locale));
    QProcess wine;
    m_wine.Start(wine, {WindowsPath()}, environment);

    QStringList windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = display.VisibleWindows(wine.processId())).isEmpty(); },
                          kRunTimeoutMs))
        << "no window: " << Output(WinePrefix::Finish(wine, 0));
    const QString window = windows.first();
    const QSize size = display.WindowSize(window);
    ASSERT_FALSE(size.isEmpty());
    // A click that comes before the window takes input is lost; one that
    // starts the run reaches the server, and the button waits out the run.
    ASSERT_TRUE(WaitUntil([&] {
        display.Click(window, CentreOf(kStartUpdateButton, size));
        return WaitUntil([&] { return !m_server.Requests().empty(); }, kStartRepeatMs);
    }, kRunTimeoutMs, 0));

    // The run ends with a box over the window.
    QStringList boxes;
    ASSERT_TRUE(WaitUntil([&] { return (boxes = display.VisibleWindows(wine.processId())).size() > 1; },
                          kRunTimeoutMs));
    ExpectCardCurrent();
    EXPECT_EQ(Uploads(m_server.Requests()), QStringList());
    QProcessEnvironment grabEnvironment = QProcessEnvironment::systemEnvironment();
    grabEnvironment.insert(QStringLiteral("DISPLAY"), display.Name());
    QProcess grab;
    grab.setProcessEnvironment(grabEnvironment);
    const QString picture =
        QDir(ScreenshotFolder()).filePath(QStringLiteral("windows-main-window-%1.png").arg(QLatin1String(GetParam().name)));
    grab.start(QStringLiteral(QTR5800_SCREEN_GRAB), {window, picture});
    EXPECT_TRUE(grab.waitForFinished(30000) && grab.exitCode() == 0);
    EXPECT_TRUE(QImage(picture).size() == size) << picture.toStdString();

    // Under Wine a box may take a while to go: a second Return would reach
    // the window and start another run.
    EXPECT_TRUE(WaitUntil([&] {
        display.Press(boxes.last(), QStringLiteral("Return"));
        return WaitUntil([&] { return !display.VisibleWindows(wine.processId()).contains(boxes.last()); },
                         kBoxCloseMs);
    }, kRunTimeoutMs, 0));
    // A click that comes before the window takes input again is lost.
    EXPECT_TRUE(WaitUntil([&] {
        display.Click(window, CentreOf(kExitButton, size));
        return wine.waitForFinished(kClickRepeatMs);
    }, kRunTimeoutMs, 0));
    const WineRun run = WinePrefix::Finish(wine, kRunTimeoutMs);
    ASSERT_TRUE(run.finished) << Output(run);
    EXPECT_EQ(run.exitCode, 0) << Output(run);
}

INSTANTIATE_TEST_SUITE_P(Languages, WineWindow,
                         ::testing::Values(WindowLanguage{"en", "en_US.UTF-8"}, WindowLanguage{"ja", "ja_JP.UTF-8"}),
                         [](const ::testing::TestParamInfo<WindowLanguage>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
