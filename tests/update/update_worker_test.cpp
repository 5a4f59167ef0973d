/*
 * Runs UpdateWorker from start to end against a local reference server or a loopback peer and
 * checks what the owner sees, which requests go out and what lands on the card. The fixture
 * prepares server, card and window; a test queues the owner's answers, starts the run and then
 * reads back the recorded boxes, messages and requests. Most runs stay on the test's own thread,
 * so the records are complete when Run returns. The batch test uses a real task thread and has to
 * wait for it. Language, proxy discovery and server address are set through free functions and
 * outlive a single fixture.
 */
#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "services/registration_submission.h"
#include "text/ui_language.h"
#include "task/progress_state.h"
#include "task/task_thread.h"
#include "update/update_worker.h"
#include "task/window_messages.h"

#include "loopback_peer.h"
#include "reference_server.h"
#include "scripted_window.h"
#include "temp_card.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

namespace {

// SetUp registers these three serials with the same password but in different states, so the
// serial alone selects the server's answer.
const QString kSerial = QStringLiteral("QTR000001");
const QString kUnregisteredSerial = QStringLiteral("QTR000002");
const QString kPendingSerial = QStringLiteral("QTR000003");
const QString kPassword = QStringLiteral("secret");

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;

// A box as the owner sees it in either language.
struct ExpectedBox {
    const char* english;
    const char* japanese;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;

