#include "console/console_window.h"

#include "task/progress_state.h"
#include "task/window_messages.h"
#include "text/message_catalogue.h"
#include "text/notices.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Progress reaches the report at most this often.
constexpr std::chrono::milliseconds kProgressInterval{250};

QString LineText(QStringView line)
{
    return line.trimmed().toString();
}

} // namespace

ConsoleWindow::ConsoleWindow(std::unique_ptr<RunReport> report, QString manualFile, std::function<void()> onTaskDone)
    : m_report(std::move(report))
    , m_manualFile(std::move(manualFile))
    , m_onTaskDone(std::move(onTaskDone))
{
}

void ConsoleWindow::PostWindowMessage(unsigned message, quintptr wparam)
{
    switch (message) {
    case UM_STATUS_CHANGED: {
        std::lock_guard guard(m_lock);
        ShowStatus();
        // The copy is taken: a worker waiting for the hand-over goes on.
        GetProgressState().LowerHandOverFlag();
        break;
    }
    case UM_CLOSE_UPDATER: {
        std::lock_guard guard(m_lock);
        if (wparam != 0)
            m_newUpdaterReady = true;
        break;
    }
    case UM_TASK_DONE:
        m_onTaskDone();
        break;
    }
}

int ConsoleWindow::ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon)
{
    if (!IsOpen())
        return buttons == MessageBoxButtons::YesNo ? IDNO : IDCANCEL;
    std::lock_guard guard(m_lock);
    // A message can come before the worker hands its latest line over.
    ShowStatus();
    FlushStatus();
    // The one question of a run: register again now? The window must ask it.
    if (buttons == MessageBoxButtons::YesNo) {
        TellNeedsOwner({QLatin1String(kRegistrationPendingKey), ExitCode::NeedsOwner, {}},
                       NoticeText(Notice::RegistrationPending));
        return IDNO;
    }
    RecognisedMessage recognised = RecogniseMessage(text);
    if (recognised.code == ExitCode::NotSigned)
        recognised.reason = m_refusalReason;
    // Registration not completed: the console declined it and has said why.
    if (m_toldNeedsOwner && recognised.code == ExitCode::NeedsOwner)
        return IDOK;
    Tell(recognised, text);
    return IDOK;
}

int ConsoleWindow::RunAgreementDialog()
{
    if (IsOpen()) {
        std::lock_guard guard(m_lock);
        TellNeedsRegistration();
    }
    return IDCANCEL;
}

void ConsoleWindow::RunRegistrationForm(HttpSession&)
{
    if (!IsOpen())
        return;
    std::lock_guard guard(m_lock);
    TellNeedsRegistration();
}

QString ConsoleWindow::AskSavePath(const QString&)
{
    return IsOpen() ? m_manualFile : QString();
}

