/*
 * Tests the main window as its user meets it: captions, tab order, keys, the update and its
 * progress, and the ways of closing. Tasks run on a worker that hands its status and questions to
 * the window, so the tests wait by handling events until the controls are enabled again. Some
 * tests replace the task by a body of their own to hold the worker at a known point or to feed it
 * exact figures. Others run the real update against a local server, with credentials taken from
 * the card. Language, proxy discovery and server address are settings of the whole process, which
 * the tests set before they use them.
 */
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "ui/control_texts.h"
#include "ui/main_window.h"
#include "text/ui_language.h"
#include "ui/save_dialog_folder.h"
#include "ui/wifi_settings_dialog.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "task/window_messages.h"

#include "modal_script.h"
#include "owner_home.h"
#include "progress_pictures.h"
#include "card_program.h"
#include "reference_server.h"
#include "throttled_relay.h"
#include "temp_card.h"
#include "window_checks.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <thread>
#include <gtest/gtest.h>

namespace {

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;
constexpr int kWaitMs = 30000;

// Gives null when the id belongs to a control of another class, so the template argument has to
// match the real type.
template <typename Control>
Control* ControlOf(QWidget& window, int controlId)
{
    return qobject_cast<Control*>(FindControl(&window, controlId));
}

bool AllTaskControlsEnabled(QWidget& window)
{
    return DisabledTaskControls(window).empty();
}

// A task body that runs until the test releases it.
class HeldTask {
public:
    // To be called once for each object, because a promise hands out its future a single time. The
    // shared future lets the returned body be copied, and all copies wait for the same release.
    TaskBody Body()
    {
        return [future = m_release.get_future().share()](UpdateTask&) {
            future.wait();
            return 0;
        };
    }
    // May be called once; a second call throws. If a test ends early without it, destroying the
    // promise also wakes the waiting body.
    void Release() { m_release.set_value(); }

private:
    std::promise<void> m_release;
};

// Builds the window but does not open it, so that a test can first put files on the card or choose
// start options.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUiLanguageIdForTesting(kEnglish);
        SetProxyDiscoveryForTesting([](QString&) { return false; });
    }

    void TearDown() override
    {
        SetProxyDiscoveryForTesting({});
        // One test leaves the language at Japanese, and the setting would otherwise remain for
        // whatever runs next in this process.
        SetUiLanguageIdForTesting(kEnglish);
    }

    // Opens the window as the application does, without blocking the test.
    void Open(const StartOptions& options = {})
    {
        m_window.SetStartOptions(options);
        m_window.show();
    }

    bool WaitUntilClosed()
    {
        // Closing hides the window without destroying it, so its result can still be read
        // afterwards.
        return QTest::qWaitFor([&] { return !m_window.isVisible(); }, kWaitMs);
    }

    // The window comes last and is therefore destroyed first, while the card and the script that
    // answers its boxes still exist.
    TempCard m_card;
    ModalScript m_modals;
    MainWindow m_window;
};

} // namespace

TEST_F(MainWindowTest, OpensEmptyWithoutCredentialsFile)
{
    Open();

    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("QTR5800 software update (v306)"));
    EXPECT_TRUE(ControlOf<QLineEdit>(m_window, 1002)->text().isEmpty());
    EXPECT_TRUE(ControlOf<QLineEdit>(m_window, 1003)->text().isEmpty());
    EXPECT_EQ(ControlOf<QLineEdit>(m_window, 1003)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(ControlOf<QCheckBox>(m_window, 1006)->isChecked());
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().isEmpty());
    EXPECT_TRUE(ControlOf<QLabel>(m_window, 1009)->text().isEmpty());
    EXPECT_FALSE(FindControl(&m_window, 1012)->isVisible());
    EXPECT_EQ(m_window.focusWidget(), FindControl(&m_window, 1000));
    EXPECT_TRUE(AllTaskControlsEnabled(m_window));
    // The icon is waited for, not demanded at once, so it may arrive after the window has opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window.windowIcon().isNull(); }, kWaitMs));
}

