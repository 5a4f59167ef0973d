/*
 * Runs the registration command of the main window against servers on this machine and compares
 * the message boxes, policy dialogs and registration forms it leads to with a table of expected
 * outcomes. The fixture sets the language, the proxy discovery and the server address for the
 * whole process, so they have to be in place before the button is pressed. Answers for modal
 * windows are queued beforehand, because those windows open while the command runs. Further tests
 * look at the status log, at the request as the server logged it, and at the window while the
 * check is held up at a gate.
 */
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "ui/control_texts.h"
#include "ui/main_window.h"
#include "text/ui_language.h"

#include "gui_probes.h"
#include "loopback_peer.h"
#include "modal_script.h"
#include "reference_server.h"
#include "temp_card.h"
#include "window_checks.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr quint16 kEnglish = 0x0409;
// An upper limit, not a delay: the waits poll and return as soon as their condition holds, so this
// time is spent in full only when a test fails.
constexpr int kWaitMs = 30000;
const QString kPassword = QStringLiteral("secret");

// The command has ended when its worker has let go of the window and the
// window has enabled its controls again.
bool WaitUntilIdle(MainWindow& window)
{
    // qWaitFor handles events while it polls. The window needs that to take in what the worker
    // sends it; a plain sleep on this thread would never see the controls enabled.
    return QTest::qWaitFor([&] { return !window.IsWorkerAlive() && DisabledTaskControls(window).empty(); },
                           kWaitMs);
}

const ShownMessageBox kNeedCredentials{"Need User ID and Password", MessageBoxButtons::Ok, MessageBoxIcon::None};
const ShownMessageBox kNotRegistered{"Could not complete user registration", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Warning};
const ShownMessageBox kCannotConnect{"Cannot connect to server", MessageBoxButtons::Ok, MessageBoxIcon::None};
const ShownMessageBox kInvalidResponse{"Invalid Response from server", MessageBoxButtons::Ok, MessageBoxIcon::None};
// Same text as the box above with another icon. Whole records are compared, so the table can tell
// an answer with a known first letter but a bad rest from one with an unknown first byte.
const ShownMessageBox kInvalidResponseWarning{"Invalid Response from server", MessageBoxButtons::Ok,
                                              MessageBoxIcon::Warning};
const ShownMessageBox kUpdateFirst{"An application update is needed. Please click on \"Update\" button first",
                                   MessageBoxButtons::Ok, MessageBoxIcon::None};
const ShownMessageBox kRejected{"Incorrect serial number or password", MessageBoxButtons::Ok, MessageBoxIcon::None};
const ShownMessageBox kRegisterAgain{"A confirmation email was sent to your address, but you have not confirmed "
                                     "yet. Do you want to try registration again?",
                                     MessageBoxButtons::YesNo, MessageBoxIcon::Question};
// What the registration form says when the owner cancels it.
const ShownMessageBox kFormCancelled{"User registration is required before software update", MessageBoxButtons::Ok,
                                     MessageBoxIcon::Error};

// Who answers the check.
enum class Answerer { Server, NewerUpdater, Canned, Nobody };

