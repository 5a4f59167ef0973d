#pragma once

#include "task/progress_state.h"
#include "task/task_window.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <ostream>
#include <vector>

struct PostedMessage {
    unsigned message = 0;
    quintptr wparam = 0;
    bool operator==(const PostedMessage&) const = default;
};

struct ShownMessageBox {
    QString text;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::None;
    bool operator==(const ShownMessageBox&) const = default;
};

// Readable test failures.
void PrintTo(const PostedMessage& message, std::ostream* out);
void PrintTo(const ShownMessageBox& box, std::ostream* out);
void PrintTo(const ProgressSnapshot& snapshot, std::ostream* out);

// A main window for tests: records everything a worker posts or asks and
// answers from scripts. Safe to use from the worker and the test at once.
//
// Like the real window it handles UM_STATUS_CHANGED by copying ProgressState
// and then lowering the hand-over flag; Close() marks it closed before it
// lowers the flag, so a worker waiting in HandOverStatus is released.
class ScriptedWindow : public TaskWindow {
public:
    // Immediate: status messages are handled inside PostWindowMessage.
    // Deferred: they queue until the test calls HandlePendingStatus().
    enum class StatusHandling { Immediate, Deferred };

    explicit ScriptedWindow(StatusHandling handling = StatusHandling::Immediate);

    void PostWindowMessage(unsigned message, quintptr wparam) override;
    int ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) override;
    int RunAgreementDialog() override;
    void RunRegistrationForm(HttpSession& session) override;
    QString AskSavePath(const QString& defaultName) override;
    void OpenFile(const QString& path) override;
    bool IsOpen() const override;
    void ShowTransferResumed(const TransferProgress& progress) override;

    // Scripts. With nothing queued an OK box answers IDOK, a Yes/No box IDNO,
    // the agreement dialog IDCANCEL and the save dialog an empty path.
    void QueueMessageBoxAnswer(int answer);
    void QueueAgreementAnswer(int answer);
    void QueueSavePath(const QString& path);
    void SetRegistrationForm(std::function<void(HttpSession&)> form);

    // The window closes: posts are lost and every question is cancelled.
    void Close();

    // Deferred mode: wait until a status message is queued (false after a
    // generous time-out), then handle the oldest one.
    bool WaitForPendingStatus();
    void HandlePendingStatus();

    // Waits until a UM_TASK_DONE has arrived; false after a generous time-out.
    bool WaitForTaskDone();

    std::vector<PostedMessage> Messages() const;
    std::vector<ProgressSnapshot> StatusCopies() const;
    std::vector<ShownMessageBox> MessageBoxes() const;
    int AgreementDialogRuns() const;
    int RegistrationFormRuns() const;
    std::vector<QString> SaveDialogDefaultNames() const;
    std::vector<QString> OpenedFiles() const;
    // Each resumed download: its index and the byte it went on from.
    std::vector<std::pair<int, qint64>> Resumes() const;

private:
    void CopyStatus();

    const StatusHandling m_handling;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_pendingStatus = 0;
    std::vector<PostedMessage> m_messages;
    std::vector<ProgressSnapshot> m_statusCopies;
    std::vector<ShownMessageBox> m_messageBoxes;
    std::deque<int> m_messageBoxAnswers;
    std::deque<int> m_agreementAnswers;
    std::deque<QString> m_savePaths;
    std::function<void(HttpSession&)> m_registrationForm;
    int m_agreementRuns = 0;
    int m_registrationRuns = 0;
    std::vector<QString> m_saveDefaultNames;
    std::vector<QString> m_openedFiles;
    std::vector<std::pair<int, qint64>> m_resumes;
};
