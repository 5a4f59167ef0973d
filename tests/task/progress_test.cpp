/*
 * Checks how a worker thread passes progress to a window and how task threads start, finish and
 * are waited for. Text, counters and hand-over flag sit in one process-wide state behind
 * GetProgressState(), so values carry over from one test to the next. A worker changes that state
 * and calls HandOverStatus, which posts UM_STATUS_CHANGED and blocks until the window has taken
 * its copy or is closed. DownloadProgress posts the same message but returns at once.
 * ScriptedWindow stands in for the window and records what reaches it; in Deferred mode a copy is
 * taken when the test calls HandlePendingStatus.
 */
#include "scripted_window.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "task/task_thread.h"
#include "task/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <ostream>
#include <thread>

namespace {

// Tests compare whole message lists against these, so a missing, extra or reordered post fails as
// well as a wrong one.
constexpr PostedMessage kStatusChanged{UM_STATUS_CHANGED, 0};
constexpr PostedMessage kTaskDone{UM_TASK_DONE, 0};
constexpr PostedMessage kCloseUpdater{UM_CLOSE_UPDATER, 0};

// A handle on the window for one task that reports when the task thread
// releases the task; it keeps the window alive until then.
std::shared_ptr<TaskWindow> ReleaseReportingHandle(const std::shared_ptr<ScriptedWindow>& window,
                                                   std::future<void>& released)
{
    // The promise is held by shared_ptr because a shared_ptr deleter must be copyable and
    // std::promise can only be moved.
    auto promise = std::make_shared<std::promise<void>>();
    released = promise->get_future();
    // This pointer does not own the window, so its deleter only fulfils the promise; the captured
    // shared_ptr does the owning. The deleter runs once, when the last copy of the handle goes, so
    // the future becomes ready only after the task and whatever copied its window pointer have let
    // go.
    return std::shared_ptr<TaskWindow>(window.get(), [window, promise](TaskWindow*) { promise->set_value(); });
}

bool Arrives(std::future<void>& signal)
{
    // The limit turns a task that is never released into a failed test instead of a hang.
    return signal.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// The serial is the value that TaskThreadTest expects its body to read back. A batch of 0 means an
// ordinary run, and 1 marks a batch run.
std::unique_ptr<UpdateTask> MakeTask(std::shared_ptr<TaskWindow> window, int batch = 0)
{
    auto task = std::make_unique<UpdateTask>();
    task->window = std::move(window);
    task->serial = QStringLiteral("QT123456");
    task->password = QStringLiteral("secret");
    task->batch = batch;
    return task;
}

// Uses a ProgressState of its own, since the shared one may already hold values from earlier
// tests.
TEST(ProgressStateTest, StartsEmptyWithCountersAtZeroAndFlagLowered)
{
    const ProgressState state;
    EXPECT_EQ(state.Snapshot(), (ProgressSnapshot{QString(), 0, 0}));
    EXPECT_FALSE(state.IsHandOverFlagRaised());
}

// The second body resets only the current counter. The total of 5 set by the first body must
// therefore survive, giving current and total of 3 and 5, then 0 and 5, then 1 and 5.
TEST(ProgressStateTest, CountersKeepTheirValuesFromOneTaskToTheNext)
{
    auto window = std::make_shared<ScriptedWindow>();
    const TaskBody bodies[] = {
        [](UpdateTask& task) {
            GetProgressState().SetStatus(QStringLiteral("first run\r\n"));
            GetProgressState().SetCounters(3, 5);
            HandOverStatus(*task.window);
            return 0;
        },
        [](UpdateTask& task) {
            GetProgressState().SetCurrent(0);
            GetProgressState().SetStatus(QStringLiteral("second run\r\n"));
            HandOverStatus(*task.window);
            GetProgressState().AddCurrent(1);
            GetProgressState().AppendStatus(QStringLiteral("one step\r\n"));
            HandOverStatus(*task.window);
            return 0;
        },
    };
    // Waiting for the release keeps the two bodies from overlapping on the shared state, so the
    // order of the copies is fixed.
    for (const TaskBody& body : bodies) {
        std::future<void> released;
        ASSERT_TRUE(StartTaskThread(body, MakeTask(ReleaseReportingHandle(window, released)), TaskKind::Update));
        ASSERT_TRUE(Arrives(released));
    }

    const std::vector<ProgressSnapshot> expected = {
        {QStringLiteral("first run\r\n"), 3, 5},
        {QStringLiteral("second run\r\n"), 0, 5},
        {QStringLiteral("second run\r\none step\r\n"), 1, 5},
    };
    EXPECT_EQ(window->StatusCopies(), expected);
}

// The counter is stored after each HandOverStatus returns, so its value tells the test how many
// hand-overs the worker has got through.
TEST(HandOverTest, WorkerHandingOverTwiceWaitsEachTimeForTheWindowsCopy)
{
    ScriptedWindow window(ScriptedWindow::StatusHandling::Deferred);
    std::atomic<int> handOversDone = 0;
    std::thread worker([&] {
        GetProgressState().SetStatus(QStringLiteral("Connecting to server.. \r\n"));
        HandOverStatus(window);
        handOversDone = 1;
        GetProgressState().AppendStatus(QStringLiteral("file1.bin"));
        HandOverStatus(window);
        handOversDone = 2;
    });

    ASSERT_TRUE(window.WaitForPendingStatus());
    // The message is posted but not yet handled, so the worker must still be inside its first
    // hand-over with the flag up.
    EXPECT_EQ(handOversDone, 0);
    EXPECT_TRUE(GetProgressState().IsHandOverFlagRaised());
    window.HandlePendingStatus();

    ASSERT_TRUE(window.WaitForPendingStatus());
    // A second pending status can exist only after the first hand-over returned, and the worker
    // stores 1 before it posts again. The value is therefore exactly 1 here, with no race.
    EXPECT_EQ(handOversDone, 1);
    EXPECT_TRUE(GetProgressState().IsHandOverFlagRaised());
    window.HandlePendingStatus();
    worker.join();

    EXPECT_EQ(handOversDone, 2);
    EXPECT_FALSE(GetProgressState().IsHandOverFlagRaised());
    const std::vector<ProgressSnapshot> copies = window.StatusCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].text, QStringLiteral("Connecting to server.. \r\n"));
    EXPECT_EQ(copies[1].text, QStringLiteral("Connecting to server.. \r\nfile1.bin"));
    EXPECT_EQ(window.Messages(), (std::vector<PostedMessage>{kStatusChanged, kStatusChanged}));
}

