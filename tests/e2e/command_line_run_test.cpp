#include "card_program.h"
#include "cutting_proxy.h"
#include "loopback_peer.h"
#include "reference_server.h"
#include "terminal_session.h"
#include "text/display_columns.h"
#include "throttled_relay.h"
#include "wait_until.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <csignal>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSerial[] = "QTR000004";
constexpr char kPassword[] = "c0nsole";
constexpr int kRunTimeoutMs = 60000;
// 31457280 bytes, thirty times the threshold in kSmallFilesBelow, which leaves the poll time to
// stop the server before the file is complete.
constexpr qsizetype kBigFileBytes = 30 * 1024 * 1024;

std::vector<CatalogueFile> Software()
{
    return {
        {QStringLiteral("readme.txt"), "Diagnostic software for the QTR5800.\r\n", false, {}},
        {QStringLiteral("sys/firmware.bin"), QByteArray(70000, '\x5A') + "end", true, "2.1.0"},
        {QStringLiteral("data/maps/eu/codes.dat"), QByteArray("P0420\tCatalyst\n").repeated(300), false, {}},
    };
}

// The software with a big file (maps\big.bin, the list's second entry).
std::vector<CatalogueFile> SoftwareWithBigFile(qsizetype size)
{
    std::vector<CatalogueFile> files = Software();
    QByteArray big(size, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 11));
    files.push_back({QStringLiteral("maps/big.bin"), big, true, "2"});
    return files;
}

std::vector<CatalogueFile> BigSoftware()
{
    return SoftwareWithBigFile(kBigFileBytes);
}

// What the server heard: the path and body of each form post.
QStringList Heard(const std::vector<ServerRequest>& requests)
{
    QStringList lines;
    for (const ServerRequest& request : requests)
        lines << request.path + QLatin1Char(' ') + QString::fromUtf8(request.body);
    return lines;
}

// The check request expected first in an update run. The recorded body holds the literal [hidden]
// where the password was, so only the serial is filled in here; that the password matters is shown
// by the WrongPassword case.
QString CheckLine()
{
    return QStringLiteral("/script/update.php serial=%1&pwd=[hidden]&notify=1&batch=1&clientversion=306").arg(kSerial);
}

// The built program on a card, run with --cli and no display against the
// reference server, which knows the device and publishes the software.
class CommandLineRun : public ::testing::Test {
protected:
    // The order matters: the server must run before Admin() and PublishCatalogue() can reach it,
    // and KeepOutput() comes before a test starts the program. A failed ASSERT here makes
    // GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsValid());
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, Software()));
        ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        m_card.KeepOutput();
    }

    void Start(const QStringList& arguments, const QString& serverUrl)
    {
        ASSERT_TRUE(m_card.Start(QStringList{QStringLiteral("--cli")} + arguments,
                                 CardProgram::ConsoleEnvironment(serverUrl)));
    }

    // Runs the program to its end; its exit code.
    int Run(const QStringList& arguments = {}) { return RunAgainst(m_server.BaseUrl(), arguments); }

    // Checks with EXPECT because the ASSERT macros need a function that returns void, and this one
    // returns the exit code. A non-zero code is no failure here; the caller compares it.
    int RunAgainst(const QString& serverUrl, const QStringList& arguments = {})
    {
        Start(arguments, serverUrl);
        EXPECT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the program did not end by itself";
        EXPECT_TRUE(m_card.ExitedNormally());
        EXPECT_TRUE(m_card.NothingLeftInCard());
        return m_card.ExitCode();
    }

    // Also demands that pass.ini holds both serial and password, so a test that began with an
    // incomplete pass.ini proves here that the run completed it.
    void ExpectCardCurrent() const
    {
        for (const CatalogueFile& file : Software())
            EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
        EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
        EXPECT_EQ(m_card.Read(QStringLiteral("pass.ini")), CredentialsFileBytes(kSerial, kPassword));
    }

    CardProgram m_card;
    ReferenceServer m_server;
};