TEST_F(MainWindowTest, TabOrderFollowsTemplate)
{
    Open();

    std::vector<int> order;
    // The focus chain is a ring through all widgets of the window. Starting at the exit button and
    // stopping on return to it visits each widget once; the test comes last in the loop because
    // start and end are the same.
    QWidget* control = FindControl(&m_window, 1);
    do {
        // Labels and other widgets that Tab does not reach are in the chain too and have to be
        // left out, and so does the hidden button 1012.
        if (control->focusPolicy() & Qt::TabFocus && control->isVisible())
            order.push_back(control->property("controlId").toInt());
        control = control->nextInFocusChain();
    } while (control != FindControl(&m_window, 1));

    EXPECT_EQ(order, (std::vector<int>{1, 1000, 1001, 1002, 1003, 1006, 1007, 1010}));
}

TEST_F(MainWindowTest, OpensWithCredentialsFromCard)
{
    // Written when the window object already exists but is not open yet: the credentials are read
    // on opening, not on construction.
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=QTR000001\r\npass=secret\r\n"));

    Open();

    EXPECT_EQ(ControlOf<QLineEdit>(m_window, 1002)->text(), QStringLiteral("QTR000001"));
    EXPECT_EQ(ControlOf<QLineEdit>(m_window, 1003)->text(), QStringLiteral("secret"));
}

// Uses windows of its own, because the language has to be chosen before a window is built. Both
// languages have to fit, as their captions differ in length.
TEST_F(MainWindowTest, ShowsCaptionsInBothLanguagesUnclippedOnASmallScreen)
{
    struct Case {
        quint16 language;
        const char* title;
        const char* update;
    };
    for (const Case& c : {Case{kEnglish, "QTR5800 software update (v306)", "Start update"},
                          Case{kJapanese, "QTR5800  ｱｯﾌﾟﾃﾞｰﾄ (v306)", "アップデートチェック"}}) {
        SetUiLanguageIdForTesting(c.language);
        MainWindow window;
        window.show();
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(ControlOf<QPushButton>(window, 1000)->text(), QString::fromUtf8(c.update));
        EXPECT_EQ(ClippedControls(window), std::vector<std::string>{}) << c.language;
        EXPECT_LE(window.width(), kSmallScreenWidth);
        EXPECT_LE(window.height(), kSmallScreenHeight);
    }
}

TEST_F(MainWindowTest, EveryControlHasTheNameOfItsCaptionOrLabel)
{
    Open();

    EXPECT_EQ(UnnamedControls(m_window), std::vector<int>{});
    // The edit fields have no caption of their own; their names come from the labels beside them,
    // while the button below is named by its own caption.
    EXPECT_EQ(AccessibleName(FindControl(&m_window, 1002)), QStringLiteral("Serial number"));
    EXPECT_EQ(AccessibleName(FindControl(&m_window, 1003)), QStringLiteral("Password"));
    EXPECT_EQ(AccessibleName(FindControl(&m_window, 1001)), QStringLiteral("Status"));
    EXPECT_EQ(AccessibleName(FindControl(&m_window, 1000)), QStringLiteral("Start update"));
}

TEST_F(MainWindowTest, TabAndShiftTabFollowTheTemplateAndLeaveTheStatusLog)
{
    Open();
    // Without an active window the application has no focus widget, and the key presses below
    // would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    // The focus starts on 1000, so the first Tab leads to 1001 and the eighth, after a full round,
    // back to 1000.
    const std::vector<int> forward = {1001, 1002, 1003, 1006, 1007, 1010, 1, 1000};

    std::vector<int> visited;
    for (size_t i = 0; i < forward.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->property("controlId").toInt());
    }
    EXPECT_EQ(visited, forward);

    std::vector<int> backward;
    for (size_t i = 0; i < forward.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(QApplication::focusWidget()->property("controlId").toInt());
    }
    // The same ring walked the other way, again from 1000, so it also ends there.
    EXPECT_EQ(backward, (std::vector<int>{1, 1010, 1007, 1006, 1003, 1002, 1001, 1000}));
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().isEmpty()) << "a tab was typed into the log";
}