    ShownMessageBox In(quint16 language) const
    {
        // Any language other than Japanese falls back to the English text.
        return {QString::fromUtf8(language == kJapanese ? japanese : english), buttons, icon};
    }
};

const ExpectedBox kNeedCredentials{"Need User ID and Password", "IDとパスワードを確認してください。"};
const ExpectedBox kCannotConnect{"Cannot connect to server", "サーバーからの応答がありません。"};
const ExpectedBox kInvalidResponse{"Invalid Response from server", "再試行してください。"};
// The text equals that of kInvalidResponse and just the icon differs, so the two constants keep
// apart the failures shown plainly and those shown as a warning.
const ExpectedBox kInvalidResponseWarning{"Invalid Response from server", "再試行してください。", MessageBoxButtons::Ok,
                                          MessageBoxIcon::Warning};
const ExpectedBox kWrongLengthWarning{"Invalid Response from server (#2)", "再試行してください。 (#2)",
                                      MessageBoxButtons::Ok, MessageBoxIcon::Warning};
const ExpectedBox kCredentialsRejected{"Incorrect serial number or password", "本体とカードが一致しません。"};
const ExpectedBox kRegisterAgain{
    "A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try "
    "registration again?",
    "認証確認がとれていません。もう一度登録しますか？", MessageBoxButtons::YesNo, MessageBoxIcon::Question};
const ExpectedBox kRegistrationNotCompleted{"Could not complete user registration", "登録できませんでした",
                                            MessageBoxButtons::Ok, MessageBoxIcon::Warning};

// Where the answer to the update check comes from.
enum class Source { Server, Canned, Broken };

struct OutcomeCase {
    const char* name;
    // Server leaves the address set by SetUp in place. The other two values redirect the run to a
    // loopback peer, which sends the answer whole or breaks it off.
    Source source;
    QByteArray answer; // Canned and Broken: what the peer sends
    QString serial;
    QString password;
    // Queued before the run in this order, so an entry must line up with the box that asks the
    // question. Boxes with a lone OK button need no entry here.
    std::vector<int> answers; // the owner's answers to the boxes, in order
    std::vector<ExpectedBox> boxes;
};

// GoogleTest finds this overload by argument type and uses it in failure output; without it, the
// parameter would be printed as raw bytes.
void PrintTo(const OutcomeCase& outcome, std::ostream* out)
{
    *out << outcome.name;
}

// Builds the four bytes before the records, count high byte first: 2 becomes 00 02. ListHeader(1)
// with 25 more bytes gives the answer of 29 bytes.
QByteArray ListHeader(quint16 count)
{
    return QByteArray("L\0", 2) + char(count >> 8) + char(count & 0xFF);
}

std::vector<OutcomeCase> OutcomeCases()
{
    // No row queues an answer to the policy dialog. The last two rows reach that dialog and expect
    // the box saying that registration was not completed, so an unanswered dialog counts as
    // declined.
    return {
        {"EmptyPassword", Source::Server, {}, kSerial, {}, {}, {kNeedCredentials}},
        {"EmptySerial", Source::Server, {}, {}, kPassword, {}, {kNeedCredentials}},
        {"TransferBreaks", Source::Broken, "I0", kSerial, kPassword, {}, {kCannotConnect}},
        {"LoneByte", Source::Canned, "I", kSerial, kPassword, {}, {kInvalidResponse}},
        {"UpdaterWithoutPrefix", Source::Canned, "Cx", kSerial, kPassword, {}, {kInvalidResponse}},
        {"UpdaterNotOverHttp", Source::Canned, "Client Update: https://updates.invalid/qtr5800.exe", kSerial,
         kPassword, {}, {kInvalidResponse}},
        {"WrongPassword", Source::Server, {}, kSerial, "wrong", {}, {kCredentialsRejected}},
        {"ListOf29Bytes", Source::Canned, ListHeader(1) + QByteArray(25, '\0'), kSerial, kPassword, {},
         {kInvalidResponseWarning}},
        {"ListOfWrongLength", Source::Canned, ListHeader(2) + QByteArray(284, '\0'), kSerial, kPassword, {},
         {kWrongLengthWarning}},
        {"HtmlErrorPage", Source::Canned, "<html><body>Internal Server Error</body></html>", kSerial, kPassword, {},
         {kInvalidResponseWarning}},
        {"PendingNotRetried", Source::Server, {}, kPendingSerial, kPassword, {IDNO}, {kRegisterAgain}},
        {"PendingRetriedPolicyDeclined", Source::Server, {}, kPendingSerial, kPassword, {IDYES},
         {kRegisterAgain, kRegistrationNotCompleted}},
        {"UnregisteredPolicyDeclined", Source::Server, {}, kUnregisteredSerial, kPassword, {},
         {kRegistrationNotCompleted}},
    };
}

// Turns a language-neutral list into what the window should have recorded, keeping the order, so a
// comparison also catches boxes shown in the wrong sequence.
std::vector<ShownMessageBox> BoxesIn(const std::vector<ExpectedBox>& boxes, quint16 language)
{
    std::vector<ShownMessageBox> shown;
    for (const ExpectedBox& box : boxes)
        shown.push_back(box.In(language));
    return shown;
}

// A registered, an unregistered and an unconfirmed device on the reference
// server, a card, and a window that records what the run shows. No proxy of
// the machine is consulted.
class UpdateWorkerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English is the baseline for the tests that compare English text; a test for another
        // language overrides it after SetUp.
        SetUiLanguageIdForTesting(kEnglish);
        SetProxyDiscoveryForTesting([](QString&) { return false; });
        // The server has to be running before its address is handed on and before devices are
        // added. A failed ASSERT in SetUp keeps GoogleTest from running the test body.
        ASSERT_TRUE(m_server.Start());
        SetServerBaseUrl(m_server.BaseUrl());
        ASSERT_TRUE(m_server.Admin({"device-add", kSerial, kPassword}));
        ASSERT_TRUE(m_server.Admin({"device-add", kUnregisteredSerial, kPassword, "--unregistered"}));
        ASSERT_TRUE(m_server.Admin({"device-add", kPendingSerial, kPassword, "--pending"}));
        // Emptied last, so a test that counts requests starts from zero.
        m_server.ClearRequests();
    }

    void TearDown() override
    {
        // Some tests install their own discovery function or switch to Japanese. Both settings
        // would otherwise carry over into whatever runs next in the process.
        SetProxyDiscoveryForTesting({});
        SetUiLanguageIdForTesting(kEnglish);
    }

    // Writes one file into the catalogue folder and publishes the whole folder, so files from
    // earlier calls in the same test stay part of the catalogue.
    void Publish(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_catalogue.path()).filePath(name);
        // The name may contain folders: for "sys/a.bin" the folder "sys" has to exist before the
        // file can be opened for writing.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the bytes to disk before the server is told to read the folder.
        file.close();
        ASSERT_TRUE(m_server.Admin({"publish", m_catalogue.path()}));
    }

    // The server names a newer updater with these bytes.
    void OfferNewerUpdater(const QByteArray& bytes)
    {
        const QString updater = QDir(m_release.path()).filePath("qtr5800.exe");
        QFile file(updater);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        // The check sends clientversion=306, so 307 makes the offered program the newer one.
        ASSERT_TRUE(m_server.OfferSignedUpdater("307", updater));
    }

    // Returns the task instead of running it, so a test can change a field first or hand the task
    // to a thread. The fields follow the order of UpdateTask's members, as aggregate
    // initialisation requires.
    std::unique_ptr<UpdateTask> Task(const QString& serial, const QString& password, int notify = 1, int batch = 0)
    {
        return std::make_unique<UpdateTask>(
            UpdateTask{m_window, serial, password, m_card.Path("qtr5800.exe"), notify, batch});
    }

    // One run on this thread, as the task thread would run it.
    void Run(const QString& serial, const QString& password, int notify = 1, int batch = 0)
    {
        // The temporary that owns the task lives until the end of this full expression, so the
        // reference stays valid for the whole run.
        EXPECT_EQ(UpdateWorker(*Task(serial, password, notify, batch)), 0);
    }

    // Joins method and path, as in "POST /script/update.php", so one comparison covers the number,
    // order and targets of the requests.
    QList<QString> RequestPaths() const
    {
        QList<QString> paths;
        for (const ServerRequest& request : m_server.Requests())
            paths.append(request.method + ' ' + request.path);
        return paths;
    }

    ReferenceServer m_server;
    TempCard m_card;
    QTemporaryDir m_catalogue;
    QTemporaryDir m_release;
    // Tests that loop over cases put a new window here before each run, so boxes and status copies
    // of one case don't count towards the next. Tasks must therefore be created after the swap.
    std::shared_ptr<ScriptedWindow> m_window = std::make_shared<ScriptedWindow>();
};

