#include "services/log_upload.h"
#include "task/update_task.h"

#include "net/http_session.h"
#include "net/server_config.h"

#include "loopback_peer.h"
#include "reference_server.h"
#include "temp_card.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr char kSerial[] = "QTR000001";

// One request of a walk in a line: the body of an announcement ("dir=s"),
// the parts of an upload ("file(b.log) name=b.log"), else the path.
QString Describe(const ServerRequest& request)
{
    if (request.path == QLatin1String(kLogSetDirScriptPath))
        return QString::fromUtf8(request.body);
    if (request.path != QLatin1String(kLogUploadScriptPath))
        return request.path;
    QStringList parts;
    for (const ServerRequest::Part& part : request.parts)
        parts.append(part.filename.isNull() ? part.name + QLatin1Char('=') + part.value
                                            : part.name + QLatin1Char('(') + part.filename + QLatin1Char(')'));
    return parts.join(QLatin1Char(' '));
}

// Every file below folder, by its path below it, with its contents.
QMap<QString, QByteArray> FilesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// Walks the logs folder of the card's updater through a session that
// passed the update check on the reference server.
class LogUploadTest : public ::testing::Test {
protected:
    explicit LogUploadTest(CardFormat format = CardFormat::Folder)
        : m_card(format)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsReady()) << m_card.Error().toStdString();
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({"device-add", kSerial, "secret"}));
        SetServerBaseUrl(m_server.BaseUrl());
        // The server files uploads only for a session whose update check passed.
        m_session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
        m_session.AddField(QStringLiteral("serial=%1&pwd=secret&clientversion=306").arg(kSerial));
        ASSERT_EQ(m_session.Perform(), CURLE_OK);
        m_server.ClearRequests();
        UploadSession = &m_session;
        LogUploadFailed = false;
    }

    void TearDown() override
    {
        UploadSession = nullptr;
        SetServerBaseUrl(m_previousBaseUrl);
    }

    QStringList Walk()
    {
        UploadLogDirectory(LogDirectoryFor(m_card.Path(QStringLiteral("qtr5800.exe"))));
        return Requests();
    }

    QStringList Requests() const
    {
        QStringList described;
        for (const ServerRequest& request : m_server.Requests()) {
            EXPECT_FALSE(request.cookie.isNull()) << "a walk request without the session's cookie";
            described.append(Describe(request));
        }
        return described;
    }

    QMap<QString, QByteArray> Stored() const
    {
        return FilesBelow(m_server.DataDir() + QStringLiteral("/logs/") + QLatin1String(kSerial));
    }

    const QString m_previousBaseUrl = ServerBaseUrl();
    ReferenceServer m_server;
    TempCard m_card;
    HttpSession m_session;
};

struct TreeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // below the card root, with contents
    std::vector<const char*> emptyFolders;                 // below the card root
    QStringList requests;                                   // in the order sent
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each tree on each file system that a card carries.
class LogTreeTest : public LogUploadTest, public ::testing::WithParamInterface<std::tuple<TreeCase, CardFormat>> {
protected:
    LogTreeTest()
        : LogUploadTest(std::get<1>(GetParam()))
    {
    }
};

const TreeCase kTreeCases[] = {
    {"OnlyFileInLogsFolder", {{"logs/a.log", "alpha"}}, {}, {"file(a.log) name=a.log"}},
    {"FileInSubfolder", {{"logs/s/b.log", "bravo"}}, {}, {"dir=s", "file(b.log) name=b.log"}},
    {"NestedSubfolder",
     {{"logs/s/deeper/c.log", "charlie"}},
     {},
     {"dir=s", "dir=s/deeper", "file(c.log) name=c.log"}},
    {"HiddenFileAndUtf8Names",
     {{"logs/.hidden", "hotel"}, {"logs/日誌/ログ.txt", "juliett"}},
     {},
     {"file(.hidden) name=.hidden", "dir=日誌", "file(ログ.txt) name=ログ.txt"}},
    {"EmptyLogsFolder", {}, {"logs"}, {}},
    {"EmptySubfolder", {}, {"logs/e"}, {"dir=e"}},
    {"NoLogsFolder", {{"ver.dat", "victor"}, {"wifi/mac.txt", "mike"}}, {}, {}},
};