// With no credentials on the card, starting the update leads straight to a message box, which
// serves here as the sign that Enter pressed the button.
TEST_F(MainWindowTest, EnterPressesStartUpdateAfterATaskAndFromTheStatusLog)
{
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(m_modals.WaitForBoxes(1));
    // Both conditions are needed before the next key: while the worker lives or the controls are
    // disabled, another start would be refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window) && !m_window.IsWorkerAlive(); },
                                kWaitMs));
    EXPECT_EQ(m_window.focusWidget(), FindControl(&m_window, 1000)) << "the focus returns to Start update";

    // The box has closed; the desktop gives the window back the keyboard.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), FindControl(&m_window, 1001));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Boxes add up over the whole test, so the second one is awaited as a total of two and read at
    // index 1.
    ASSERT_TRUE(m_modals.WaitForBoxes(2)) << "Enter in the status log presses the default button";
    EXPECT_EQ(m_modals.Boxes()[1].text, QStringLiteral("Need User ID and Password"));
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().isEmpty()) << "no blank line was typed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window); }, kWaitMs));
}

TEST_F(MainWindowTest, UpdateWithEmptySerialShowsMessageAndReturnsToIdle)
{
    Open();

    QTest::mouseClick(ControlOf<QPushButton>(m_window, 1000), Qt::LeftButton);

    ASSERT_TRUE(m_modals.WaitForBoxes(1));
    EXPECT_EQ(m_modals.Boxes()[0].text, QStringLiteral("Need User ID and Password"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window); }, kWaitMs));
    EXPECT_TRUE(m_window.isVisible());
}

// Runs both kinds of task, as each has to lock the same controls and neither may bring up the
// hidden button 1012.
TEST_F(MainWindowTest, TaskDisablesControlsUntilItEnds)
{
    Open();
    for (TaskKind kind : {TaskKind::Update, TaskKind::Manual}) {
        // A new one in each pass, since a released task cannot be held again.
        HeldTask task;
        // Returns while the body waits on the worker, so the locked window can be examined without
        // a race until the release.
        m_window.StartTask(task.Body(), kind);

        EXPECT_EQ(DisabledTaskControls(m_window), std::vector<int>(std::begin(kTaskControls), std::end(kTaskControls)));
        EXPECT_FALSE(FindControl(&m_window, 1012)->isVisible());
        task.Release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window); }, kWaitMs));
    }
}

TEST_F(MainWindowTest, UpdateAgainstServerRunsToItsEnd)
{
    ReferenceServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.Admin({"device-add", "QTR000001", "secret"}));
    SetServerBaseUrl(server.BaseUrl());
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=QTR000001\r\npass=secret\r\n"));
    Open();

    QTest::mouseClick(ControlOf<QPushButton>(m_window, 1000), Qt::LeftButton);
    // No events are handled between the click and this check, so it holds only if the click itself
    // locks the controls before the worker reports anything.
    EXPECT_FALSE(AllTaskControlsEnabled(m_window));

    EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window); }, kWaitMs));
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().startsWith(QStringLiteral("Connecting")));
    EXPECT_TRUE(m_window.isVisible());
}

