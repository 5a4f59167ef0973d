/*
 * Stands in for the program's window in tests. Workers call it as they would a window; it records
 * what it was sent or shown and answers questions from queues that the test fills beforehand.
 * m_lock guards the record and the queues, and m_changed wakes a waiting test when a message
 * arrives. A status message also needs the progress state copied before the worker is released:
 * CopyStatus() does this at once or, in deferred handling, when the test calls
 * HandlePendingStatus(). After Close() messages and questions are no longer recorded.
 */
#include "scripted_window.h"

#include "task/window_messages.h"

#include <algorithm>
#include <chrono>

namespace {

// Long enough for any worker on a loaded machine; only a broken test waits it out.
constexpr std::chrono::seconds kWaitLimit{60};

} // namespace

// std::hex stays in force on a stream, so std::dec has to follow for wparam: message 32769 with
// wparam 12 prints as {0x8001, 12}.
void PrintTo(const PostedMessage& message, std::ostream* out)
{
    *out << "{0x" << std::hex << message.message << ", " << std::dec << message.wparam << "}";
}

void PrintTo(const ShownMessageBox& box, std::ostream* out)
{
    *out << "{\"" << box.text.toStdString() << "\", buttons " << static_cast<int>(box.buttons)
         << ", icon " << static_cast<int>(box.icon) << "}";
}

void PrintTo(const ProgressSnapshot& snapshot, std::ostream* out)
{
    *out << "{\"" << snapshot.text.toStdString() << "\", " << snapshot.current << "/" << snapshot.total << "}";
}

ScriptedWindow::ScriptedWindow(StatusHandling handling)
    : m_handling(handling)
{
}

void ScriptedWindow::PostWindowMessage(unsigned message, quintptr wparam)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_open)
            return;
        m_messages.push_back({message, wparam});
        if (message == UM_STATUS_CHANGED && m_handling == StatusHandling::Deferred)
            ++m_pendingStatus;
    }
    m_changed.notify_all();
    // CopyStatus() takes m_lock itself, so it runs after the block above has released it.
    if (message == UM_STATUS_CHANGED && m_handling == StatusHandling::Immediate)
        CopyStatus();
}

int ScriptedWindow::ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    std::lock_guard guard(m_lock);
    const bool yesNo = buttons == MessageBoxButtons::YesNo;
    // A closed window records nothing and answers No or Cancel. An open one without a queued
    // answer gives No to a Yes/No question and OK to the other kinds.
    if (!m_open)
        return yesNo ? IDNO : IDCANCEL;
    m_messageBoxes.push_back({text, buttons, icon});
    if (m_messageBoxAnswers.empty())
        return yesNo ? IDNO : IDOK;
    const int answer = m_messageBoxAnswers.front();
    m_messageBoxAnswers.pop_front();
    return answer;
}

int ScriptedWindow::RunAgreementDialog()
{
    std::lock_guard guard(m_lock);
    if (!m_open)
        return IDCANCEL;
    ++m_agreementRuns;
    if (m_agreementAnswers.empty())
        return IDCANCEL;
    const int answer = m_agreementAnswers.front();
    m_agreementAnswers.pop_front();
    return answer;
}

void ScriptedWindow::RunRegistrationForm(HttpSession& session)
{
    std::function<void(HttpSession&)> form;
    {
        std::lock_guard guard(m_lock);
        if (!m_open)
            return;
        ++m_registrationRuns;
        // Copied under the lock, so that SetRegistrationForm() may replace the original while this
        // one runs.
        form = m_registrationForm;
    }
    // Outside the lock: the form may post messages or ask questions itself.
    if (form)
        form(session);
}

QString ScriptedWindow::AskSavePath(const QString& defaultName)
{
    std::lock_guard guard(m_lock);
    if (!m_open)
        return {};
    m_saveDefaultNames.push_back(defaultName);
    if (m_savePaths.empty())
        return {};
    const QString path = m_savePaths.front();
    m_savePaths.pop_front();
    return path;
}