class UpdateWorkerOutcome : public UpdateWorkerRun,
                            public ::testing::WithParamInterface<std::tuple<OutcomeCase, quint16>> {
};

} // namespace

TEST_P(UpdateWorkerOutcome, ShowsItsMessage)
{
    const auto& [outcome, language] = GetParam();
    SetUiLanguageIdForTesting(language);
    // Declared outside the condition so that the peer keeps answering until the run is over.
    std::unique_ptr<LoopbackPeer> peer;
    if (outcome.source != Source::Server) {
        peer = std::make_unique<LoopbackPeer>(
            outcome.source == Source::Canned ? LoopbackPeer::Mode::Answer : LoopbackPeer::Mode::Truncated,
            outcome.answer);
        SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer->Port()));
    }
    // Run blocks this thread until the worker returns, so the answers must be waiting beforehand.
    for (int answer : outcome.answers)
        m_window->QueueMessageBoxAnswer(answer);

    Run(outcome.serial, outcome.password);

    EXPECT_EQ(m_window->MessageBoxes(), BoxesIn(outcome.boxes, language));
    EXPECT_EQ(m_window->RegistrationFormRuns(), 0);
}

// Combines 13 outcomes with two languages into 26 tests. The name function yields names such as
// "WrongPassword_Japanese"; GoogleTest needs them to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateWorkerOutcome, ::testing::Combine(::testing::ValuesIn(OutcomeCases()), ::testing::Values(kEnglish, kJapanese)),
    [](const ::testing::TestParamInfo<UpdateWorkerOutcome::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == kJapanese ? "_Japanese" : "_English");
    });

TEST_F(UpdateWorkerRun, MissingPasswordSendsNothing)
{
    Run(kSerial, {});

    EXPECT_EQ(m_window->MessageBoxes(), BoxesIn({kNeedCredentials}, kEnglish));
    EXPECT_TRUE(m_server.Requests().empty());
    // Not even the connecting line may appear, so the missing password has to be noticed before
    // the run reports progress.
    EXPECT_TRUE(m_window->StatusCopies().empty());
}