// A long download on a slow line: the bar's line names the file, its bytes
// grow, a rate shows, and the bar follows the bytes of the whole pass.
TEST_F(MainWindowTest, LongDownloadShowsItsNameBytesAndRateAndTheBarGrows)
{
    // 64 times 1024 times 1024 bytes, which the window shows as 64.0 MB; its megabyte is thus the
    // binary one.
    constexpr qint64 kBigBytes = 64 * 1024 * 1024;
    ReferenceServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.Admin({"device-add", "QTR000001", "secret"}));
    ASSERT_TRUE(PublishCatalogue(server, {{QStringLiteral("readme.txt"), "read me\r\n", false, {}},
                                          {QStringLiteral("sys/firmware.bin"), QByteArray(kBigBytes, 'F'), true, "2"}}));
    // The window is given the relay's address, not the server's, so the whole download passes
    // through the slow line and leaves time to watch it.
    ThrottledRelay slowLine(server.Port(), 16 * 1024 * 1024);
    SetServerBaseUrl(slowLine.BaseUrl());
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=QTR000001\r\npass=secret\r\n"));
    Open();

    QTest::mouseClick(ControlOf<QPushButton>(m_window, 1000), Qt::LeftButton);
    auto* bar = ControlOf<QProgressBar>(m_window, 1008);
    // Matches only the line of the large file, with its path shown with a backslash although it
    // was published with a slash. The group captures the megabytes done so far, for the comparison
    // below.
    const QRegularExpression line(QStringLiteral(
        "^sys\\\\firmware\\.bin — ([0-9.]+) MB of 64\\.0 MB, [0-9.]+ [kM]B/s, [0-9]+:[0-9]{2} left$"));
    QStringList seen;
    std::vector<int> bars;
    std::vector<double> megabytes;
    // The waiting condition doubles as the sampler: at each poll it records the bar's text if it
    // is new, with the bar's value at that moment, and then reports whether the task has ended.
    // The three lists therefore have the same length.
    const bool ended = QTest::qWaitFor([&] {
        const QRegularExpressionMatch match = line.match(bar->text());
        if (match.hasMatch() && (seen.isEmpty() || seen.last() != bar->text())) {
            seen << bar->text();
            bars.push_back(bar->value());
            megabytes.push_back(match.captured(1).toDouble());
        }
        return AllTaskControlsEnabled(m_window);
    }, 60000);
    ASSERT_TRUE(ended);

    // The comparisons below read the first and last entries, and growth needs several samples to
    // be worth checking.
    ASSERT_GE(seen.size(), 3) << seen.join('\n').toStdString();
    for (size_t i = 1; i < bars.size(); ++i) {
        // Neighbours may be equal, since the text is rounded to a tenth of a megabyte and the rate
        // can change on its own. Real growth is demanded between the first and the last sample.
        EXPECT_GE(megabytes[i], megabytes[i - 1]) << seen[qsizetype(i)].toStdString();
        EXPECT_GE(bars[i], bars[i - 1]);
    }
    EXPECT_GT(megabytes.back(), megabytes.front());
    EXPECT_GT(bars.back(), bars.front());
    EXPECT_EQ(bar->value(), bar->maximum());
    // The count keeps its own text, and the log ends with the outcome.
    EXPECT_EQ(ControlOf<QLabel>(m_window, 1009)->text(), QStringLiteral("2/2"));
    // The 9 bytes of the text file disappear in the rounding, so the total equals the size of the
    // large file.
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().contains(
        QStringLiteral("Run ended: update complete; files fetched: 2 (64.0 MB)")));
    EXPECT_EQ(m_card.Read("sys/firmware.bin").size(), kBigBytes);
}