TEST_F(CommandLineRun, FreshCardGetsEveryFileWithTheRequestsOfABatchRun)
{
    EXPECT_EQ(Run(), 0) << m_card.StandardError().toStdString();

    ExpectCardCurrent();
    EXPECT_EQ(Heard(m_server.Requests()),
              QStringList({CheckLine(), QStringLiteral("/script/get.php f=0"), QStringLiteral("/script/get.php f=1"),
                           QStringLiteral("/script/get.php f=2"), QStringLiteral("/script/get.php f=-1&r=0")}));
    // Off a terminal: a line per file, then the outcome.
    const QString output = QString::fromUtf8(m_card.StandardOutput());
    EXPECT_EQ(output.count(QStringLiteral(" bytes OK\n")), 3) << output.toStdString();
    // The status log's closing line comes before the outcome.
    const QRegularExpression closing(QStringLiteral(
        "\nRun ended: update complete; files fetched: 3 \\(7[0-9.]+ kB\\) in 0:0[0-9]; no logs to upload.\n"
        "Update complete\n$"));
    EXPECT_TRUE(closing.match(output).hasMatch()) << output.toStdString();
}

TEST_F(CommandLineRun, StatusLogEndsWithTheLogsUploadedAndCleared)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/device.log"), "engine start\n"));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(m_card.StandardOutput().contains("; logs uploaded and cleared.\nUpdate complete\n"));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs")));
}

// Every file of the card and its bytes.
std::map<QString, QByteArray> CardContents(const CardFolder& card)
{
    std::map<QString, QByteArray> contents;
    QDirIterator it(card.Root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents[path] = card.Read(QDir(card.Root()).relativeFilePath(path));
    }
    return contents;
}

// Whether a process holds the card's lock at this moment, read from the
// system's table of locks so that asking never takes the lock itself.
bool CardLockHeld(const CardFolder& card)
{
    struct stat lock = {};
    if (::stat(QFile::encodeName(card.Path(QStringLiteral("qtr5800.lock"))).constData(), &lock) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(lock.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (line.contains("FLOCK") && line.contains(inode))
            return true;
    }
    return false;
}

// Whether every thread of the process has stopped: kill() returns before a
// SIGSTOP has reached them all, and one still running may write on.
bool AllThreadsStopped(qint64 pid)
{
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    bool any = false;
    while (tasks.hasNext()) {
        QFile stat(tasks.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The state follows the command's closing parenthesis.
        const qsizetype end = line.lastIndexOf(')');
        if (end < 0 || line.mid(end + 2, 1) != "T")
            return false;
        any = true;
    }
    return any;
}

// A second run while the first one holds the card changes nothing and ends
// with 10; the first then finishes as if alone.
TEST_F(CommandLineRun, SecondRunOnTheSameCardChangesNothing)
{
    ASSERT_TRUE(PublishCatalogue(m_server, BigSoftware()));
    Start({}, m_server.BaseUrl());
    ASSERT_TRUE(WaitUntil([&] { return CardLockHeld(m_card); }, kRunTimeoutMs, 1));
    ::kill(pid_t(m_card.Pid()), SIGSTOP);
    ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(m_card.Pid()); }, kRunTimeoutMs, 1));
    const std::map<QString, QByteArray> before = CardContents(m_card);

    QProcess second;
    second.setProcessEnvironment(CardProgram::ConsoleEnvironment(m_server.BaseUrl()));
    second.start(m_card.Path(QStringLiteral("qtr5800.exe")), {QStringLiteral("--cli"), QStringLiteral("--card"), m_card.Root()});
    EXPECT_TRUE(second.waitForFinished(kRunTimeoutMs));
    const bool secondEnded = second.state() == QProcess::NotRunning;
    ::kill(pid_t(m_card.Pid()), SIGCONT);
    ASSERT_TRUE(secondEnded);
    EXPECT_EQ(second.exitCode(), 10);
    EXPECT_TRUE(second.readAllStandardError().contains("Another update of this SD card is running."));
    EXPECT_EQ(CardContents(m_card), before);

    EXPECT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0) << m_card.StandardError().toStdString();
    for (const CatalogueFile& file : BigSoftware())
        EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
}

TEST_F(CommandLineRun, CurrentCardIsLeftAsItIs)
{
    ASSERT_EQ(Run(), 0);
    QStringList written = {QStringLiteral("ver.dat"), QStringLiteral("pass.ini")};
    for (const CatalogueFile& file : Software())
        written << file.cardPath;
    std::vector<QDateTime> before;
    for (const QString& name : written)
        before.push_back(QFileInfo(m_card.Path(name)).lastModified());
    m_server.ClearRequests();

    EXPECT_EQ(Run(), 0);

    ExpectCardCurrent();
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(QFileInfo(m_card.Path(written[i])).lastModified(), before[size_t(i)]) << written[i].toStdString();
    EXPECT_EQ(Heard(m_server.Requests()), QStringList({CheckLine(), QStringLiteral("/script/get.php f=-1&r=0")}));
}

