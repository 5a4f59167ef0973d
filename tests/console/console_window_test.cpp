/*
 * Plays the worker's part against ConsoleWindow on the test's own thread and compares what reaches
 * its report with an expected list of lines. There is no one to ask at a console, so the tests fix
 * the answer to each question and the exit code that results. Status text goes by way of the
 * shared ProgressState: a test sets it, posts UM_STATUS_CHANGED and expects the report and the
 * lowered flag as soon as the call returns.
 */
#include "console/console_window.h"

#include "task/progress_state.h"
#include "task/window_messages.h"
#include "text/message_catalogue.h"
#include "text/catalogue_format.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Everything the window reports, one line per call.
class RecordedReport : public RunReport {
public:
    explicit RecordedReport(QStringList& lines)
        : m_lines(lines)
    {
    }
    void Start(const QString&, const QString&) override { m_lines << "start"; }
    void StatusLine(const QString& line, StatusLineState state) override
    {
        // The prefix tells a line that has ended from one that may still grow, so the expected
        // lists can check both.
        m_lines << (state == StatusLineState::Finished ? "line " : "pending ") + line;
    }
    void FileStarted(const TransferProgress& p) override { m_lines << QStringLiteral("file %1").arg(p.index); }
    void Progress(const TransferProgress& p) override { m_lines << QStringLiteral("progress %1").arg(p.received); }
    void FileDone(const TransferProgress& p) override { m_lines << QStringLiteral("done %1").arg(p.index); }
    void Message(const RecognisedMessage& m, const QString&) override { m_lines << "message " + m.key; }
    void End(int code) override { m_lines << QStringLiteral("end %1").arg(code); }

private:
    QStringList& m_lines;
};

class ConsoleWindowTest : public ::testing::Test {
protected:
    // The progress state is shared by the whole process; text left by an earlier test would
    // otherwise be reported in this one.
    void SetUp() override { GetProgressState().SetStatus(QString()); }

    // Stays ahead of m_window, whose report holds a reference to it: members are built in this
    // order and destroyed in reverse.
    QStringList m_lines;
    int m_tasksDone = 0;
    ConsoleWindow m_window{std::make_unique<RecordedReport>(m_lines), QStringLiteral("/tmp/manual.pdf"),
                           [this] { ++m_tasksDone; }};
};

TEST_F(ConsoleWindowTest, RegistrationEndsTheRunWithOneMessage)
{
    // No dialog appears: the window reports that registration is needed and declines for the
    // owner.
    EXPECT_EQ(m_window.RunAgreementDialog(), IDCANCEL);
    // The worker's own "not completed" that follows is not repeated.
    EXPECT_EQ(m_window.ShowMessageBox(GetCatalogueText('-').toString(), MessageBoxButtons::Ok, MessageBoxIcon::Warning),
              IDOK);
    EXPECT_EQ(m_window.Outcome(), ExitCode::NeedsOwner);
    EXPECT_EQ(m_lines, QStringList({"message needs-registration"}));
}

TEST_F(ConsoleWindowTest, PendingConfirmationIsAnsweredNo)
{
    // Yes would confirm something in the owner's name, so the window answers No and leaves the
    // matter to the owner through the exit code.
    EXPECT_EQ(m_window.ShowMessageBox(GetCatalogueText('+').toString(), MessageBoxButtons::YesNo,
                                      MessageBoxIcon::Question),
              IDNO);
    EXPECT_EQ(m_window.Outcome(), ExitCode::NeedsOwner);
    EXPECT_EQ(m_lines, QStringList({"message registration-pending"}));
}

