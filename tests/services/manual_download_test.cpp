#include "services/manual_download.h"

#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "text/message_catalogue.h"
#include "text/ui_language.h"
#include "task/update_task.h"
#include "task/window_messages.h"

#include "loopback_peer.h"
#include "reference_server.h"
#include "scripted_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr char kSerial[] = "QTR000001";
constexpr char kPassword[] = "secret";
constexpr char kDemoManual[] = "res/demo-manual/QTR5800-user-manual.pdf";
constexpr char kDemoManualName[] = "QTR5800-user-manual.pdf";

QString Text(MessageKey key)
{
    return GetCatalogueText(key).toString();
}

// Comparing whole boxes also pins the single OK button and the absence of an icon, not just the
// text.
ShownMessageBox Box(MessageKey key)
{
    return {Text(key), MessageBoxButtons::Ok, MessageBoxIcon::None};
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A failed open is recorded but does not stop the helper; readAll then gives an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs the task on this thread through a scripted window that answers the
// save dialog with savePath (empty: cancelled).
std::shared_ptr<ScriptedWindow> RunDownload(const QString& serial, const QString& password,
                                            const QString& savePath = {})
{
    auto window = std::make_shared<ScriptedWindow>();
    if (!savePath.isEmpty())
        window->QueueSavePath(savePath);
    UpdateTask task;
    task.window = window;
    task.serial = serial;
    task.password = password;
    // The return value is 0 for success, cancelling and every failure tried here, so the tests
    // have to tell the outcomes apart through the window.
    EXPECT_EQ(DownloadManual(task), 0);
    return window;
}

// English texts, no proxy, and a system temporary folder of the test's own,
// so that what the task leaves there can be seen.
class ManualDownloadBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUiLanguageIdForTesting(0x0409);
        SetProxyDiscoveryForTesting([](QString&) { return false; });
        // Qt takes its temporary folder from TMPDIR on Unix, so the variable has to be changed
        // before the task runs and put back afterwards.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_systemTemp.path().toLocal8Bit());
        // A run never begins with the counters at zero: the last task left them.
        GetProgressState().SetCounters(7, 9);
    }

    void TearDown() override
    {
        qputenv("TMPDIR", m_previousTemp);
        SetProxyDiscoveryForTesting({});
        // Checked here so that every test on this fixture covers it, whether the run saved, was
        // cancelled or failed. It must come before the folder's own destructor, which would delete
        // the evidence.
        EXPECT_TRUE(QDir(m_systemTemp.path()).isEmpty()) << "the downloaded copy is left behind";
    }

    QString SavePath(const QString& name) const { return m_saveFolder.filePath(name); }
    QStringList SaveFolderEntries() const
    {
        // Hidden entries are listed too, so a leftover under a dot name would also fail the
        // comparison.
        return QDir(m_saveFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // GoogleTest builds a new fixture object for each test, so this folder starts empty every
    // time.
    QTemporaryDir m_saveFolder;

private:
    QTemporaryDir m_systemTemp;
    QByteArray m_previousTemp;
};

// The reference server, started once, with a device and the demo manual.
class ManualDownload : public ManualDownloadBase {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<ReferenceServer>();
        // The device is added only if the server started. The combined result is kept because each
        // test's SetUp is what asserts it.
        s_started = s_server->Start() && s_server->Admin({"device-add", kSerial, kPassword});
    }

    // Ends the server with the suite instead of leaving it to static destruction at exit.
    static void TearDownTestSuite() { s_server.reset(); }

    // The manual is set again for every test because one of them replaces it with an empty
    // document. The requests are cleared last, so that the counts checked later hold nothing from
    // earlier tests.
    void SetUp() override
    {
        ManualDownloadBase::SetUp();
        ASSERT_TRUE(s_started);
        SetServerBaseUrl(s_server->BaseUrl());
        ASSERT_TRUE(s_server->Admin({"manual", SourcePath(kDemoManual)}));
        s_server->ClearRequests();
    }

    static std::unique_ptr<ReferenceServer> s_server;
    static bool s_started;
};

std::unique_ptr<ReferenceServer> ManualDownload::s_server;
bool ManualDownload::s_started = false;

} // namespace