TEST_F(UpdateWorkerRun, CheckCarriesTheTaskAndShowsConnecting)
{
    struct Case {
        int notify;
        int batch;
        QByteArray body;
    };
    // A flag of 0 leaves its field out of the body instead of sending "notify=0". The recorded
    // body shows [hidden] in place of the password.
    const Case cases[] = {
        {1, 0, "serial=QTR000001&pwd=[hidden]&notify=1&clientversion=306"},
        {0, 0, "serial=QTR000001&pwd=[hidden]&clientversion=306"},
        {0, 1, "serial=QTR000001&pwd=[hidden]&batch=1&clientversion=306"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        m_window = std::make_shared<ScriptedWindow>();
        m_server.ClearRequests();
        // The run starts its steps from 0 and leaves the total as it was.
        GetProgressState().SetCounters(5, 9);

        // The wrong password makes the run end after the check, which is why exactly one request
        // is expected below.
        Run(kSerial, "wrong", c.notify, c.batch);

        const std::vector<ServerRequest> requests = m_server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/script/update.php");
        EXPECT_EQ(requests[0].body, c.body);
        // Of the counters 5 and 9 set above, the step must be back at 0 while the total is still
        // 9.
        const ProgressSnapshot connecting{QStringLiteral("Connecting to server.. \r\n"), 0, 9};
        const std::vector<ProgressSnapshot> copies = m_window->StatusCopies();
        // One copy belongs to the start and one to the end. The closing line is appended to the
        // connecting text, so the second copy still begins with the first.
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0], connecting);
        // The closing line follows: the server sent no file list.
        EXPECT_TRUE(copies[1].text.startsWith(connecting.text + "Run ended: no update (the server sent no file list); "
                                                                "files fetched: 0 (0 bytes) in 0:0"))
            << copies[1].text.toStdString();
        EXPECT_TRUE(copies[1].text.endsWith("; logs kept: the run ended before sending them.\r\n"));
    }
}

TEST_F(UpdateWorkerRun, PendingQuestionDecidesWhetherThePolicyIsShown)
{
    struct Case {
        int answer;
        int agreementRuns;
    };
    // Yes leads on to the policy dialog and No ends the run. Neither case queues a policy answer,
    // so the Yes case is declined there and no second request follows.
    for (const Case& c : {Case{IDNO, 0}, Case{IDYES, 1}}) {
        SCOPED_TRACE(c.answer);
        m_window = std::make_shared<ScriptedWindow>();
        m_server.ClearRequests();
        m_window->QueueMessageBoxAnswer(c.answer);

        Run(kPendingSerial, kPassword);

        EXPECT_EQ(m_window->AgreementDialogRuns(), c.agreementRuns);
        // Looks at the first box because the Yes case adds another one about the registration that
        // was not completed.
        EXPECT_EQ(m_window->MessageBoxes().front(), kRegisterAgain.In(kEnglish));
        EXPECT_EQ(RequestPaths(), QList<QString>{"POST /script/update.php"});
    }
}

TEST_F(UpdateWorkerRun, DeclinedPolicySendsNothingFurther)
{
    // The agreement dialog gets no queued answer and so counts as declined; the form must then
    // stay closed and the check remain the sole request.
    Run(kUnregisteredSerial, kPassword);

    EXPECT_EQ(m_window->AgreementDialogRuns(), 1);
    EXPECT_EQ(m_window->RegistrationFormRuns(), 0);
    EXPECT_EQ(m_window->MessageBoxes(), BoxesIn({kRegistrationNotCompleted}, kEnglish));
    EXPECT_EQ(RequestPaths(), QList<QString>{"POST /script/update.php"});
}