// The worker's progress calls come thousands of times a second; the line
// changes at most ten times a second, a new file at once, and a check of a
// card file leaves the bar where it was.
TEST_F(MainWindowTest, TransferLineChangesAtMostTenTimesASecond)
{
    Open();
    auto* bar = ControlOf<QProgressBar>(m_window, 1008);
    const auto started = std::chrono::steady_clock::now();
    QStringList lines;
    // With at least half a millisecond of sleep per call, the loop takes 0.2 seconds or more. An
    // unlimited line would show hundreds of different texts in that time.
    for (int i = 0; i < 400; ++i) {
        m_window.Link().ShowTransferProgress({0, 2, QStringLiteral("a.bin"), i * 1000, 1000000, false, 0, 2000000});
        QCoreApplication::processEvents();
        if (lines.isEmpty() || lines.last() != bar->text())
            lines << bar->text();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Whole tenths of a second, rounded down: 250 milliseconds give 2, which allows 4 different
    // lines. The two extra ones cover the first line, shown at once, and the tenth that the
    // division cuts off.
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                            .count() / 100;
    // 1000000 / 1024 is 976.56, shown as 976.6 kB.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("a.bin — 0 bytes of 976.6 kB"))) << lines.first().toStdString();
    EXPECT_LE(lines.size(), tenths + 2) << lines.join('\n').toStdString();
    const int value = bar->value();
    // Makes the later comparison meaningful: a bar still at zero could not show whether the check
    // had reset it.
    EXPECT_GT(value, 0);

    // 4 << 20 and 64 << 20 are 4 and 64 binary megabytes, the figures expected in the text below.
    TransferProgress checked{1, 2, QStringLiteral("big.bin"), 4 << 20, 64 << 20};
    checked.checking = true;
    m_window.Link().ShowTransferProgress(checked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->text().startsWith(QStringLiteral("Checking big.bin — 4.0 MB of 64.0 MB")); },
                                kWaitMs))
        << bar->text().toStdString();
    EXPECT_EQ(bar->value(), value);
}

// The start option, not the server's answer, decides here: the server does offer version 307, but
// the window must report it and leave its own program alone.
TEST_F(MainWindowTest, InstalledProgramTellsOfANewerVersionInsteadOfReplacingItself)
{
    ReferenceServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.Admin({"device-add", "QTR000001", "secret"}));
    // The card merely serves as a place for the file to be offered. It lies in a subfolder so that
    // it cannot be taken for a downloaded new_qtr5800.exe.
    ASSERT_TRUE(m_card.Write("newer/qtr5800.exe", "newer program"));
    ASSERT_TRUE(server.OfferSignedUpdater("307", m_card.Path("newer/qtr5800.exe")));
    SetServerBaseUrl(server.BaseUrl());
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=QTR000001\r\npass=secret\r\n"));
    StartOptions options;
    options.autoStart = true;
    options.mayReplaceItself = false;
    Open(options);

    ASSERT_TRUE(m_modals.WaitForBoxes(1));
    EXPECT_EQ(m_modals.Boxes().front(),
              (ShownMessageBox{"A newer version of this program is available. Update it with your package manager, "
                               "or start the updater on the card.",
                               MessageBoxButtons::Ok, MessageBoxIcon::Information}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(m_window); }, kWaitMs));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_card.Exists("new_qtr5800.exe"));
    ASSERT_FALSE(server.Requests().empty());
    // The check being the last request shows that no download of the offered program followed it.
    EXPECT_EQ(server.Requests().back().path, "/script/update.php");
}