// An outcome that ends the run: how the test sets it up, the exit code and
// the message on standard error.
struct FailedRunCase {
    const char* name;
    std::function<void(CardProgram&, ReferenceServer&)> arrange;
    int exitCode;
    const char* message;
};

// GoogleTest finds this by argument type and prints the name; otherwise it would print the struct
// as raw bytes.
void PrintTo(const FailedRunCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes WithParamInterface rather than TestWithParam, since CommandLineRun already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class CommandLineOutcome : public CommandLineRun, public ::testing::WithParamInterface<FailedRunCase> {};

TEST_P(CommandLineOutcome, EndsWithItsCodeAndMessage)
{
    GetParam().arrange(m_card, m_server);
    const QByteArray verDat = m_card.Read(QStringLiteral("ver.dat"));

    EXPECT_EQ(Run(), GetParam().exitCode);

    EXPECT_TRUE(m_card.StandardError().contains(GetParam().message));
    EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), verDat);
    EXPECT_FALSE(m_card.Exists(QStringLiteral("sys/firmware.bin.qtrtmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineOutcome,
    ::testing::Values(
        FailedRunCase{"WrongPassword",
                      [](CardProgram& card, ReferenceServer&) {
                          card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, "wrong"));
                      },
                      3, "Incorrect serial number or password"},
        FailedRunCase{"RegistrationRequired",
                      [](CardProgram& card, ReferenceServer& server) {
                          server.Admin({QStringLiteral("device-add"), QStringLiteral("QTR000005"),
                                        QStringLiteral("unreg"), QStringLiteral("--unregistered")});
                          card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes("QTR000005", "unreg"));
                      },
                      4, "This device needs registration. Start the updater without --cli to register."},
        FailedRunCase{"RegistrationPending",
                      [](CardProgram& card, ReferenceServer& server) {
                          server.Admin({QStringLiteral("device-add"), QStringLiteral("QTR000006"),
                                        QStringLiteral("pend"), QStringLiteral("--pending")});
                          card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes("QTR000006", "pend"));
                      },
                      4, "This device's registration waits for confirmation. Confirm it from the e-mail the server "
                         "sent, then run again"},
        FailedRunCase{"NoPassword",
                      [](CardProgram& card, ReferenceServer&) {
                          card.Write(QStringLiteral("pass.ini"), "serial=QTR000004\r\n");
                      },
                      1, "Need User ID and Password"},
        FailedRunCase{"FolderCannotBeCreated",
                      [](CardProgram& card, ReferenceServer&) {
                          // A file where the software needs a folder.
                          card.Write(QStringLiteral("data"), "not a folder\n");
                      },
                      6, "Cannot create file (1001)"}),
    [](const ::testing::TestParamInfo<FailedRunCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineRun, ServerDownEndsWithCode2)
{
    LoopbackPeer closed(LoopbackPeer::Mode::Answer, "", [](const QByteArray&) { return false; });
    EXPECT_EQ(RunAgainst(closed.BaseUrl()), 2);
    EXPECT_TRUE(m_card.StandardError().contains("Cannot connect to server"));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
}

TEST_F(CommandLineRun, HtmlErrorPageEndsWithCode8)
{
    LoopbackPeer proxyError(LoopbackPeer::Mode::Answer, "<html><body><h1>502 Bad Gateway</h1></body></html>");
    EXPECT_EQ(RunAgainst(proxyError.BaseUrl()), 8);
    EXPECT_TRUE(m_card.StandardError().contains("Invalid Response from server"));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
}

TEST_F(CommandLineRun, ServerOptionOverridesTheSetting)
{
    LoopbackPeer unused(LoopbackPeer::Mode::Answer, "<html></html>");
    // The environment names the other peer, so the run can succeed only through --server. The
    // address ends in a slash here, and the run has to cope with that too.
    Start({QStringLiteral("--server"), m_server.BaseUrl() + QLatin1Char('/')}, unused.BaseUrl());
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0);
    ExpectCardCurrent();
    EXPECT_TRUE(unused.Requests().isEmpty());
}