TEST_F(UpdateWorkerRun, AcceptedPolicyLeadsToTheFormOnTheCheckSession)
{
    struct Case {
        QString serial;
        std::vector<int> answers;
        std::vector<ExpectedBox> boxes;
    };
    // Both states end at the same form, but the pending device gets there through the question
    // about registering again.
    const Case cases[] = {
        {kUnregisteredSerial, {}, {}},
        {kPendingSerial, {IDYES}, {kRegisterAgain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial.toStdString());
        m_window = std::make_shared<ScriptedWindow>();
        m_server.ClearRequests();
        for (int answer : c.answers)
            m_window->QueueMessageBoxAnswer(answer);
        m_window->QueueAgreementAnswer(IDOK);
        // Starts at a value other than the expected 0, so the check below fails if the form is not
        // run or its submission sets no result.
        int result = 99;
        // Submits fixed details at once on the session the run passes in. The references it
        // captures stay valid because the form is used while Run is still executing.
        m_window->SetRegistrationForm([&](HttpSession& session) {
            const RegistrationDetails details{"Owner " + c.serial, "Garage", "Parts Co", "1234567", "1 Main St",
                                              "Springfield", "0123", "0456", "owner@example.com"};
            SubmitRegistration(details, session, &result);
        });

        Run(c.serial, kPassword);

        EXPECT_EQ(result, 0);
        EXPECT_EQ(m_window->RegistrationFormRuns(), 1);
        // The form's outcome boxes are the form's own; the run adds none.
        EXPECT_EQ(m_window->MessageBoxes(), BoxesIn(c.boxes, kEnglish));
        const std::vector<ServerRequest> requests = m_server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/script/update.php");
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].path, "/script/register.php");
        EXPECT_FALSE(requests[1].cookie.isEmpty());
        // Only the check's session cookie tells the server which device registers.
        QString registrations;
        ASSERT_TRUE(m_server.Admin({"registrations"}, &registrations));
        // The last line is the newest registration, with its columns separated by tabs; columns 1
        // and 2, counted from zero, hold the serial and the owner's name.
        const QStringList last = registrations.trimmed().split('\n').last().split('\t');
        ASSERT_GE(last.size(), 3);
        EXPECT_EQ(last[1], c.serial);
        EXPECT_EQ(last[2], "Owner " + c.serial);
    }
}

TEST_F(UpdateWorkerRun, DiscoveredProxyCarriesBothSessions)
{
    // The proxy answers every request itself: first the check, naming a newer
    // updater, then the new updater's signature, which it cannot vouch for.
    LoopbackPeer proxy(LoopbackPeer::Mode::Answer, "Client Update: http://updates.invalid/qtr5800.exe");
    const QString address = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
    // The address is copied into the function, and returning true reports that a proxy was found.
    SetProxyDiscoveryForTesting([address](QString& found) {
        found = address;
        return true;
    });

    Run(kSerial, kPassword);

    const QList<QByteArray> heads = proxy.RequestHeads();
    ASSERT_EQ(heads.size(), 2);
    // A client that talks to an HTTP proxy puts the full URL in the request line instead of just
    // the path, so these two lines show that both requests took the proxy.
    const QByteArray checkLine = "POST " + m_server.BaseUrl().toUtf8() + "/script/update.php HTTP/1.1";
    EXPECT_TRUE(heads[0].startsWith(checkLine)) << heads[0].constData();
    EXPECT_TRUE(heads[1].startsWith("GET http://updates.invalid/qtr5800.exe.minisig HTTP/1.1")) << heads[1].constData();
    // The proxy answers by itself and forwards nothing, so a request arriving here would have gone
    // around it.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(m_card.Exists("new_qtr5800.exe"));
}

TEST_F(UpdateWorkerRun, NewerUpdaterIsFetchedOnTheDownloadSession)
{
    OfferNewerUpdater("unsigned program");
    // Drops whatever the offer left in the record, so the check is request 0 below.
    m_server.ClearRequests();

    Run(kSerial, kPassword);

    const std::vector<ServerRequest> requests = m_server.Requests();
    // At least the check and the signature request must be there; the loop below holds for however
    // many follow.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/script/update.php");
    // Nothing after the check goes to the server's scripts, and the download
    // session does not carry the check's cookies.
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_FALSE(requests[i].path.startsWith("/script/")) << requests[i].path.toStdString();
        EXPECT_TRUE(requests[i].cookie.isNull());
    }
    EXPECT_TRUE(requests[1].path.endsWith("qtr5800.exe.minisig")) << requests[1].path.toStdString();
    EXPECT_FALSE(m_card.Exists("new_qtr5800.exe"));
}