// Has a task set the shared progress state and hand it over, then compares the label, the log and
// the bar with the figures of the row.
TEST_F(MainWindowTest, ShowsEachHandedOverStatus)
{
    struct Case {
        int current;
        int total;
        const char* label;
        int minimum;
        int maximum;
        int value;
    };
    // The bar runs from 1 to the total, except that a total of 0 or 1 starts at 0 so that the
    // range is not empty. With 12 of 5 the bar stops at its maximum of 5, while the label repeats
    // the figures as given.
    const Case cases[] = {
        {0, 0, "0/0", 0, 1, 0},                          // nothing counted: an empty bar
        {3, 10, "3/10", 1, 10, 3},
        {1, 1, "1/1", 0, 1, 1},
        {70000, 100000, "70000/100000", 1, 100000, 70000}, // kilobytes of a large download
        {12, 5, "12/5", 1, 5, 5},
    };
    Open();
    for (const Case& c : cases) {
        const QString text = QStringLiteral("Line one\r\nLine %1\r\n").arg(c.total);
        // Set on the worker and read on this thread, hence atomic. It shows that the body got past
        // the hand-over and did not merely end.
        std::atomic<bool> handedOver{false};
        m_window.StartTask(
            [&](UpdateTask& task) {
                GetProgressState().SetStatus(text);
                GetProgressState().SetCounters(c.current, c.total);
                // Holds the worker until the window has taken the status, so the flag below is
                // raised after that and not before.
                HandOverStatus(*task.window);
                handedOver = true;
                return 0;
            },
            TaskKind::Update);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.load() && AllTaskControlsEnabled(m_window); }, kWaitMs));

        auto* log = ControlOf<QPlainTextEdit>(m_window, 1001);
        auto* bar = ControlOf<QProgressBar>(m_window, 1008);
        EXPECT_EQ(ControlOf<QLabel>(m_window, 1009)->text(), QString::fromLatin1(c.label));
        // The log keeps single line feeds, although the status was set with carriage returns.
        EXPECT_EQ(log->toPlainText(), QStringLiteral("Line one\nLine %1\n").arg(c.total));
        // characterCount includes the closing paragraph mark, so the end of the text is one less.
        // In the first row the text has 16 characters, the count is 17 and the cursor has to stand
        // at 16, which keeps the newest line in view.
        EXPECT_EQ(log->textCursor().position(), log->document()->characterCount() - 1);
        EXPECT_EQ(bar->minimum(), c.minimum) << c.label;
        EXPECT_EQ(bar->maximum(), c.maximum) << c.label;
        EXPECT_EQ(bar->value(), c.value) << c.label;
    }
}

// Without credentials the automatic update ends at a message box, after which the window either
// stays or closes by itself. The row with both options shows that batch decides, not the cleanup.
TEST_F(MainWindowTest, AutoStartedUpdateClosesWindowOnlyInBatchMode)
{
    struct Case {
        const char* name;
        StartOptions options;
        bool closes;
    };
    const Case cases[] = {
        {"restart", {.cleanupAtStart = true, .autoStart = true, .batch = false}, false},
        {"batch", {.cleanupAtStart = false, .autoStart = true, .batch = true}, true},
        {"both", {.cleanupAtStart = true, .autoStart = true, .batch = true}, true},
    };
    // The script counts boxes over all three windows, so the number to wait for grows by one in
    // each pass.
    size_t boxes = 0;
    for (const Case& c : cases) {
        MainWindow window;
        window.SetStartOptions(c.options);
        window.show();

        ASSERT_TRUE(m_modals.WaitForBoxes(++boxes)) << c.name;
        EXPECT_EQ(m_modals.Boxes().back().text, QStringLiteral("Need User ID and Password")) << c.name;
        // Being enabled again marks the end of the task; a window that stays open is only then
        // known to have decided to stay.
        EXPECT_TRUE(QTest::qWaitFor([&] { return AllTaskControlsEnabled(window); }, kWaitMs)) << c.name;
        if (c.closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs)) << c.name;
            EXPECT_EQ(window.result(), 0) << c.name;
            EXPECT_FALSE(window.Link().IsOpen()) << c.name;
        } else {
            EXPECT_TRUE(window.isVisible()) << c.name;
            EXPECT_TRUE(window.Link().IsOpen()) << c.name;
        }
    }
}