// One row holds what the owner types and answers, who serves the check, and all that has to be
// seen afterwards.
struct RegistrationCase {
    const char* name;
    Answerer answerer;
    QByteArray canned; // Canned: the whole answer
    QString serial;
    QString password;
    // Answers for the policy dialog, in order. The length is also the expected number of policy
    // dialogs, so an empty list demands that the command stops before showing the policy.
    std::vector<bool> agreements;
    std::vector<QMessageBox::StandardButton> boxAnswers;
    // The complete sequence of boxes in the order shown; an extra, missing or reordered box fails
    // the row.
    std::vector<ShownMessageBox> boxes;
    int formRuns;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failure would print the row as raw bytes.
void PrintTo(const RegistrationCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows differ from a plain successful check in one respect at a time. For the pending device, Yes
// to the question opens the form, whose cancelling adds a second box, so two boxes and one form
// run are expected; No ends the command with one box and no form.
std::vector<RegistrationCase> Cases()
{
    // These serial numbers have to match the devices that SetUp adds to the server, with the state
    // each name tells.
    const QString registered = QStringLiteral("QTR000001");
    const QString unregistered = QStringLiteral("QTR000002");
    const QString pending = QStringLiteral("QTR000003");
    return {
        {"EmptySerial", Answerer::Server, {}, {}, kPassword, {}, {}, {kNeedCredentials}, 0},
        {"EmptyPassword", Answerer::Server, {}, registered, {}, {}, {}, {kNeedCredentials}, 0},
        {"PolicyDeclined", Answerer::Server, {}, registered, kPassword, {false}, {}, {kNotRegistered}, 0},
        {"WrongPassword", Answerer::Server, {}, registered, "wrong", {true}, {}, {kRejected}, 0},
        {"FileListOpensForm", Answerer::Server, {}, registered, kPassword, {true}, {}, {kFormCancelled}, 1},
        {"UnregisteredOpensForm", Answerer::Server, {}, unregistered, kPassword, {true}, {}, {kFormCancelled}, 1},
        {"PendingRetried", Answerer::Server, {}, pending, kPassword, {true}, {QMessageBox::Yes},
         {kRegisterAgain, kFormCancelled}, 1},
        {"PendingNotRetried", Answerer::Server, {}, pending, kPassword, {true}, {QMessageBox::No}, {kRegisterAgain}, 0},
        {"NewerUpdater", Answerer::NewerUpdater, {}, registered, kPassword, {true}, {}, {kUpdateFirst}, 0},
        {"UpdaterWithoutPrefix", Answerer::Canned, "Client Update: ftp://x", registered, kPassword, {true}, {},
         {kInvalidResponse}, 0},
        {"ShortC", Answerer::Canned, "Cl", registered, kPassword, {true}, {}, {kInvalidResponse}, 0},
        {"LoneByte", Answerer::Canned, "L", registered, kPassword, {true}, {}, {kInvalidResponse}, 0},
        {"UnknownFirstByte", Answerer::Canned, "<html></html>", registered, kPassword, {true}, {},
         {kInvalidResponseWarning}, 0},
        {"NoServer", Answerer::Nobody, {}, registered, kPassword, {true}, {}, {kCannotConnect}, 0},
    };
}

// The reference server with a registered, an unregistered and an unconfirmed
// device, a card, and the main window open on it.
class ChangeRegistrationTest : public ::testing::Test {
protected:
    // A fatal assertion in here makes GoogleTest skip the test body, so no test runs against a
    // server that did not start or lacks a device.
    void SetUp() override
    {
        SetUiLanguageIdForTesting(kEnglish);
        // Takes the place of the real discovery, returning false and leaving its argument
        // untouched, so the proxy settings of the machine play no part in the result.
        SetProxyDiscoveryForTesting([](QString&) { return false; });
        ASSERT_TRUE(m_server.Start());
        SetServerBaseUrl(m_server.BaseUrl());
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000001", kPassword}));
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000002", kPassword, "--unregistered"}));
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000003", kPassword, "--pending"}));
        // Drops what the setup itself may have left in the log, so that a test reads its own
        // requests.
        m_server.ClearRequests();
    }

    // The setting outlives the test, and one test installs a function that refers to its own local
    // gate. Putting an empty function in its place keeps later tests from calling it.
    void TearDown() override
    {
        SetProxyDiscoveryForTesting({});
    }

    // The credentials are typed after the window has opened, so they replace whatever opening put
    // into the fields. The start options have to be set before that.
    void Open(const QString& serial, const QString& password, const StartOptions& options = {})
    {
        m_window.SetStartOptions(options);
        m_window.show();
        qobject_cast<QLineEdit*>(FindControl(&m_window, 1002))->setText(serial);
        qobject_cast<QLineEdit*>(FindControl(&m_window, 1003))->setText(password);
    }

    // Returns while the worker may still be busy, which lets a test examine the window in the
    // middle of the command.
    void PressChangeRegistration()
    {
        QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&m_window, 1007)), Qt::LeftButton);
    }

    // Presses the button and waits until the command has ended.
    void ChangeRegistrationToItsEnd()
    {
        PressChangeRegistration();
        ASSERT_TRUE(WaitUntilIdle(m_window));
    }

    QString StatusLog()
    {
        return qobject_cast<QPlainTextEdit*>(FindControl(&m_window, 1001))->toPlainText();
    }

    // The content of the file is arbitrary. What counts is the version 307, one above the 306 that
    // the window reports as its clientversion.
    void OfferNewerUpdater()
    {
        const QString updater = QDir(m_updaterDir.path()).filePath("qtr5800.exe");
        QFile file(updater);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new program");
        // Closing writes the buffered bytes to disk; the server has to find the complete file when
        // it is offered.
        file.close();
        ASSERT_TRUE(m_server.OfferSignedUpdater("307", updater));
    }

    // Members are destroyed in reverse order: the window goes first, while the modal script, the
    // card and the server still exist. The card is likewise ready before the window is built.
    ReferenceServer m_server;
    QTemporaryDir m_updaterDir;
    TempCard m_card;
    ModalScript m_modals;
    MainWindow m_window;
};