TEST_F(CommandLineRun, CardOptionNamesTheCardAndSwitchLettersAreNotTakenFromValues)
{
    // A card folder called "b" beside the program: "--card b" is no batch switch.
    CardFolder elsewhere;
    ASSERT_TRUE(elsewhere.Write(QStringLiteral("b/pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli"), QStringLiteral("--card"), elsewhere.Path(QStringLiteral("b"))},
                             CardProgram::ConsoleEnvironment(m_server.BaseUrl())));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0);
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(elsewhere.Read(QStringLiteral("b/") + file.cardPath), file.bytes);
    // The program's own folder holds a valid pass.ini as well, so a run that ignored --card would
    // have updated this card and written ver.dat here.
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));

    EXPECT_EQ(Run({QStringLiteral("--card"), m_card.Path(QStringLiteral("missing"))}), 1);
    // A name that merely begins like --card is refused as well, not taken as another form of it.
    EXPECT_EQ(Run({QStringLiteral("--cards")}), 1);
}

// A named folder that holds none of the card's files is no card, unless
// --new-card says it is a new one.
TEST_F(CommandLineRun, FolderThatIsNoCardIsRefusedUnlessNamedANewCard)
{
    CardFolder empty;
    QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_server.BaseUrl());
    environment.insert(QStringLiteral("QTR5800_PASSWORD"), QLatin1String(kPassword));
    const QStringList arguments = {QStringLiteral("--cli"), QStringLiteral("--card"), empty.Root(),
                                   QStringLiteral("--serial"), QLatin1String(kSerial)};

    ASSERT_TRUE(m_card.Start(arguments, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 1);
    EXPECT_TRUE(m_card.StandardError().contains(
        "This folder is not a QTR5800 SD card. Choose the card's top folder. If it is a new, empty card, give "
        "--new-card."))
        << m_card.StandardError().toStdString();
    EXPECT_TRUE(QDir(empty.Root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(m_server.Requests().empty());

    ASSERT_TRUE(m_card.Start(arguments + QStringList{QStringLiteral("--new-card")}, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0) << m_card.StandardError().toStdString();
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(empty.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
}

TEST_F(CommandLineRun, JsonEventsParseAndEndWithTheExitCode)
{
    EXPECT_EQ(Run({QStringLiteral("--json")}), 0);

    QList<QJsonObject> events;
    for (const QByteArray& line : m_card.StandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject()) << line.toStdString();
        events << document.object();
    }
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first()[QStringLiteral("event")], QStringLiteral("start"));
    EXPECT_EQ(events.last(), QJsonObject({{"event", "end"}, {"code", 0}}));
    QStringList files;
    int done = 0;
    for (const QJsonObject& event : events) {
        if (event[QStringLiteral("event")] == QStringLiteral("file")) {
            files << event[QStringLiteral("name")].toString();
            EXPECT_EQ(event[QStringLiteral("count")], 3);
        }
        if (event[QStringLiteral("event")] == QStringLiteral("done"))
            ++done;
    }
    EXPECT_EQ(files, QStringList({QStringLiteral("data\\maps\\eu\\codes.dat"), QStringLiteral("readme.txt"),
                                  QStringLiteral("sys\\firmware.bin")}));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(events[events.size() - 2],
              QJsonObject({{"event", "message"}, {"key", ">"}, {"text", "Update complete"}}));
}

// A file cut in the middle goes on from where it stopped: the status line
// says so, and --json tells it as an event of its own.
TEST_F(CommandLineRun, CutFileResumesAndSaysSo)
{
    // The third file request (sys\firmware.bin, 70003 bytes) is cut after 42001 of its bytes.
    int fileRequests = 0;
    const auto cut = [&fileRequests](const QByteArray& request) -> qint64 {
        if (!request.startsWith("POST /script/get.php") || RequestBody(request).startsWith("f=-1"))
            return -1;
        return ++fileRequests == 3 ? 2 + 42001 : -1;
    };
    {
        CuttingProxy proxy(m_server.Port(), cut);
        EXPECT_EQ(RunAgainst(proxy.BaseUrl()), 0) << m_card.StandardError().toStdString();
        const QString output = QString::fromUtf8(m_card.StandardOutput());
        EXPECT_TRUE(output.contains(QStringLiteral("Downloading file: sys\\firmware.bin\n"
                                                   "Connection lost; resuming at 0.0 MB…\n"
                                                   "Downloading file: sys\\firmware.bin - 70003 bytes OK\n")))
            << output.toStdString();
        ExpectCardCurrent();
    }
    // The next run asks for the firmware alone.
    ASSERT_TRUE(QFile::remove(m_card.Path(QStringLiteral("sys/firmware.bin"))));
    fileRequests = 2;
    CuttingProxy proxy(m_server.Port(), cut);
    EXPECT_EQ(RunAgainst(proxy.BaseUrl(), {QStringLiteral("--json")}), 0);
    const QByteArray events = m_card.StandardOutput();
    EXPECT_TRUE(events.contains("\n{\"event\":\"resume\",\"index\":2,\"from\":42001}\n")) << events.toStdString();
    EXPECT_TRUE(Heard(m_server.Requests()).contains(QStringLiteral("/script/get.php f=2&o=42001")));
    ExpectCardCurrent();
}

TEST_F(CommandLineRun, PasswordFromTheEnvironment)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), QByteArray("serial=") + kSerial + "\r\n"));
    QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_server.BaseUrl());
    environment.insert(QStringLiteral("QTR5800_PASSWORD"), QLatin1String(kPassword));
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli"), QStringLiteral("--quiet")}, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0);
    for (const CatalogueFile& file : Software())
        EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
    EXPECT_TRUE(m_card.StandardOutput().isEmpty());
    // The password served the run only: pass.ini keeps what it held, and no
    // file of the card holds the password.
    EXPECT_EQ(m_card.Read(QStringLiteral("pass.ini")), QByteArray("serial=") + kSerial + "\r\n");
    for (const auto& [path, bytes] : CardContents(m_card))
        EXPECT_FALSE(bytes.contains(kPassword)) << path.toStdString();
}