TEST_F(MainWindowTest, CloseUpdaterWithoutNewUpdaterStartsNothing)
{
    // A program that could be started does lie on the card. Its absence of effect is thus due to
    // the 0 in the message and not to a missing file.
    ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "#!/bin/sh\necho \"$@\" > started.txt\n"));
    QFile::setPermissions(m_card.Path("new_qtr5800.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Open();

    m_window.Link().PostWindowMessage(UM_CLOSE_UPDATER, 0);

    EXPECT_TRUE(WaitUntilClosed());
    EXPECT_EQ(m_window.result(), 0);
    // That something does not happen cannot be waited for, so a wrongly started script is given
    // half a second to leave its trace.
    QTest::qWait(500);
    EXPECT_FALSE(m_card.Exists("started.txt"));
}

TEST_F(MainWindowTest, CloseUpdaterStartsNewUpdaterWithRestartSwitch)
{
    // The script writes under a temporary name and renames at the end. The file awaited below
    // therefore appears complete, and the test cannot read it half written.
    ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "#!/bin/sh\necho \"$@\" > started.tmp\nmv started.tmp started.txt\n"));
    // The script is run directly, so it needs the execute permission as well as its first line.
    QFile::setPermissions(m_card.Path("new_qtr5800.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Open();

    m_window.Link().PostWindowMessage(UM_CLOSE_UPDATER, 1);

    EXPECT_TRUE(WaitUntilClosed());
    EXPECT_EQ(m_window.result(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_card.Exists("started.txt"); }, kWaitMs));
    // The switch that makes the started program clean up and begin the update by itself. Trimming
    // removes the line feed that echo adds.
    EXPECT_EQ(m_card.Read("started.txt").trimmed(), QByteArray("/e"));
}

// Escape, and the window's close (Alt+F4, the close button), while a task
// runs ask first; "No" goes on. The "Yes" that stops the task is tried on
// the built program, since it stops every transfer of the process.
TEST_F(MainWindowTest, LeavingWhileTaskRunsAsksAndNoGoesOn)
{
    Open();
    HeldTask held;
    m_window.StartTask(held.Body(), TaskKind::Update);

    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(m_modals.WaitForBoxes(1));
    m_window.close();
    // Closing the window has to ask anew, even though Escape was answered a moment ago.
    ASSERT_TRUE(m_modals.WaitForBoxes(2));

    for (const ShownMessageBox& box : m_modals.Boxes()) {
        EXPECT_EQ(box.text, QStringLiteral("The updater is still working. Stop and close?"));
        EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
    }
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(m_window.Link().IsOpen());
    held.Release();
    // Escape asks for as long as the worker lives, so the test has to see it gone before trying
    // the quiet way out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window.IsWorkerAlive(); }, kWaitMs));

    // Idle, Escape closes without a question.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    EXPECT_FALSE(m_window.isVisible());
    EXPECT_EQ(m_window.result(), QDialog::Rejected);
    // Still the two boxes from before: the last Escape added none.
    EXPECT_EQ(m_modals.Boxes().size(), 2u);
}

// Closes the window at the worst moment, when the worker waits for it to take a status. The
// hand-over has to return, and the two questions asked afterwards must be answered in the negative
// without opening anything.
TEST_F(MainWindowTest, ClosingReleasesWaitingWorkerAndCancelsItsQuestions)
{
    Open();
    // Carries the worker's two answers to this thread; the future becomes ready only when both
    // calls have returned.
    std::promise<std::pair<int, int>> answers;
    auto answered = answers.get_future();
    m_window.StartTask(
        [&](UpdateTask& task) {
            GetProgressState().SetStatus(QStringLiteral("never shown"));
            HandOverStatus(*task.window);
            // The braces evaluate from left to right, so the message box is asked for first and
            // the policy dialog second.
            answers.set_value({task.window->ShowMessageBox(QStringLiteral("late"), MessageBoxButtons::YesNo,
                                                           MessageBoxIcon::Question),
                               task.window->RunAgreementDialog()});
            return 0;
        },
        TaskKind::Update);
    // The window handles no events meanwhile, so the worker stays waiting.
    while (!GetProgressState().IsHandOverFlagRaised())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    m_window.done(QDialog::Rejected);

    // This wait handles no events, unlike qWaitFor. It succeeds only if closing by itself released
    // the worker, without help from the event loop.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answered.get(), std::make_pair(IDNO, IDCANCEL));
    // Lets events that may still be queued reach the closed window before the test checks that
    // neither text nor box appeared.
    QTest::qWait(50);
    EXPECT_TRUE(ControlOf<QPlainTextEdit>(m_window, 1001)->toPlainText().isEmpty());
    EXPECT_TRUE(m_modals.Boxes().empty());
}