class ChangeRegistrationOutcome : public ChangeRegistrationTest,
                                  public ::testing::WithParamInterface<RegistrationCase> {
};

} // namespace

TEST_P(ChangeRegistrationOutcome, ShowsItsMessagesAndForm)
{
    const RegistrationCase& c = GetParam();
    // Declared outside the branches so that the peer goes on answering until the end of the test.
    // For the remaining answerers it stays null and the reference server is used.
    std::unique_ptr<LoopbackPeer> peer;
    if (c.answerer == Answerer::Canned) {
        peer = std::make_unique<LoopbackPeer>(LoopbackPeer::Mode::Answer, c.canned);
        SetServerBaseUrl(peer->BaseUrl());
    } else if (c.answerer == Answerer::Nobody) {
        // A peer does listen here, in its Truncated mode. The row expects the same box as for a
        // server that cannot be reached.
        peer = std::make_unique<LoopbackPeer>(LoopbackPeer::Mode::Truncated, "I0");
        SetServerBaseUrl(peer->BaseUrl());
    } else if (c.answerer == Answerer::NewerUpdater) {
        OfferNewerUpdater();
    }
    // Queued before the button is pressed, since the dialogs open during the command and need
    // their answers at once.
    for (bool accept : c.agreements)
        m_modals.QueueAgreement(accept);
    for (QMessageBox::StandardButton answer : c.boxAnswers)
        m_modals.QueueBoxAnswer(answer);
    Open(c.serial, c.password);

    ChangeRegistrationToItsEnd();

    EXPECT_EQ(m_modals.Boxes(), c.boxes);
    EXPECT_EQ(m_modals.AgreementRuns(), int(c.agreements.size()));
    EXPECT_EQ(m_modals.FormRuns(), c.formRuns);
    EXPECT_TRUE(FindControl(&m_window, 1000)->isEnabled());
    // The command must not store the typed credentials on the card, whichever way it ends.
    EXPECT_FALSE(m_card.Exists("pass.ini"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ChangeRegistrationOutcome, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RegistrationCase>& info) {
                             // GoogleTest builds the test's name from this, so row names have to
                             // be unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(ChangeRegistrationTest, StatusShowsOnlyTheConnectingLine)
{
    Open(QStringLiteral("QTR000001"), QStringLiteral("wrong"));
    // Old text is placed in the log to show that the command replaces it; appending would leave
    // these two lines in front of the expected one.
    qobject_cast<QPlainTextEdit*>(FindControl(&m_window, 1001))
        ->setPlainText(QStringLiteral("Earlier run\nUpdate complete\n"));
    m_modals.QueueAgreement(true);

    ChangeRegistrationToItsEnd();

    EXPECT_EQ(m_modals.Boxes(), std::vector<ShownMessageBox>{kRejected});
    EXPECT_EQ(StatusLog(), QStringLiteral("Connecting to server.. \n"));
}

// The wrong password makes the check end in a rejection after a single request, whose body can
// then be compared as a whole. A batch field, or any other extra one, would break the comparison.
TEST_F(ChangeRegistrationTest, CheckCarriesNotifyWhenTickedAndNeverBatch)
{
    struct Case {
        bool newsTicked;
        const char* body;
    };
    // The server's log hides the password.
    for (const Case& c : {Case{true, "serial=QTR000001&pwd=[hidden]&notify=1&clientversion=306"},
                          Case{false, "serial=QTR000001&pwd=[hidden]&clientversion=306"}}) {
        MainWindow window;
        // Batch mode is on but the automatic start is off, so the window waits for the click while
        // the batch setting is there to leak into the request.
        window.SetStartOptions({.cleanupAtStart = false, .autoStart = false, .batch = true});
        window.show();
        qobject_cast<QLineEdit*>(FindControl(&window, 1002))->setText(QStringLiteral("QTR000001"));
        qobject_cast<QLineEdit*>(FindControl(&window, 1003))->setText(QStringLiteral("wrong"));
        qobject_cast<QCheckBox*>(FindControl(&window, 1006))->setChecked(c.newsTicked);
        m_modals.QueueAgreement(true);
        // Cleared in each pass, so the count of one below covers this click alone.
        m_server.ClearRequests();

        QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&window, 1007)), Qt::LeftButton);
        ASSERT_TRUE(WaitUntilIdle(window));

        const std::vector<ServerRequest> requests = m_server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, QStringLiteral("/script/update.php"));
        EXPECT_EQ(requests[0].body, QByteArray(c.body));
    }
}