// Every tree on every card, but Japanese names on FAT32: fusefat refuses to
// create a name that is not ASCII (EPERM), so the test could not lay them out.
std::vector<std::tuple<TreeCase, CardFormat>> TreesOnCards()
{
    std::vector<std::tuple<TreeCase, CardFormat>> cases;
    for (const TreeCase& tree : kTreeCases) {
        for (const CardFormat format : kCardFormats) {
            if (format != CardFormat::Fat32 || std::string(tree.name) != "HiddenFileAndUtf8Names")
                cases.emplace_back(tree, format);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Trees, LogTreeTest, ::testing::ValuesIn(TreesOnCards()),
                         [](const ::testing::TestParamInfo<LogTreeTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + CardFormatName(std::get<1>(info.param));
                         });

TEST_P(LogTreeTest, SendsEveryLogAndClearsTheLogsFolder)
{
    const TreeCase& c = std::get<0>(GetParam());
    QMap<QString, QByteArray> logs;
    QStringList otherFiles;
    for (const auto& [path, contents] : c.files) {
        const QString relative = QString::fromUtf8(path);
        ASSERT_TRUE(m_card.Write(relative, contents));
        if (relative.startsWith(QLatin1String("logs/")))
            logs.insert(relative.mid(5), contents);
        else
            otherFiles.append(relative);
    }
    for (const char* folder : c.emptyFolders)
        ASSERT_TRUE(QDir().mkpath(m_card.Path(QString::fromUtf8(folder))));
    const QString currentBefore = QDir::currentPath();

    EXPECT_EQ(Walk(), c.requests);

    EXPECT_EQ(QDir::currentPath(), currentBefore);
    EXPECT_FALSE(LogUploadFailed);
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs")));
    EXPECT_EQ(Stored(), logs);
    for (const QString& other : otherFiles)
        EXPECT_TRUE(m_card.Exists(other)) << other.toStdString();
}

// Walks on each file system that a card carries.
class LogUploadOnCard : public LogUploadTest, public ::testing::WithParamInterface<CardFormat> {
protected:
    LogUploadOnCard()
        : LogUploadTest(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(Cards, LogUploadOnCard, ::testing::ValuesIn(kCardFormats),
                         [](const auto& info) { return std::string(CardFormatName(info.param)); });

// The server files an upload under the folder announced last, so a file of
// the logs folder listed after a subfolder would land in that subfolder, in
// place of its namesake there. With eight subfolders some are listed before
// the file on any file system.
TEST_P(LogUploadOnCard, EachFileIsFiledInItsOwnFolder)
{
    QMap<QString, QByteArray> logs{{"x.log", "from logs"}};
    for (const char* folder : {"a", "b", "c", "d", "e", "f", "g", "h"})
        logs.insert(QStringLiteral("%1/x.log").arg(folder), QByteArray("from ") + folder);
    for (auto it = logs.cbegin(); it != logs.cend(); ++it)
        ASSERT_TRUE(m_card.Write(QStringLiteral("logs/") + it.key(), it.value()));

    const QStringList requests = Walk();

    ASSERT_EQ(requests.size(), 17);
    EXPECT_EQ(requests.first(), "file(x.log) name=x.log");
    EXPECT_EQ(Stored(), logs);
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs")));
}

TEST_F(LogUploadTest, EmptyLogsPathTouchesNothing)
{
    // The card root is the current folder, which an empty path would name.
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/a.log"), "alpha"));
    ASSERT_TRUE(m_card.Write(QStringLiteral("ver.dat"), "victor"));

    UploadLogDirectory(QString());

    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_FALSE(LogUploadFailed);
    EXPECT_TRUE(m_card.Exists(QStringLiteral("logs/a.log")));
    EXPECT_TRUE(m_card.Exists(QStringLiteral("ver.dat")));
}

TEST_F(LogUploadTest, WithoutSessionNothingIsSentOrDeleted)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/a.log"), "alpha"));
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/s/b.log"), "bravo"));
    UploadSession = nullptr;

    EXPECT_EQ(UploadLogFile(m_card.Path(QStringLiteral("logs/a.log"))), -1);
    EXPECT_TRUE(Walk().isEmpty());

    EXPECT_TRUE(LogUploadFailed);
    EXPECT_TRUE(m_card.Exists(QStringLiteral("logs/a.log")));
    EXPECT_TRUE(m_card.Exists(QStringLiteral("logs/s/b.log")));
}

TEST_F(LogUploadTest, LinksAndSpecialFilesAreLeftAlone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath(QStringLiteral("kept.log"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/s/b.log"), "bravo"));
    const QString folderLink = m_card.Path(QStringLiteral("logs/s/outside"));
    const QString fileLink = m_card.Path(QStringLiteral("logs/kept-link.log"));
    const QString pipe = m_card.Path(QStringLiteral("logs/s/pipe"));
    ASSERT_TRUE(QFile::link(outside.path(), folderLink));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("kept.log")), fileLink));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    EXPECT_EQ(Walk(), QStringList({"dir=s", "file(b.log) name=b.log"}));

    // A skipped entry is no failure: only the folders that hold one stay.
    EXPECT_FALSE(LogUploadFailed);
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs/s/b.log")));
    EXPECT_TRUE(QFileInfo(folderLink).isSymLink());
    EXPECT_TRUE(QFileInfo(fileLink).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(pipe));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("kept.log"))));
    EXPECT_EQ(Stored(), (QMap<QString, QByteArray>{{"s/b.log", "bravo"}}));
}