// The callback given to HandOverStatus runs on the worker between the post and the wait. It sends
// out the messages recorded at that moment, so finding kStatusChanged there proves that the post
// came first.
TEST(HandOverTest, RunsTheBetweenStepAfterPostingWhileTheWorkerStillWaits)
{
    ScriptedWindow window(ScriptedWindow::StatusHandling::Deferred);
    std::promise<std::vector<PostedMessage>> postedBeforeBetween;
    std::future<std::vector<PostedMessage>> between = postedBeforeBetween.get_future();
    std::atomic<bool> returned = false;
    GetProgressState().SetStatus(QStringLiteral("Downloading user manual..."));
    std::thread worker([&] {
        HandOverStatus(window, [&] { postedBeforeBetween.set_value(window.Messages()); });
        returned = true;
    });

    ASSERT_EQ(between.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(between.get(), std::vector<PostedMessage>{kStatusChanged});
    // The callback has finished, yet the window has taken no copy, so the hand-over may not have
    // returned.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(GetProgressState().IsHandOverFlagRaised());

    ASSERT_TRUE(window.WaitForPendingStatus());
    window.HandlePendingStatus();
    worker.join();
    EXPECT_TRUE(returned);
    ASSERT_EQ(window.StatusCopies().size(), 1u);
    EXPECT_EQ(window.StatusCopies()[0].text, QStringLiteral("Downloading user manual..."));
}

// The pending status is deliberately never handled, so Close() is the only thing that can end the
// wait; join() returns only if it does.
TEST(HandOverTest, EndsWhenTheWindowClosesWhileTheWorkerWaits)
{
    ScriptedWindow window(ScriptedWindow::StatusHandling::Deferred);
    std::thread worker([&] { HandOverStatus(window); });

    ASSERT_TRUE(window.WaitForPendingStatus());
    window.Close();
    worker.join();

    EXPECT_TRUE(window.StatusCopies().empty());
    EXPECT_EQ(window.Messages(), std::vector<PostedMessage>{kStatusChanged});
}

// A window closed beforehand loses the post, so its message list stays empty. In the second case
// the callback closes it after the post was recorded, so one message remains but no copy is taken.
// The flag must end lowered in both, or it would stay raised in the shared state for later work.
TEST(HandOverTest, ReturnsWithoutWaitingOnAClosedWindow)
{
    struct Case {
        const char* when;
        bool closeBeforeHandOver;
        std::vector<PostedMessage> expectedMessages;
    };
    const Case cases[] = {
        {"closed before the hand-over", true, {}},
        {"closed between posting and waiting", false, {kStatusChanged}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ScriptedWindow window(ScriptedWindow::StatusHandling::Deferred);
        if (c.closeBeforeHandOver)
            window.Close();

        // On the test's own thread: a wait that never ends would hang the test.
        HandOverStatus(window, [&] { window.Close(); });

        EXPECT_EQ(window.Messages(), c.expectedMessages);
        EXPECT_TRUE(window.StatusCopies().empty());
        EXPECT_FALSE(GetProgressState().IsHandOverFlagRaised());
    }
}

// Answers are queued before closing so that the results can show they are not used: IDYES is
// waiting, yet the yes/no box gives IDNO. The box with only OK and the agreement dialog give
// IDCANCEL, and the save path comes back empty. Nothing asked after closing may be recorded
// either.
TEST(ClosedWindowTest, LosesPostsAndCancelsEveryQuestion)
{
    ScriptedWindow window;
    window.QueueMessageBoxAnswer(IDYES);
    window.QueueAgreementAnswer(IDOK);
    window.QueueSavePath(QStringLiteral("/tmp/manual.pdf"));
    window.Close();
    EXPECT_FALSE(window.IsOpen());

    for (unsigned message : {UM_STATUS_CHANGED, UM_TASK_DONE, UM_CLOSE_UPDATER})
        window.PostWindowMessage(message, 0);
    EXPECT_EQ(window.ShowMessageBox(QStringLiteral("Update complete"), MessageBoxButtons::Ok, MessageBoxIcon::None),
              IDCANCEL);
    EXPECT_EQ(window.ShowMessageBox(QStringLiteral("Try again?"), MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              IDNO);
    EXPECT_EQ(window.RunAgreementDialog(), IDCANCEL);
    EXPECT_TRUE(window.AskSavePath(QStringLiteral("manual.pdf")).isEmpty());
    window.OpenFile(QStringLiteral("/tmp/manual.pdf"));

    EXPECT_TRUE(window.Messages().empty());
    EXPECT_TRUE(window.StatusCopies().empty());
    EXPECT_TRUE(window.MessageBoxes().empty());
    EXPECT_EQ(window.AgreementDialogRuns(), 0);
    EXPECT_TRUE(window.SaveDialogDefaultNames().empty());
    EXPECT_TRUE(window.OpenedFiles().empty());
}

// dltotal and dlnow are byte counts as libcurl reports them; total and current are the kilobyte
// counters expected from them.
struct KilobyteCase {
    const char* name;
    curl_off_t dltotal;
    curl_off_t dlnow;
    int total;
    int current;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// struct.
void PrintTo(const KilobyteCase& c, std::ostream* out)
{
    *out << c.name;
}

class DownloadProgressTest : public ::testing::TestWithParam<KilobyteCase> {};

TEST_P(DownloadProgressTest, SetsWholeKilobytesAndPostsWithoutWaiting)
{
    const KilobyteCase& c = GetParam();
    auto window = std::make_shared<ScriptedWindow>(ScriptedWindow::StatusHandling::Deferred);
    UpdateTask task;
    task.window = window;
    GetProgressState().SetStatus(QStringLiteral("Downloading client udate... \r\n"));

    // The last two arguments are upload sizes in libcurl's progress callback, and the expected
    // counters ignore them. A return of 0 tells libcurl to carry on with the transfer.
    EXPECT_EQ(DownloadProgress(&task, c.dltotal, c.dlnow, 4096, 2048), 0);

    EXPECT_EQ(GetProgressState().Snapshot(),
              (ProgressSnapshot{QStringLiteral("Downloading client udate... \r\n"), c.current, c.total}));
    // Nothing handles the deferred message and the call runs on the test's own thread, so getting
    // this far already shows that it did not wait.
    EXPECT_EQ(window->Messages(), std::vector<PostedMessage>{kStatusChanged});
    EXPECT_FALSE(GetProgressState().IsHandOverFlagRaised());
}

// The constants are curl_off_t so that products such as 5 * kGiB are computed in 64 bits and do
// not overflow an int.
constexpr curl_off_t kKiB = 1024;
constexpr curl_off_t kMiB = 1024 * kKiB;
constexpr curl_off_t kGiB = 1024 * kMiB;
constexpr int kIntMax = std::numeric_limits<int>::max();

// Sizes are divided by 1024 and rounded down: kMiB + 1023 bytes is 1049599, which gives 1024.
// Results above the int range are held at kIntMax: the last case has a total of 2147483648
// kilobytes, one too many, while its current value rounds down to exactly 2147483647.
INSTANTIATE_TEST_SUITE_P(Table, DownloadProgressTest, ::testing::Values(
    KilobyteCase{"NothingYet", 0, 0, 0, 0},
    KilobyteCase{"UnderOneKilobyte", 1023, 1023, 0, 0},
    KilobyteCase{"OneKilobyte", kKiB, kKiB + 1, 1, 1},
    KilobyteCase{"PartKilobyteTruncated", 2 * kMiB, kMiB + 1023, 2048, 1024},
    KilobyteCase{"AboveBarRange", 100 * kMiB, 0, 102400, 0},
    KilobyteCase{"Beyond4GiB", 5 * kGiB, 3 * kGiB + 1, 5 * 1024 * 1024, 3 * 1024 * 1024},
    KilobyteCase{"BeyondCounterRange", (curl_off_t(kIntMax) + 1) * kKiB, curl_off_t(kIntMax) * kKiB + 1023, kIntMax,
                 kIntMax}),
    [](const ::testing::TestParamInfo<KilobyteCase>& info) { return std::string(info.param.name); });

TEST(DownloadProgressFloodTest, PostsFasterThanTheWindowHandlesNeverLeaveTheFlagRaised)
{
    constexpr int kProgressCalls = 200;
    auto window = std::make_shared<ScriptedWindow>(ScriptedWindow::StatusHandling::Deferred);
    UpdateTask task;
    task.window = window;
    std::thread worker([&] {
        // Clears whatever an earlier test left in the counter, since a large leftover in the first
        // copy would break the check that current never falls.
        GetProgressState().SetCurrent(0);
        GetProgressState().SetStatus(QStringLiteral("Downloading\r\n"));
        HandOverStatus(*window);
        for (int i = 0; i < kProgressCalls; ++i)
            DownloadProgress(&task, kProgressCalls * kKiB, i * kKiB, 0, 0);
        GetProgressState().AppendStatus(QStringLiteral("Done\r\n"));
        // Older progress posts may still be unhandled when this hand-over starts, so messages from
        // both kinds of call can be queued together. The flag must still end lowered.
        HandOverStatus(*window);
    });

    // Expects 202 messages: 200 from DownloadProgress and one from each of the two hand-overs.
    // Each pass handles one of them.
    for (int handled = 0; handled < kProgressCalls + 2; ++handled) {
        ASSERT_TRUE(window->WaitForPendingStatus());
        window->HandlePendingStatus();
    }
    worker.join();

    EXPECT_FALSE(GetProgressState().IsHandOverFlagRaised());
    EXPECT_EQ(window->Messages(), std::vector<PostedMessage>(kProgressCalls + 2, kStatusChanged));
    const std::vector<ProgressSnapshot> copies = window->StatusCopies();
    ASSERT_EQ(copies.size(), size_t(kProgressCalls + 2));
    // The worker runs on while posts wait, so a copy can show a later state than the one that
    // caused its message. Values may repeat or skip, and only their order is certain.
    for (size_t i = 1; i < copies.size(); ++i)
        EXPECT_LE(copies[i - 1].current, copies[i].current);
    // The loop's last index is 199, so the final current value is 199 against a total of 200.
    EXPECT_EQ(copies.back(), (ProgressSnapshot{QStringLiteral("Downloading\r\nDone\r\n"), kProgressCalls - 1,
                                               kProgressCalls}));
}

// The result field is what the body returns, and expected lists the messages in posting order for
// the whole run.
struct TaskThreadCase {
    const char* name;
    TaskKind kind;
    int batch;
    int result;
    std::vector<PostedMessage> expected;
};

void PrintTo(const TaskThreadCase& c, std::ostream* out)
{
    *out << c.name;
}

class TaskThreadTest : public ::testing::TestWithParam<TaskThreadCase> {};

TEST_P(TaskThreadTest, PostsTaskDoneAndClosesOnlyABatchUpdateThenReleasesTheTask)
{
    const TaskThreadCase& c = GetParam();
    auto window = std::make_shared<ScriptedWindow>();
    std::promise<std::pair<QString, std::vector<PostedMessage>>> seenByBody;
    std::future<std::pair<QString, std::vector<PostedMessage>>> seen = seenByBody.get_future();
    std::future<void> released;

    const bool started = StartTaskThread(
        [&](UpdateTask& task) {
            // Captures the messages present while the body runs; an empty list shows that
            // UM_TASK_DONE is not posted before the body has finished.
            seenByBody.set_value({task.serial, window->Messages()});
            return c.result;
        },
        MakeTask(ReleaseReportingHandle(window, released), c.batch), c.kind);

    ASSERT_TRUE(started);
    ASSERT_TRUE(window->WaitForTaskDone());
    // The messages are compared only after the release, when the list must be complete. Waiting
    // for UM_TASK_DONE alone could miss a UM_CLOSE_UPDATER that follows it.
    ASSERT_TRUE(Arrives(released));
    const auto [serial, postedBeforeBody] = seen.get();
    EXPECT_EQ(serial, QStringLiteral("QT123456"));
    EXPECT_TRUE(postedBeforeBody.empty());
    EXPECT_EQ(window->Messages(), c.expected);
}

// UM_CLOSE_UPDATER needs both TaskKind::Update and a batch of 1. A result of -1 changes nothing,
// and a manual marked as batch does not close the window.
INSTANTIATE_TEST_SUITE_P(Table, TaskThreadTest, ::testing::Values(
    TaskThreadCase{"BatchUpdate", TaskKind::Update, 1, 0, {kTaskDone, kCloseUpdater}},
    TaskThreadCase{"BatchUpdateEndingInError", TaskKind::Update, 1, -1, {kTaskDone, kCloseUpdater}},
    TaskThreadCase{"Update", TaskKind::Update, 0, 0, {kTaskDone}},
    TaskThreadCase{"Manual", TaskKind::Manual, 0, 0, {kTaskDone}},
    TaskThreadCase{"ManualMarkedBatch", TaskKind::Manual, 1, 0, {kTaskDone}}),
    [](const ::testing::TestParamInfo<TaskThreadCase>& info) { return std::string(info.param.name); });

// What a worker thread tears down as it ends, after its task is released.
struct ThreadEndMark {
    // Stays null until the task body sets it, and the destructor then has nothing to report.
    std::atomic<bool>* ended = nullptr;
    ~ThreadEndMark()
    {
        if (ended == nullptr)
            return;
        // Widens the gap between the task's release and the thread's end, so that a wait which
        // stopped at the release would find the mark still unset.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        *ended = true;
    }
};

// The program ends only once each worker that released its task is wholly
// gone, so that nothing it tears down on its way out (libcurl's TLS library
// keeps state per thread) meets the process's own teardown.
TEST(EndTaskThreadsTest, WaitsUntilAReleasedWorkerHasEnded)
{
    auto window = std::make_shared<ScriptedWindow>();
    // Static storage lets the lambda use the flag without capturing it and keeps it valid however
    // late the worker writes to it. The value outlives a run of the test, hence the reset that
    // follows.
    static std::atomic<bool> ended = false;
    ended = false;
    std::future<void> released;
    ASSERT_TRUE(StartTaskThread(
        [](UpdateTask&) {
            // A thread_local object is destroyed when its thread exits, not when the body returns,
            // which makes it a witness for the end of the thread itself.
            thread_local ThreadEndMark mark;
            mark.ended = &ended;
            return 0;
        },
        MakeTask(ReleaseReportingHandle(window, released)), TaskKind::Update));
    ASSERT_TRUE(Arrives(released));

    EXPECT_TRUE(EndTaskThreads(std::chrono::seconds(60)));
    EXPECT_TRUE(ended);
}

TEST(EndTaskThreadsTest, LeavesAWorkerThatStillHoldsItsTask)
{
    auto window = std::make_shared<ScriptedWindow>();
    std::promise<void> finish;
    // A shared_future can be copied, which keeps the lambda that captures it copyable too.
    std::shared_future<void> finishing = finish.get_future().share();
    std::future<void> released;
    ASSERT_TRUE(StartTaskThread(
        [finishing](UpdateTask&) {
            finishing.wait();
            return 0;
        },
        MakeTask(ReleaseReportingHandle(window, released)), TaskKind::Update));

    // The body is blocked until finish is set, so the wait must give up after 50 ms and report
    // false, leaving the task unreleased.
    EXPECT_FALSE(EndTaskThreads(std::chrono::milliseconds(50)));
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Lets the worker run to its end, after which the same call must succeed; this also leaves no
    // blocked thread behind for later tests.
    finish.set_value();
    ASSERT_TRUE(Arrives(released));
    EXPECT_TRUE(EndTaskThreads(std::chrono::seconds(60)));
}

} // namespace