TEST_F(ManualDownload, SavesOpensAndResetsTheProgress)
{
    const QString path = SavePath("chosen.pdf");
    const auto window = RunDownload(kSerial, kPassword, path);

    const QByteArray manual = ReadFile(SourcePath(kDemoManual));
    EXPECT_EQ(ReadFile(path), manual);
    // Exactly one entry: no partial or temporary file may remain beside the chosen one.
    EXPECT_EQ(SaveFolderEntries(), QStringList{"chosen.pdf"});
    EXPECT_EQ(window->SaveDialogDefaultNames(), std::vector<QString>{kDemoManualName});
    EXPECT_EQ(window->OpenedFiles(), std::vector<QString>{path});
    EXPECT_TRUE(window->MessageBoxes().empty());

    const std::vector<ServerRequest> requests = s_server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, QLatin1String(kManualScriptPath));
    // The recorded body shows the password masked, so this pins the field names and their order
    // but not the password's value.
    EXPECT_EQ(requests[0].body, QByteArray("serial=QTR000001&pwd=[hidden]"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, QStringLiteral("/download.php/manual/") + kDemoManualName);
    EXPECT_TRUE(requests[1].cookie.isNull()) << "the download has a session of its own";

    const std::vector<ProgressSnapshot> copies = window->StatusCopies();
    ASSERT_GE(copies.size(), 3u);
    // The current value is zeroed at once, while the old maximum of 9 stays until the size of the
    // document is known.
    EXPECT_EQ(copies.front(), (ProgressSnapshot{Text('('), 0, 9}));
    EXPECT_EQ(copies[1], (ProgressSnapshot{Text('A'), 0, 9}));
    // The counters run in whole kilobytes, rounded down: 2500 bytes would count as 2.
    const int kilobytes = static_cast<int>(manual.size() / 1024);
    // Searched for rather than expected at a fixed index, since the number of copies in between
    // depends on how the data arrives.
    EXPECT_NE(std::find(copies.begin(), copies.end(), ProgressSnapshot{Text('A'), kilobytes, kilobytes}),
              copies.end()) << "the progress reached the whole document";
    EXPECT_EQ(copies.back(), (ProgressSnapshot{Text('A'), 0, 0}));
}

TEST_F(ManualDownload, CancelledSaveStoresNothingAndResetsTheProgress)
{
    const auto window = RunDownload(kSerial, kPassword);

    // The dialog comes after the transfer, so a cancelled run has already fetched the document,
    // and its temporary copy must still be removed.
    EXPECT_EQ(window->SaveDialogDefaultNames(), std::vector<QString>{kDemoManualName});
    EXPECT_TRUE(SaveFolderEntries().isEmpty());
    EXPECT_TRUE(window->OpenedFiles().empty());
    EXPECT_TRUE(window->MessageBoxes().empty());
    ASSERT_FALSE(window->StatusCopies().empty());
    EXPECT_EQ(window->StatusCopies().back(), (ProgressSnapshot{Text('A'), 0, 0}));
}

TEST_F(ManualDownload, UnwritablePlaceSaysSoAndStillResetsTheProgress)
{
    ASSERT_TRUE(QDir(m_saveFolder.path()).mkdir("folder"));
    // Two ways to fail: the parent folder does not exist, or the target is itself a folder. The
    // checks below also show that "missing" is not created and "folder" is not replaced.
    for (const QString& name : {QStringLiteral("missing/chosen.pdf"), QStringLiteral("folder")}) {
        SCOPED_TRACE(name.toStdString());
        const auto window = RunDownload(kSerial, kPassword, SavePath(name));

        EXPECT_EQ(window->MessageBoxes(), std::vector<ShownMessageBox>{Box('B')});
        EXPECT_TRUE(window->OpenedFiles().empty());
        EXPECT_EQ(SaveFolderEntries(), QStringList{"folder"});
        EXPECT_TRUE(QFileInfo(SavePath("folder")).isDir());
        ASSERT_FALSE(window->StatusCopies().empty());
        EXPECT_EQ(window->StatusCopies().back(), (ProgressSnapshot{Text('A'), 0, 0}));
    }
}