TEST_F(MainWindowTest, HiddenWiFiButtonStillOpensItsDialog)
{
    Open();
    QWidget* opened = nullptr;
    QTimer poll;
    // The click below does not return while the dialog is open, so a timer has to find and close
    // it from within the dialog's own loop. Polling avoids guessing when the dialog appears.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<WiFiSettingsDialog*>(QApplication::activeModalWidget())) {
            opened = dialog;
            EXPECT_EQ(dialog->parentWidget(), &m_window);
            dialog->reject();
        }
    });
    poll.start(10);

    // A simulated mouse click needs a visible target; click() also works on a button that is
    // hidden but enabled.
    qobject_cast<QPushButton*>(FindControl(&m_window, 1012))->click();

    EXPECT_NE(opened, nullptr);
    EXPECT_TRUE(m_window.isVisible());
}

TEST_F(MainWindowTest, DocumentThatNoApplicationOpensIsReportedWithWhereItWasSaved)
{
    // The test platform has no desktop to open documents with.
    Open();
    const QString saved = m_card.Path("manual.pdf");
    ASSERT_TRUE(m_card.Write("manual.pdf", "%PDF-1.4\n"));

    m_window.Link().OpenFile(saved);

    // Counted without waiting: the call runs on this thread and returns after its box has been
    // closed.
    ASSERT_EQ(m_modals.Boxes().size(), 1u);
    EXPECT_EQ(m_modals.Boxes()[0], (ShownMessageBox{QStringLiteral("The manual was saved to %1, but no application "
                                                                   "could open it.")
                                                        .arg(QDir::toNativeSeparators(saved)),
                                                    MessageBoxButtons::Ok, MessageBoxIcon::Warning}));
}

TEST(SaveDialogFolder, IsDocumentsElseDownloadsElseHome)
{
    struct Case {
        QStringList folders;
        QString expected;
    };
    const Case cases[] = {
        {{"Documents", "Downloads"}, "Documents"},
        {{"Downloads"}, "Downloads"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // A new home for each row, so that folders made for the previous row cannot satisfy this
        // one.
        OwnerHome home;
        for (const QString& folder : c.folders)
            home.AddFolder(folder);
        // An empty name in the table stands for the home folder itself, whose path is known only
        // once it has been created.
        const QString expected = c.expected.isEmpty() ? home.Path() : QDir(home.Path()).filePath(c.expected);
        EXPECT_EQ(SaveDialogFolder(), expected) << c.folders.join(',').toStdString();
    }
}

// Writes the window's picture when QTR5800_SCREENSHOT_DIR names a folder; the
// Japanese one comes from the tests that run under the Japanese locale.
TEST_F(MainWindowTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    Open();
    EXPECT_TRUE(m_window.grab().save(QDir(folder).filePath(QStringLiteral("main-window-en.png"))));
    // The main window is closed first, so it is out of the way when the progress pictures are made
    // with it no longer needed.
    m_window.close();
    EXPECT_TRUE(WriteProgressPictures(folder, QStringLiteral("en")));
}

TEST_F(MainWindowTest, ExitButtonAccepts)
{
    Open();

    QTest::mouseClick(ControlOf<QPushButton>(m_window, 1), Qt::LeftButton);

    EXPECT_FALSE(m_window.isVisible());
    // The exit button gives Accepted, whereas leaving with Escape gives Rejected.
    EXPECT_EQ(m_window.result(), QDialog::Accepted);
}