namespace {

// What the check waits for while the test holds it.
enum class Held { ProxyDiscovery, ServerAnswer };

class ChangeRegistrationWaiting : public ChangeRegistrationTest, public ::testing::WithParamInterface<Held> {
};

} // namespace

// Holds the check at one of two points, examines the window meanwhile, then opens the gate and
// lets the command end. Were the held step run on the window's own thread, the click would not
// return before the gate timed out.
TEST_P(ChangeRegistrationWaiting, WindowRepaintsAndStaysUnusableUntilTheCheckEnds)
{
    // Declared before the peer, so it is destroyed after it; the peer's callback refers to the
    // gate.
    Gate gate;
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "I0", [&](const QByteArray&) {
        if (GetParam() == Held::ServerAnswer)
            gate.Wait();
        return true;
    });
    SetServerBaseUrl(peer.BaseUrl());
    SetProxyDiscoveryForTesting([&](QString&) {
        if (GetParam() == Held::ProxyDiscovery)
            gate.Wait();
        return false;
    });
    m_modals.QueueAgreement(true);
    Open(QStringLiteral("QTR000001"), kPassword);
    auto* log = qobject_cast<QPlainTextEdit*>(FindControl(&m_window, 1001));
    // A text edit paints its text on its viewport, so the paint events have to be counted there.
    PaintCounter paints(log->viewport());

    PressChangeRegistration();
    ASSERT_TRUE(gate.WaitUntilReached());

    EXPECT_EQ(DisabledTaskControls(m_window), std::vector<int>(std::begin(kTaskControls), std::end(kTaskControls)));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the policy dialog has closed";
    EXPECT_EQ(StatusLog(), QStringLiteral("Connecting to server.. \n"));
    EXPECT_TRUE(paints.Repaints());
    // Both buttons are disabled now and must swallow the clicks. A second command would show as a
    // box here or as a second policy dialog below.
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&m_window, 1000)), Qt::LeftButton);
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&m_window, 1007)), Qt::LeftButton);
    EXPECT_TRUE(m_modals.Boxes().empty()) << "nothing else started";

    gate.Open();
    ASSERT_TRUE(WaitUntilIdle(m_window));
    EXPECT_EQ(m_modals.Boxes(), std::vector<ShownMessageBox>{kRejected});
    EXPECT_EQ(m_modals.AgreementRuns(), 1);
    // The focus ends on the start button, not on the button that was pressed.
    EXPECT_EQ(m_window.focusWidget(), FindControl(&m_window, 1000));
}

INSTANTIATE_TEST_SUITE_P(Holds, ChangeRegistrationWaiting,
                         ::testing::Values(Held::ProxyDiscovery, Held::ServerAnswer),
                         [](const ::testing::TestParamInfo<Held>& info) {
                             return std::string(info.param == Held::ProxyDiscovery ? "ProxyDiscovery"
                                                                                    : "ServerAnswer");
                         });