TEST_F(LogUploadTest, LogsFolderThatIsALinkIsNotFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath(QStringLiteral("a.log"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(outside.path(), m_card.Path(QStringLiteral("logs"))));

    EXPECT_TRUE(Walk().isEmpty());

    EXPECT_FALSE(LogUploadFailed);
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("a.log"))));
}

#ifdef Q_OS_WIN
TEST(LogDirectoryFor, NamesTheLogsFolderOfTheCardsDrive)
{
    // Wherever the program lies, even installed on another drive.
    TempCard card;
    const QString logs = QDir::toNativeSeparators(card.Root()).left(3) + QStringLiteral("logs");
    for (const QString& updaterPath : {card.Path("qtr5800.exe"), QStringLiteral("X:\\Programs\\qtr5800.exe"),
                                      QString()})
        EXPECT_EQ(LogDirectoryFor(updaterPath), logs) << updaterPath.toStdString();
}
#else
TEST(LogDirectoryFor, NamesTheCardsLogsFolder)
{
    // Wherever the program lies, even installed far from the card.
    TempCard card;
    const QString logs = card.Path("logs");
    for (const QString& updaterPath : {card.Path("qtr5800.exe"), QStringLiteral("/usr/bin/qtr5800"),
                                      QStringLiteral("/qtr5800.exe"), QString()})
        EXPECT_EQ(LogDirectoryFor(updaterPath), logs) << updaterPath.toStdString();
}