// Nothing is opened without a window; the owner is told where the manual is.
void ConsoleWindow::OpenFile(const QString& path)
{
    if (!IsOpen())
        return;
    std::lock_guard guard(m_lock);
    ShowStatus();
    FlushStatus();
    m_report->Message({QLatin1String(kManualSavedKey), ExitCode::Success, {}},
                      NoticeText(Notice::ManualSaved, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

bool ConsoleWindow::IsOpen() const
{
    return m_open.load(std::memory_order_acquire);
}

void ConsoleWindow::ShowTransferProgress(const TransferProgress& progress)
{
    if (!IsOpen())
        return;
    std::lock_guard guard(m_lock);
    const auto now = std::chrono::steady_clock::now();
    // A file on the card being checked is no transfer: only its line shows.
    if (progress.checking) {
        if (now - m_lastProgress >= kProgressInterval || progress.received == progress.expected) {
            m_lastProgress = now;
            m_report->Progress(progress);
        }
        return;
    }
    if (progress.index != m_fileIndex) {
        m_fileIndex = progress.index;
        m_lastProgress = {};
        m_lastReceived = -1;
        if (progress.index >= 0)
            m_report->FileStarted(progress);
    }
    if (progress.finished) {
        ++m_filesDone;
        m_report->FileDone(progress);
        return;
    }
    // libcurl repeats its last count; the end of a download is shown once.
    if (progress.received == m_lastReceived
        || (now - m_lastProgress < kProgressInterval && progress.received != progress.expected))
        return;
    m_lastProgress = now;
    m_lastReceived = progress.received;
    m_report->Progress(progress);
}

void ConsoleWindow::ShowTransferResumed(const TransferProgress& progress)
{
    if (!IsOpen())
        return;
    std::lock_guard guard(m_lock);
    m_report->Resumed(progress);
}

void ConsoleWindow::TellRefusalReason(const QString& reason)
{
    std::lock_guard guard(m_lock);
    m_refusalReason = reason;
}

void ConsoleWindow::Close()
{
    // First closed, then the waiter released, as a closing window does.
    m_open.store(false, std::memory_order_release);
    GetProgressState().LowerHandOverFlag();
}

ExitCode ConsoleWindow::Outcome() const
{
    std::lock_guard guard(m_lock);
    return m_outcome;
}

bool ConsoleWindow::NewUpdaterReady() const
{
    std::lock_guard guard(m_lock);
    return m_newUpdaterReady;
}

void ConsoleWindow::ReportSuccessOfUpdate()
{
    std::lock_guard guard(m_lock);
    if (m_outcome != ExitCode::Success)
        return;
    FlushStatus();
    const MessageKey key = m_filesDone > 0 ? '>' : '2';
    const QString text = GetCatalogueText(key).toString();
    Tell(RecogniseMessage(text), text);
}

void ConsoleWindow::ReportEnd(int exitCode)
{
    std::lock_guard guard(m_lock);
    if (IsOpen())
        FlushStatus();
    m_report->End(exitCode);
}

// Reports the lines of the status text that are new since the last call.
void ConsoleWindow::ShowStatus()
{
    if (!IsOpen())
        return;
    const QString text = GetProgressState().Snapshot().text;
    if (!text.startsWith(QStringView(m_statusText).left(m_statusReported))) {
        // A new text replaced the old one: the old one's last line is done.
        FlushStatus();
        m_statusReported = 0;
    }
    m_statusText = text;
    for (;;) {
        const qsizetype end = m_statusText.indexOf(QLatin1Char('\n'), m_statusReported);
        if (end < 0)
            break;
        m_report->StatusLine(LineText(QStringView(m_statusText).mid(m_statusReported, end - m_statusReported)),
                             StatusLineState::Finished);
        m_statusReported = end + 1;
    }
    const QString rest = LineText(QStringView(m_statusText).mid(m_statusReported));
    if (!rest.isEmpty())
        m_report->StatusLine(rest, StatusLineState::Unfinished);
}

// The unfinished last line counts as finished: nothing more will join it.
void ConsoleWindow::FlushStatus()
{
    const QString rest = LineText(QStringView(m_statusText).mid(m_statusReported));
    if (!rest.isEmpty())
        m_report->StatusLine(rest, StatusLineState::Finished);
    m_statusReported = m_statusText.size();
}

void ConsoleWindow::Tell(const RecognisedMessage& message, const QString& text)
{
    m_report->Message(message, text);
    if (m_outcome == ExitCode::Success)
        m_outcome = message.code;
}

void ConsoleWindow::TellNeedsOwner(const RecognisedMessage& message, const QString& text)
{
    if (m_toldNeedsOwner)
        return;
    m_toldNeedsOwner = true;
    Tell(message, text);
}

void ConsoleWindow::TellNeedsRegistration()
{
    TellNeedsOwner({QLatin1String(kNeedsRegistrationKey), ExitCode::NeedsOwner, {}}, NoticeText(Notice::NeedsRegistration));
}