// Only a PDF document that the server sent with success is saved: an error
// page, or an empty or other document, leaves the chosen file as it was.
TEST_F(ManualDownloadBase, OnlyAManualIsSaved)
{
    const struct {
        const char* name;
        LoopbackPeer::Answer document;
        MessageKey key;
    } cases[] = {
        {"error page", {500, "<html><body>Internal Server Error</body></html>"}, '5'},
        {"PDF with an error status", {404, "%PDF-1.4 not found"}, '5'},
        {"HTML page", {200, "<html>maintenance</html>"}, '*'},
        {"empty document", {200, ""}, '*'},
    };
    const QString path = SavePath("chosen.pdf");
    {
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("%PDF-1.4 the manual saved before");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quint16 port = 0;
        LoopbackPeer peer([&](const QByteArray& request) {
            if (request.startsWith("POST /script/manual.php"))
                return LoopbackPeer::Answer{200, "PDF AT: http://127.0.0.1:" + QByteArray::number(port) + "/m.pdf"};
            return c.document;
        });
        port = peer.Port();
        SetServerBaseUrl(peer.BaseUrl());

        const auto window = RunDownload(kSerial, kPassword, path);

        EXPECT_EQ(window->MessageBoxes(), std::vector<ShownMessageBox>{Box(c.key)});
        EXPECT_TRUE(window->SaveDialogDefaultNames().empty());
        EXPECT_TRUE(window->OpenedFiles().empty());
        EXPECT_EQ(ReadFile(path), "%PDF-1.4 the manual saved before");
        EXPECT_EQ(SaveFolderEntries(), QStringList{"chosen.pdf"});
    }
}

TEST_F(ManualDownload, WrongCredentialsAreAnInvalidAnswer)
{
    // A save path is queued although no dialog may open, so a run that went on by mistake would
    // not look like a cancelled one.
    const auto window = RunDownload(kSerial, "wrong", SavePath("chosen.pdf"));

    EXPECT_EQ(window->MessageBoxes(), std::vector<ShownMessageBox>{Box('*')});
    EXPECT_TRUE(window->SaveDialogDefaultNames().empty());
    // The connecting line stays, and so do the counters.
    EXPECT_EQ(window->StatusCopies(), std::vector<ProgressSnapshot>{(ProgressSnapshot{Text('('), 0, 9})});
    // Only the script was asked; no document request followed.
    EXPECT_EQ(s_server->Requests().size(), 1u);
}

TEST_F(ManualDownload, MissingCredentialsStopBeforeAnyRequest)
{
    const struct {
        const char* serial;
        const char* password;
    } cases[] = {{"", kPassword}, {kSerial, ""}, {"", ""}};
    for (const auto& credentials : cases) {
        SCOPED_TRACE(std::string(credentials.serial) + "/" + credentials.password);
        const auto window = RunDownload(credentials.serial, credentials.password, SavePath("chosen.pdf"));

        EXPECT_EQ(window->MessageBoxes(), std::vector<ShownMessageBox>{Box('\'')});
        // The window gets no message at all, not even the connecting line, because the check comes
        // before any progress is shown.
        EXPECT_TRUE(window->Messages().empty());
        EXPECT_TRUE(window->SaveDialogDefaultNames().empty());
    }
    EXPECT_TRUE(s_server->Requests().empty());
    // Still the 7 from SetUp, after all three runs.
    EXPECT_EQ(GetProgressState().Snapshot().current, 7);
}