// The card root's logs folder, whatever path the window hands over: even a
// path cut short inside a long card folder's name does not lead above it.
TEST_F(LogUploadTest, LongCardPathTakesTheCardsOwnLogsFolder)
{
    // The folder that holds the card, and the card, 300 characters in all;
    // the path handed over ends inside the card's own name.
    QTemporaryDir top;
    const QString holder = QDir(top.path()).filePath(QString(199 - top.path().size() - 1, QLatin1Char('h')));
    const QString cardRoot = QDir(holder).filePath(QString(100, QLatin1Char('c')));
    ASSERT_EQ(cardRoot.size(), 300);
    ASSERT_TRUE(QDir().mkpath(cardRoot + QStringLiteral("/logs")));
    ASSERT_TRUE(QDir().mkpath(holder + QStringLiteral("/logs")));
    const QString beside = holder + QStringLiteral("/logs/beside.log");
    for (const QString& log : {cardRoot + QStringLiteral("/logs/card.log"), beside}) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("log");
    }
    ASSERT_TRUE(QDir::setCurrent(cardRoot));
    const QString handedOver = (cardRoot + QStringLiteral("/qtr5800.exe")).left(kMaxUpdaterPathLength);

    for (const QString& updaterPath : {handedOver, cardRoot + QStringLiteral("/qtr5800.exe"), QString()})
        EXPECT_EQ(LogDirectoryFor(updaterPath), cardRoot + QStringLiteral("/logs"));
    UploadLogDirectory(LogDirectoryFor(handedOver));
    QDir::setCurrent(m_card.Root());

    EXPECT_EQ(Requests(), QStringList{"file(card.log) name=card.log"});
    EXPECT_FALSE(QFileInfo::exists(cardRoot + QStringLiteral("/logs")));
    EXPECT_TRUE(QFileInfo::exists(beside));
}
#endif

// Only an answer that says the server stored the file lets the walk delete
// it: the reference server answers an error status when it has not.
TEST_F(LogUploadTest, LogThatTheServerDidNotStoreStays)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/a.log"), "alpha"));
    // A file where the device's log folder belongs: the server cannot store.
    const QString deviceLogs = m_server.DataDir() + QStringLiteral("/logs/") + QLatin1String(kSerial);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deviceLogs).path()));
    QFile blocker(deviceLogs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(Walk(), QStringList{"file(a.log) name=a.log"});
    EXPECT_TRUE(LogUploadFailed);
    EXPECT_EQ(m_card.Read(QStringLiteral("logs/a.log")), "alpha");

    // A session that never passed the update check is refused.
    QFile::remove(deviceLogs);
    HttpSession stranger;
    UploadSession = &stranger;
    EXPECT_EQ(UploadLogFile(m_card.Path(QStringLiteral("logs/a.log"))), -1);
    EXPECT_EQ(m_card.Read(QStringLiteral("logs/a.log")), "alpha");
}

// A log that the server refuses as too large would never go; it stays, and
// the logs after it are still deleted.
TEST_F(LogUploadTest, TooLargeLogStaysWithoutStoppingLaterDeletions)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/big.log"), "too large"));
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/s/c.log"), "charlie"));
    LoopbackPeer peer([](const QByteArray& request) {
        return request.contains("filename=\"big.log\"") ? LoopbackPeer::Answer{413, "ERR"} : LoopbackPeer::Answer{200, "ERR"};
    });
    SetServerBaseUrl(peer.BaseUrl());
    HttpSession session;
    UploadSession = &session;

    UploadLogDirectory(LogDirectoryFor(m_card.Path(QStringLiteral("qtr5800.exe"))));

    EXPECT_FALSE(LogUploadFailed);
    EXPECT_EQ(m_card.Read(QStringLiteral("logs/big.log")), "too large");
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs/s")));
}

enum class Failure {
    UploadRefused,   // the transfer of s/bad.log ends without an answer
    ServerError,     // the server answers s/bad.log with 500: it did not store it
    FileReadOnly,    // s/bad.log is sent, but no one may write it
    FileUnreadable,  // s/bad.log cannot be opened
    FileUndeletable, // s/bad.log is sent, then cannot be deleted
    NothingAnswered, // every transfer ends without an answer
};