// --manual: the manual saved to the file named, or the code of what failed.
TEST_F(CommandLineRun, ManualIsSavedToTheNamedFile)
{
    const QByteArray manual = [] {
        QFile file(SourcePath(QStringLiteral("res/demo-manual/QTR5800-user-manual.pdf")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(manual.isEmpty());
    ASSERT_TRUE(m_server.Admin({QStringLiteral("manual"),
                                SourcePath(QStringLiteral("res/demo-manual/QTR5800-user-manual.pdf"))}));
    CardFolder saved;

    // Named relative to where the command was given; told by its full path.
    ASSERT_TRUE(m_card.Start({QStringLiteral("--cli"), QStringLiteral("--card"), m_card.Root(), QStringLiteral("--manual"),
                              QStringLiteral("manual.pdf")},
                             CardProgram::ConsoleEnvironment(m_server.BaseUrl()), saved.Root()));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 0);
    EXPECT_EQ(saved.Read(QStringLiteral("manual.pdf")), manual);
    const QByteArray told = m_card.StandardOutput();
    EXPECT_TRUE(told.endsWith("\nThe manual was saved to "
                              + QFile::encodeName(saved.Path(QStringLiteral("manual.pdf"))) + ".\n"))
        << told.toStdString();
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));

    EXPECT_EQ(Run({QStringLiteral("--manual"), saved.Path(QStringLiteral("missing/manual.pdf"))}), 6);
    const QStringList toM = {QStringLiteral("--manual"), saved.Path(QStringLiteral("m.pdf"))};
    LoopbackPeer notAManual(LoopbackPeer::Mode::Answer, "<html></html>");
    EXPECT_EQ(RunAgainst(notAManual.BaseUrl(), toM), 8);
    LoopbackPeer closed(LoopbackPeer::Mode::Answer, "", [](const QByteArray&) { return false; });
    EXPECT_EQ(RunAgainst(closed.BaseUrl(), toM), 2);
    // The server names the manual, but its transfer fails.
    LoopbackPeer manualGone(LoopbackPeer::Mode::Answer, "PDF AT: " + closed.BaseUrl().toUtf8() + "/m.pdf");
    EXPECT_EQ(RunAgainst(manualGone.BaseUrl(), toM), 5);
    EXPECT_FALSE(saved.Exists(QStringLiteral("m.pdf")));
}