TEST_F(ConsoleWindowTest, FirstFailureGivesTheCode)
{
    m_window.ShowMessageBox(CatalogueTextWithNumber(':', 1001), MessageBoxButtons::Ok, MessageBoxIcon::None);
    // The second failure is still reported but must not replace the code set by the first.
    m_window.ShowMessageBox(GetCatalogueText('<').toString(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    EXPECT_EQ(m_window.Outcome(), ExitCode::CardNotWritten);
    EXPECT_EQ(m_lines, QStringList({"message :", "message <"}));
}

TEST_F(ConsoleWindowTest, StatusLinesAreReportedOnceAndTheHandOverEnds)
{
    ProgressState& state = GetProgressState();
    // The first line has its line end and is reported as finished, without its trailing space; the
    // second has none yet and is pending.
    state.SetStatus(QStringLiteral("Connecting to server.. \r\nDownloading file: a.bin"));
    state.RaiseHandOverFlag();
    m_window.PostWindowMessage(UM_STATUS_CHANGED, 0);
    // Handling the message also lowers the flag, which is what a worker waiting in HandOverStatus
    // needs to go on.
    EXPECT_FALSE(state.IsHandOverFlagRaised());
    // Completes the pending line, which is then reported whole; the first line is not reported
    // again.
    state.AppendStatus(QStringLiteral(" - 3 bytes OK\r\n"));
    m_window.PostWindowMessage(UM_STATUS_CHANGED, 0);
    // A new text: the old one is done.
    state.SetStatus(QStringLiteral("Downloading user manual..."));
    m_window.PostWindowMessage(UM_STATUS_CHANGED, 0);
    // No line end ever came for the last text, so the end of the run finishes it before the code
    // is reported.
    m_window.ReportEnd(0);

    EXPECT_EQ(m_lines, QStringList({"line Connecting to server..", "pending Downloading file: a.bin",
                                    "line Downloading file: a.bin - 3 bytes OK", "pending Downloading user manual...",
                                    "line Downloading user manual...", "end 0"}));
}

TEST_F(ConsoleWindowTest, TransfersReportFilesAndThinnedProgress)
{
    TransferProgress bytes{0, 2, QStringLiteral("a.bin"), 0, 100, false};
    m_window.ShowTransferProgress(bytes);
    bytes.received = 10;
    // This call leaves no line: 10 of 100 bytes so soon after the first report is thinned out,
    // while the full 100 below gets through.
    m_window.ShowTransferProgress(bytes);
    bytes.received = 100;
    m_window.ShowTransferProgress(bytes);
    bytes.finished = true;
    m_window.ShowTransferProgress(bytes);
    m_window.ReportSuccessOfUpdate();

    EXPECT_EQ(m_lines, QStringList({"file 0", "progress 0", "progress 100", "done 0", "message >"}));
}

TEST_F(ConsoleWindowTest, ClosedWindowShowsNothingAndAnswersCancelled)
{
    m_window.Close();
    GetProgressState().RaiseHandOverFlag();
    EXPECT_FALSE(m_window.IsOpen());
    EXPECT_EQ(m_window.ShowMessageBox(GetCatalogueText('7').toString(), MessageBoxButtons::Ok, MessageBoxIcon::None),
              IDCANCEL);
    EXPECT_EQ(m_window.AskSavePath(QStringLiteral("manual.pdf")), QString());
    // A closed window reports nothing but still lowers the flag, as a worker may be waiting on it.
    m_window.PostWindowMessage(UM_STATUS_CHANGED, 0);
    EXPECT_FALSE(GetProgressState().IsHandOverFlagRaised());
    // The end of the task gets through after closing, so whoever waits for the callback is still
    // told.
    m_window.PostWindowMessage(UM_TASK_DONE, 0);
    EXPECT_EQ(m_tasksDone, 1);
    // The box was never shown, so its text does not count as a failure.
    EXPECT_EQ(m_window.Outcome(), ExitCode::Success);
    EXPECT_TRUE(m_lines.isEmpty());
}

TEST_F(ConsoleWindowTest, ManualGoesToTheNamedFileAndIsNotOpened)
{
    // The answer is the path given to the constructor; the suggested name is not used.
    EXPECT_EQ(m_window.AskSavePath(QStringLiteral("manual.pdf")), QStringLiteral("/tmp/manual.pdf"));
    // Nothing is opened; the owner learns where the manual is.
    m_window.OpenFile(QStringLiteral("/tmp/manual.pdf"));
    EXPECT_EQ(m_lines, QStringList({"message manual-saved"}));
}

} // namespace