TEST_F(UpdateWorkerRun, InstalledProgramSaysANewerVersionExistsAndEndsTheRun)
{
    const ExpectedBox newerVersion{
        "A newer version of this program is available. Update it with your package manager, or start the updater "
        "on the card.",
        "このプログラムの新しいバージョンがあります。パッケージマネージャーで更新するか、SDカード上のアップデートツールを起動"
        "してください。",
        MessageBoxButtons::Ok, MessageBoxIcon::Information};
    OfferNewerUpdater("newer program");
    // An existing log lets the test see whether the run touches the card's logs; its text must be
    // unchanged afterwards.
    ASSERT_TRUE(m_card.Write("logs/run.log", "engine start"));

    for (const quint16 language : {kEnglish, kJapanese}) {
        SCOPED_TRACE(language);
        SetUiLanguageIdForTesting(language);
        m_window = std::make_shared<ScriptedWindow>();
        m_server.ClearRequests();
        std::unique_ptr<UpdateTask> task = Task(kSerial, kPassword);
        // Has to be set before the worker starts, which is why this test builds the task itself
        // instead of calling Run.
        task->mayReplaceItself = false;

        EXPECT_EQ(UpdateWorker(*task), 0);

        EXPECT_EQ(m_window->MessageBoxes(), std::vector<ShownMessageBox>{newerVersion.In(language)});
        EXPECT_EQ(RequestPaths(), QList<QString>{"POST /script/update.php"});
        // The program stays open: the box informs the owner, but no request to close the window
        // may be posted.
        for (const PostedMessage& message : m_window->Messages())
            EXPECT_NE(message.message, unsigned(UM_CLOSE_UPDATER));
        EXPECT_FALSE(m_card.Exists("new_qtr5800.exe"));
        EXPECT_EQ(m_card.Read("logs/run.log"), "engine start");
    }
}

TEST_F(UpdateWorkerRun, FileListGoesToTheDownloadPipeline)
{
    // Takes the successful path through: publish, check, list, download, and the same bytes on the
    // card under the same relative path.
    Publish("sys/a.bin", "firmware 2.4");

    Run(kSerial, kPassword);

    EXPECT_EQ(m_card.Read("sys/a.bin"), "firmware 2.4");
    ASSERT_FALSE(m_window->MessageBoxes().empty());
    // Compares the last box, leaving room for others that the run may show earlier.
    EXPECT_EQ(m_window->MessageBoxes().back(),
              (ShownMessageBox{QStringLiteral("Update complete"), MessageBoxButtons::Ok, MessageBoxIcon::Information}));
    // The run's request session is gone, so the log upload no longer points at it.
    EXPECT_EQ(UploadSession, nullptr);
}

TEST_F(UpdateWorkerRun, BatchRunClosesTheWindowWhateverTheOutcome)
{
    Publish("a.bin", "software");
    struct Case {
        QString password;
        QByteArray body;
        std::vector<ExpectedBox> boxes;
    };
    // A successful batch run shows no box, while rejected credentials still show theirs. Both must
    // close the window.
    const Case cases[] = {
        {kPassword, "serial=QTR000001&pwd=[hidden]&notify=1&batch=1&clientversion=306", {}},
        {"wrong", "serial=QTR000001&pwd=[hidden]&notify=1&batch=1&clientversion=306", {kCredentialsRejected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        m_window = std::make_shared<ScriptedWindow>();
        m_server.ClearRequests();

        // Uses the real task thread because the order of its final messages is under test: first
        // UM_TASK_DONE, then UM_CLOSE_UPDATER.
        ASSERT_TRUE(StartTaskThread(UpdateWorker, Task(kSerial, c.password, 1, 1), TaskKind::Update));
        // Done is not the last message, so reading the list right away could miss the close. The
        // loop below waits until the test holds the one remaining reference to the window, for up
        // to 6000 rounds of 10 ms, about a minute.
        ASSERT_TRUE(m_window->WaitForTaskDone());
        // The task thread lets go of the window only after its last post.
        for (int i = 0; i < 6000 && m_window.use_count() > 1; ++i)
            QThread::msleep(10);

        const std::vector<PostedMessage> messages = m_window->Messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2], (PostedMessage{UM_TASK_DONE, 0}));
        EXPECT_EQ(messages.back(), (PostedMessage{UM_CLOSE_UPDATER, 0}));
        EXPECT_EQ(m_window->MessageBoxes(), BoxesIn(c.boxes, kEnglish));
        const std::vector<ServerRequest> requests = m_server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].body, c.body);
    }
    // Read after both cases, so it also shows that the rejected second run left the installed file
    // alone.
    EXPECT_EQ(m_card.Read("a.bin"), "software");
}