// Typed on a terminal: the password is asked for without echo, and the
// progress of a file is one line redrawn in place.
TEST_F(CommandLineRun, OnATerminalThePasswordIsAskedWithoutEchoAndProgressIsRedrawn)
{
    ASSERT_TRUE(PublishCatalogue(m_server, BigSoftware()));
    ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), QByteArray("serial=") + kSerial + "\r\n"));
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Start(m_card.Path(QStringLiteral("qtr5800.exe")), {QStringLiteral("--cli")},
                               CardProgram::ConsoleEnvironment(m_server.BaseUrl()), m_card.Root()));

    ASSERT_TRUE(terminal.WaitFor("Password: ", kRunTimeoutMs)) << terminal.Screen().toStdString();
    EXPECT_FALSE(terminal.Echoes());
    ASSERT_TRUE(terminal.Type(QByteArray(kPassword) + "\n"));
    ASSERT_TRUE(terminal.WaitForExit(kRunTimeoutMs)) << terminal.Screen().toStdString();

    EXPECT_EQ(terminal.ExitCode(), 0) << terminal.Screen().toStdString();
    const QByteArray& screen = terminal.Screen();
    EXPECT_FALSE(screen.contains(kPassword));
    EXPECT_TRUE(terminal.Echoes());
    EXPECT_TRUE(screen.contains("\r[2/4] maps\\big.bin — ")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\x1b[K"));
    EXPECT_TRUE(screen.endsWith("Update complete\r\n")) << screen.toStdString();
    EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(BigSoftware()));
    EXPECT_TRUE(m_card.NothingLeftInCard());
}

// A large file already on the card is checked with a line of its own; the
// JSON events tell of transfers only.
TEST_F(CommandLineRun, LargeCurrentFileShowsItsCheck)
{
    ASSERT_TRUE(PublishCatalogue(m_server, BigSoftware()));
    ASSERT_EQ(Run(), 0);
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Start(m_card.Path(QStringLiteral("qtr5800.exe")), {QStringLiteral("--cli")},
                               CardProgram::ConsoleEnvironment(m_server.BaseUrl()), m_card.Root()));
    ASSERT_TRUE(terminal.WaitForExit(kRunTimeoutMs)) << terminal.Screen().toStdString();
    EXPECT_EQ(terminal.ExitCode(), 0);
    EXPECT_TRUE(terminal.Screen().contains("\r[2/4] Checking maps\\big.bin — ")) << terminal.Screen().toStdString();

    EXPECT_EQ(Run({QStringLiteral("--json")}), 0);
    EXPECT_FALSE(m_card.StandardOutput().contains("\"progress\""));
}

// On a terminal of 80 columns the progress line is redrawn in place and
// never takes more than 79 columns (a Japanese character takes two), so it
// never wraps; a long name is cut in its middle. The status log's lines are
// printed whole.
class NarrowTerminal : public CommandLineRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(NarrowTerminal, ProgressLineFitsAndNeverWraps)
{
    const QString longName = QStringLiteral("maps/europe/detailed-road-and-diagnostic-coverage-of-the-whole-continent.bin");
    QByteArray big(8 * 1024 * 1024, 'M');
    ASSERT_TRUE(PublishCatalogue(m_server, {{longName, big, true, "2"}}));
    ThrottledRelay slowLine(m_server.Port(), 4 * 1024 * 1024);
    QProcessEnvironment environment = CardProgram::ConsoleEnvironment(slowLine.BaseUrl());
    environment.insert(QStringLiteral("LANG"), QLatin1String(GetParam()));
    environment.insert(QStringLiteral("LC_ALL"), QLatin1String(GetParam()));
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Start(m_card.Path(QStringLiteral("qtr5800.exe")), {QStringLiteral("--cli")}, environment,
                               m_card.Root(), 80));
    ASSERT_TRUE(terminal.WaitForExit(kRunTimeoutMs)) << terminal.Screen().toStdString();
    EXPECT_EQ(terminal.ExitCode(), 0) << terminal.Screen().toStdString();

    // Each redraw of the line, and each line, as the terminal shows it.
    int redraws = 0;
    const QString screen = QString::fromUtf8(terminal.Screen()).remove(QStringLiteral("\x1b[K"));
    for (const QString& line : screen.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("[1/1] ")))
            continue;
        EXPECT_LE(DisplayColumns(line), 79) << line.toStdString();
        EXPECT_TRUE(line.startsWith(QStringLiteral("[1/1] maps\\europe\\de")) && line.contains(QStringLiteral("...")))
            << line.toStdString();
        ++redraws;
    }
    EXPECT_GE(redraws, 3) << terminal.Screen().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, NarrowTerminal, ::testing::Values("C.UTF-8", "ja_JP.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "English" : "Japanese");
                         });