namespace {

// An answer of a stand-in server, and the message it leads to. A null
// answer stands for a server that cannot be reached.
struct StandInAnswer {
    const char* name;
    const char* answer;
    MessageKey key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StandInAnswer. The null case is handled apart because a std::string cannot be built from a null
// pointer.
void PrintTo(const StandInAnswer& row, std::ostream* out)
{
    *out << (row.answer ? '"' + std::string(row.answer) + '"' : std::string("no server"));
}

class ManualDownloadFailure : public ManualDownloadBase, public ::testing::WithParamInterface<StandInAnswer> {
};

} // namespace

TEST_P(ManualDownloadFailure, EndsWithItsMessageAndNothingSaved)
{
    // Declared outside the branch so that the peer lives through the run and can be questioned
    // afterwards.
    std::unique_ptr<LoopbackPeer> peer;
    if (GetParam().answer) {
        peer = std::make_unique<LoopbackPeer>(LoopbackPeer::Mode::Answer, GetParam().answer);
        ASSERT_NE(peer->Port(), 0);
        SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer->Port()));
    } else {
        // Nothing is expected to listen on port 1, so the connection is refused.
        SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    }

    const auto window = RunDownload(kSerial, kPassword, SavePath("chosen.pdf"));

    EXPECT_EQ(window->MessageBoxes(), std::vector<ShownMessageBox>{Box(GetParam().key)});
    EXPECT_TRUE(window->SaveDialogDefaultNames().empty());
    EXPECT_TRUE(SaveFolderEntries().isEmpty());
    ASSERT_FALSE(window->StatusCopies().empty());
    // The last status text tells how far the run got. Only key '5' belongs to a failed document
    // transfer, which happens after the text has changed to 'A'; the other failures end while it
    // is still '('.
    EXPECT_EQ(window->StatusCopies().back().text, Text(GetParam().key == '5' ? 'A' : '('));
    if (peer) {
        ASSERT_FALSE(peer->RequestHeads().isEmpty());
        EXPECT_TRUE(peer->RequestHeads().front().startsWith("POST /script/manual.php "));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ManualDownloadFailure,
                         ::testing::Values(StandInAnswer{"NoServer", nullptr, ')'},
                                           StandInAnswer{"Https", "PDF AT: https://127.0.0.1/m.pdf", '*'},
                                           StandInAnswer{"LowerCase", "pdf at: http://127.0.0.1/m.pdf", '*'},
                                           StandInAnswer{"CutPrefix", "PDF AT: http:/", '*'},
                                           StandInAnswer{"OneByte", "P", '*'},
                                           StandInAnswer{"Empty", "", '*'},
                                           StandInAnswer{"DocumentUnreachable", "PDF AT: http://127.0.0.1:1/x.pdf", '5'}),
                         [](const ::testing::TestParamInfo<StandInAnswer>& info) { return info.param.name; });

// Both requests go through the proxy that discovery finds; the download
// asks for the URL exactly as the answer gave it.
TEST_F(ManualDownloadBase, BothRequestsUseTheDiscoveredProxy)
{
    const QByteArray answer = "PDF AT: http://manual.invalid/docs/m.pdf?v=2#x";
    const QByteArray document = "%PDF-1.4 through the proxy";
    LoopbackPeer proxy([&](const QByteArray& request) {
        return LoopbackPeer::Answer{200, request.startsWith("GET ") ? document : answer};
    });
    ASSERT_NE(proxy.Port(), 0);
    SetProxyDiscoveryForTesting([&proxy](QString& found) {
        found = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
        return true;
    });
    SetServerBaseUrl(QStringLiteral("http://server.invalid"));

    const QString path = SavePath("m.pdf");
    const auto window = RunDownload(kSerial, kPassword, path);

    const QList<QByteArray> heads = proxy.RequestHeads();
    ASSERT_EQ(heads.size(), 2);
    EXPECT_TRUE(heads[0].startsWith("POST http://server.invalid/script/manual.php ")) << heads[0].constData();
    EXPECT_TRUE(heads[1].startsWith("GET http://manual.invalid/docs/m.pdf?v=2 ")) << heads[1].constData();
    EXPECT_EQ(window->SaveDialogDefaultNames(), std::vector<QString>{"m.pdf?v=2#x"});
    EXPECT_EQ(ReadFile(path), document);
}

TEST(ManualDefaultFileName, IsTheTailAfterTheLastSlashBeforeTheFinalTwoBytes)
{
    const QString longName = QString(120, QLatin1Char('n')) + ".pdf";
    // Each emoji takes two UTF-16 units, so this is 120 + 4 = 124 units long. The expected 47
    // emoji and ".pdf" make 98, and a 48th would need 100. Long names lose their beginning, which
    // keeps the extension.
    const QString longWide = QStringLiteral("😀").repeated(60) + ".pdf";
    const struct {
        QByteArray answer;
        QString name;
    } cases[] = {
        {"PDF AT: http://host/docs/manual.pdf", "manual.pdf"},
        {"PDF AT: http://host/docs/", "docs/"},
        {"PDF AT: http://host/a/b", "a/b"},
        {"PDF AT: http://host/取扱説明書.pdf", QStringLiteral("取扱説明書.pdf")},
        {"PDF AT: http://host/" + longName.toUtf8(), longName.right(kMaxManualFileNameLength)},
        // The cut never leaves half a character.
        {"PDF AT: http://host/" + longWide.toUtf8(), QStringLiteral("😀").repeated(47) + ".pdf"},
        {"PDF AT: http://", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ManualDefaultFileName(row.answer), row.name) << row.answer.constData();
}