class LogFailureTest : public ::testing::TestWithParam<Failure> {
protected:
    void TearDown() override
    {
        UploadSession = nullptr;
        SetServerBaseUrl(m_previousBaseUrl);
    }

    const QString m_previousBaseUrl = ServerBaseUrl();
};

const char* FailureName(Failure failure)
{
    static const char* const names[] = {"UploadRefused", "ServerError", "FileReadOnly", "FileUnreadable",
                                        "FileUndeletable", "NothingAnswered"};
    return names[static_cast<int>(failure)];
}

void PrintTo(Failure failure, std::ostream* out)
{
    *out << FailureName(failure);
}

INSTANTIATE_TEST_SUITE_P(Failures, LogFailureTest,
                         ::testing::Values(Failure::UploadRefused, Failure::ServerError, Failure::FileReadOnly,
                                           Failure::FileUnreadable, Failure::FileUndeletable, Failure::NothingAnswered),
                         [](const ::testing::TestParamInfo<Failure>& info) { return std::string(FailureName(info.param)); });

// The files go a.log, s/bad.log, s/deeper/c.log: the logs folder's own files
// before its subfolders', whatever order the folders list them in.
TEST_P(LogFailureTest, KeepsTheFailedFileAndEverythingAfterIt)
{
    const Failure failure = GetParam();
    if (failure == Failure::FileUnreadable && ::geteuid() == 0)
        GTEST_SKIP() << "root can read any file; UploadRefused and FileUndeletable stand in for it";
    TempCard card;
    ASSERT_TRUE(card.Write(QStringLiteral("logs/a.log"), "alpha"));
    ASSERT_TRUE(card.Write(QStringLiteral("logs/s/bad.log"), "bravo"));
    ASSERT_TRUE(card.Write(QStringLiteral("logs/s/deeper/c.log"), "charlie"));
    const QString bad = card.Path(QStringLiteral("logs/s/bad.log"));
    if (failure == Failure::FileUnreadable) {
        ASSERT_TRUE(QFile::setPermissions(bad, QFileDevice::Permissions()));
    }
    if (failure == Failure::FileReadOnly) {
        ASSERT_TRUE(QFile::setPermissions(bad, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "OK", [&](const QByteArray& request) {
        const bool forBad = request.contains("filename=\"bad.log\"");
        switch (failure) {
        case Failure::UploadRefused:
            return !forBad;
        case Failure::FileUndeletable:
            // A folder in the file's place, which no file deletion removes,
            // whatever the rights of the user running the test.
            if (forBad)
                return QFile::remove(bad) && QDir().mkdir(bad);
            return true;
        case Failure::ServerError:
        case Failure::FileReadOnly:
        case Failure::FileUnreadable:
            return true;
        case Failure::NothingAnswered:
            return false;
        }
        return true;
    }, [&](const QByteArray& request) {
        return failure == Failure::ServerError && request.contains("filename=\"bad.log\"") ? 500 : 200;
    });
    ASSERT_NE(peer.Port(), 0);
    SetServerBaseUrl(peer.BaseUrl());
    HttpSession session;
    UploadSession = &session;
    LogUploadFailed = false;

    UploadLogDirectory(LogDirectoryFor(card.Path(QStringLiteral("qtr5800.exe"))));

    EXPECT_TRUE(LogUploadFailed);
    EXPECT_EQ(card.Exists(QStringLiteral("logs/a.log")), failure == Failure::NothingAnswered);
    EXPECT_TRUE(card.Exists(QStringLiteral("logs/s/bad.log")));
    EXPECT_EQ(QFileInfo(bad).isDir(), failure == Failure::FileUndeletable);
    EXPECT_TRUE(card.Read(QStringLiteral("logs/s/deeper/c.log")) == "charlie");
    // Uploads go on after a failure.
    const QList<QByteArray> requests = peer.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const QByteArray& r) { return r.contains("filename=\"c.log\""); }));
}

} // namespace