// The run caught in the middle of the big file, after a set number of its
// bytes: the link drops and the retries are refused or dropped too, or the
// link hangs and the program gets a signal. What reached the card stays as a
// part for the next run, which asks only for the rest.
class InterruptedFile : public CommandLineRun {
protected:
    // Publishes the software with a big file of `size` bytes and starts the
    // program through a proxy that passes `cut` bytes of the big file's first
    // answer, then closes or holds the connection; the big file's later
    // requests get `retries` bytes of their answers (CuttingProxy::Cut).
    void StartAndCut(qsizetype size, qint64 cut, CuttingProxy::AfterCut afterCut, qint64 retries = CuttingProxy::kWhole,
                     const QStringList& arguments = {})
    {
        m_software = SoftwareWithBigFile(size);
        ASSERT_TRUE(PublishCatalogue(m_server, m_software));
        m_proxy = std::make_unique<CuttingProxy>(m_server.Port(), CutEntryAnswers(1, 2 + cut, retries),
                                                 CuttingProxy::Server::AsItIs, afterCut);
        Start(arguments, m_proxy->BaseUrl());
    }

    // Waits until the part on the card holds the bytes that the proxy let
    // through but the last block (they reach the card a MiB at a time).
    void WaitForThePart(qint64 cut)
    {
        ASSERT_TRUE(WaitUntil([&] { return m_proxy->Held() == 1; }, kRunTimeoutMs, 1));
        const qint64 onCard = cut - kCardBlock;
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(m_card.Path(kPart)).size() >= onCard; }, kRunTimeoutMs, 1));
    }

    // Nothing half-written under a real name; the part and its record stay.
    // Returns the bytes that the record counts.
    qint64 ExpectPartKept() const
    {
        EXPECT_FALSE(m_card.Exists(QStringLiteral("receiving.qtrtmp")));
        EXPECT_FALSE(m_card.Exists(QStringLiteral("maps/big.bin")));
        EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
        EXPECT_TRUE(m_card.NothingLeftInCard());
        EXPECT_TRUE(m_card.Exists(kPart));
        qint64 recorded = 0;
        for (const QByteArray& line : m_card.Read(QStringLiteral("resume.qtrrec")).split('\n')) {
            if (line.startsWith("bytes="))
                recorded = line.mid(6).toLongLong();
        }
        EXPECT_LE(recorded, QFileInfo(m_card.Path(kPart)).size());
        return recorded;
    }

    // The next run asks for the big file from the recorded byte on (and for
    // the files after it) and leaves the card current, with no part left.
    void ExpectNextRunTakesTheRest(qint64 recorded)
    {
        m_proxy.reset();
        m_server.ClearRequests();
        EXPECT_EQ(Run(), 0) << m_card.StandardError().toStdString();
        const QStringList bigFileRequests = Heard(m_server.Requests()).filter(QStringLiteral("/script/get.php f=1"));
        EXPECT_EQ(bigFileRequests, QStringList{QStringLiteral("/script/get.php f=1&o=%1").arg(recorded)});
        EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(m_software));
        EXPECT_FALSE(m_card.Exists(kPart));
        EXPECT_FALSE(m_card.Exists(QStringLiteral("resume.qtrrec")));
    }

    const QString kPart = QStringLiteral("resume.qtrpart");
    static constexpr qint64 kCardBlock = 1 << 20;
    std::vector<CatalogueFile> m_software;
    std::unique_ptr<CuttingProxy> m_proxy;
};

constexpr qsizetype kSmallBigFile = 4 << 20;
constexpr qint64 kSixtyPercent = kSmallBigFile * 6 / 10;
constexpr qsizetype kLargeBigFile = 24 << 20;
// Past the first record, which a part gets every 8 MiB.
constexpr qint64 kPastFirstRecord = 14 << 20;