void ScriptedWindow::OpenFile(const QString& path)
{
    std::lock_guard guard(m_lock);
    if (m_open)
        m_openedFiles.push_back(path);
}

bool ScriptedWindow::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_open;
}

void ScriptedWindow::QueueMessageBoxAnswer(int answer)
{
    std::lock_guard guard(m_lock);
    m_messageBoxAnswers.push_back(answer);
}

void ScriptedWindow::QueueAgreementAnswer(int answer)
{
    std::lock_guard guard(m_lock);
    m_agreementAnswers.push_back(answer);
}

void ScriptedWindow::QueueSavePath(const QString& path)
{
    std::lock_guard guard(m_lock);
    m_savePaths.push_back(path);
}

void ScriptedWindow::SetRegistrationForm(std::function<void(HttpSession&)> form)
{
    std::lock_guard guard(m_lock);
    m_registrationForm = std::move(form);
}

void ScriptedWindow::Close()
{
    {
        std::lock_guard guard(m_lock);
        m_open = false;
        // Deferred status messages are dropped, so a later HandlePendingStatus() does nothing.
        m_pendingStatus = 0;
    }
    m_changed.notify_all();
    // A worker may still be waiting for its status to be copied; lowering the flag lets it go on.
    GetProgressState().LowerHandOverFlag();
}

bool ScriptedWindow::WaitForPendingStatus()
{
    std::unique_lock guard(m_lock);
    // The count is tested before waiting, so a message that came earlier is not missed. False
    // means the 60 seconds passed.
    return m_changed.wait_for(guard, kWaitLimit, [this] { return m_pendingStatus > 0; });
}

void ScriptedWindow::HandlePendingStatus()
{
    {
        std::lock_guard guard(m_lock);
        if (m_pendingStatus == 0)
            return;
        --m_pendingStatus;
    }
    CopyStatus();
}

bool ScriptedWindow::WaitForTaskDone()
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, kWaitLimit, [this] {
        // Only a done message with wparam 0 matches. The search covers the whole record, so one
        // posted before the call counts too.
        return std::find(m_messages.begin(), m_messages.end(), PostedMessage{UM_TASK_DONE, 0}) != m_messages.end();
    });
}

std::vector<PostedMessage> ScriptedWindow::Messages() const
{
    std::lock_guard guard(m_lock);
    return m_messages;
}

std::vector<ProgressSnapshot> ScriptedWindow::StatusCopies() const
{
    std::lock_guard guard(m_lock);
    return m_statusCopies;
}

std::vector<ShownMessageBox> ScriptedWindow::MessageBoxes() const
{
    std::lock_guard guard(m_lock);
    return m_messageBoxes;
}

int ScriptedWindow::AgreementDialogRuns() const
{
    std::lock_guard guard(m_lock);
    return m_agreementRuns;
}

int ScriptedWindow::RegistrationFormRuns() const
{
    std::lock_guard guard(m_lock);
    return m_registrationRuns;
}

std::vector<QString> ScriptedWindow::SaveDialogDefaultNames() const
{
    std::lock_guard guard(m_lock);
    return m_saveDefaultNames;
}

std::vector<QString> ScriptedWindow::OpenedFiles() const
{
    std::lock_guard guard(m_lock);
    return m_openedFiles;
}

void ScriptedWindow::ShowTransferResumed(const TransferProgress& progress)
{
    // Recorded whether or not the window is open, unlike messages and questions.
    std::lock_guard guard(m_lock);
    m_resumes.emplace_back(progress.index, progress.received);
}

std::vector<std::pair<int, qint64>> ScriptedWindow::Resumes() const
{
    std::lock_guard guard(m_lock);
    return m_resumes;
}

// The window's side of the hand-over: copy under the state's lock, then
// release the worker.
void ScriptedWindow::CopyStatus()
{
    const ProgressSnapshot copy = GetProgressState().Snapshot();
    {
        std::lock_guard guard(m_lock);
        m_statusCopies.push_back(copy);
    }
    // The copy is stored before the flag is lowered, so a test can see it by the time the worker
    // goes on.
    GetProgressState().LowerHandOverFlag();
}