// A file cut short whose retries are refused by an error page, or dropped
// again: exit 5 after the retries, and the part with its record, counting
// every byte that arrived, whatever the file's size.
struct CutCase {
    const char* name;
    qsizetype size;
    qint64 cut;
    qint64 retries;
    QByteArray message;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CutRun : public InterruptedFile, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutRun, EndsWithCode5AndKeepsThePart)
{
    const CutCase& c = GetParam();
    StartAndCut(c.size, c.cut, CuttingProxy::AfterCut::Close, c.retries);
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(m_card.ExitCode(), 5);
    EXPECT_TRUE(m_card.StandardError().contains(c.message)) << m_card.StandardError().toStdString();
    const qint64 recorded = ExpectPartKept();
    EXPECT_EQ(recorded, c.cut);
    ExpectNextRunTakesTheRest(recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutRun,
    ::testing::Values(CutCase{"RefusedSmallFile", kSmallBigFile, kSixtyPercent, CuttingProxy::kRefused,
                              "Download cannot be completed (3)"},
                      CutCase{"RefusedLargeFile", kLargeBigFile, kPastFirstRecord, CuttingProxy::kRefused,
                              "Download cannot be completed (3)"},
                      // Retried in vain after 1 s, 4 s and 15 s.
                      CutCase{"DroppedAgain", kSmallBigFile, kSixtyPercent, 0, "Download cannot be completed (1)"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A signal while the link hangs in the middle of the big file: its exit
// code, and what standard error says whatever the form of the report. An
// orderly end records the part as it stands; a kill keeps the last record,
// made every 8 MiB.
struct SignalCase {
    const char* name;
    int signal;
    const char* option;
    int exitCode;
    QByteArray standardError;
    qsizetype size = kSmallBigFile;
    qint64 cut = kSixtyPercent;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalledRun : public InterruptedFile, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalledRun, EndsAtOnceAndTheNextRunTakesTheRest)
{
    const SignalCase& c = GetParam();
    StartAndCut(c.size, c.cut, CuttingProxy::AfterCut::Hold, CuttingProxy::kWhole,
                c.option ? QStringList{QLatin1String(c.option)} : QStringList());
    WaitForThePart(c.cut);
    ::kill(pid_t(m_card.Pid()), c.signal);
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    const qint64 recorded = ExpectPartKept();
    if (c.signal == SIGKILL) {
        EXPECT_FALSE(m_card.ExitedNormally());
        EXPECT_GE(recorded, 8 << 20);
        EXPECT_LT(recorded, (8 << 20) + kCardBlock);
    } else {
        EXPECT_TRUE(m_card.ExitedNormally());
        EXPECT_EQ(m_card.ExitCode(), c.exitCode);
        EXPECT_EQ(m_card.StandardError(), c.standardError);
        EXPECT_GE(recorded, c.cut - kCardBlock);
        EXPECT_LE(recorded, c.cut);
    }
    ExpectNextRunTakesTheRest(recorded);
}

const QByteArray kInterrupted = "Interrupted; every file on the card is whole.\n";

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledRun,
    ::testing::Values(SignalCase{"CtrlC", SIGINT, nullptr, 130, kInterrupted},
                      SignalCase{"CtrlCQuiet", SIGINT, "--quiet", 130, kInterrupted},
                      SignalCase{"CtrlCJson", SIGINT, "--json", 130, kInterrupted},
                      SignalCase{"Terminate", SIGTERM, nullptr, 143, {}},
                      SignalCase{"Kill", SIGKILL, nullptr, 0, {}, kLargeBigFile, kPastFirstRecord}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// --help and --version answer without a display and without --cli, in the
// interface language.
struct AnswerCase {
    const char* name;
    QStringList arguments;
    const char* language; // LANG, or none
    QByteArray expected;
    QByteArray absent;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerWithoutDisplay : public CommandLineRun, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerWithoutDisplay, ExitsWithZero)
{
    QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_server.BaseUrl());
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    if (GetParam().language) {
        environment.insert(QStringLiteral("LANG"), QLatin1String(GetParam().language));
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(GetParam().language));
    }
    ASSERT_TRUE(m_card.Start(GetParam().arguments, environment));
    ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs));
    EXPECT_TRUE(m_card.ExitedNormally());
    EXPECT_EQ(m_card.ExitCode(), 0);
    const QByteArray output = m_card.StandardOutput();
    EXPECT_TRUE(output.contains(GetParam().expected)) << output.toStdString();
    if (!GetParam().absent.isEmpty()) {
        EXPECT_FALSE(output.contains(GetParam().absent)) << output.toStdString();
    }
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerWithoutDisplay,
    ::testing::Values(AnswerCase{"Help", {"--help"}, "C", "Usage: qtr5800.exe --cli [options]", {}},
                      AnswerCase{"HelpWithSwitch", {"/b", "--help"}, "C", "  4  the device needs registration", {}},
                      AnswerCase{"Version", {"--version"}, "C", "qtr5800 ", {}},
                      AnswerCase{"JapaneseHelp", {"--help"}, "ja_JP.UTF-8",
                                 QStringLiteral("使い方: qtr5800.exe --cli [オプション]").toUtf8(), "Usage:"},
                      AnswerCase{"JapaneseExitCodes", {"--cli", "--help"}, "ja_JP.UTF-8",
                                 QStringLiteral("  10  このSDカードでは別のアップデートを実行中").toUtf8(),
                                 "another update"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

} // namespace
