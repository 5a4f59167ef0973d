#pragma once

#include "console/run_report.h"
#include "task/task_window.h"
#include "text/exit_codes.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// The task's window for a run without one. It prints what the worker
// shows, answers every question as "not now" and keeps the exit code of
// the first outcome that ends the run. What would need the owner
// (registration, the privacy policy) ends the run with a message that says
// to start the window. Every member may be called from the worker thread.
class ConsoleWindow : public TaskWindow {
public:
    // onTaskDone runs on the worker thread when the task has ended.
    ConsoleWindow(std::unique_ptr<RunReport> report, QString manualFile, std::function<void()> onTaskDone);

    void PostWindowMessage(unsigned message, quintptr wparam) override;
    int ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) override;
    int RunAgreementDialog() override;
    void RunRegistrationForm(HttpSession& session) override;
    QString AskSavePath(const QString& defaultName) override;
    void OpenFile(const QString& path) override;
    bool IsOpen() const override;
    void ShowTransferProgress(const TransferProgress& progress) override;
    void ShowTransferResumed(const TransferProgress& progress) override;
    void TellRefusalReason(const QString& reason) override;

    // The run is being interrupted: nothing more is shown, questions are
    // answered as cancelled and a worker waiting for a hand-over goes on.
    void Close();

    // After the task: the code of the run, the success message of an update
    // that changed or found the card current, and the end of the report.
    ExitCode Outcome() const;
    bool NewUpdaterReady() const;
    void ReportSuccessOfUpdate();
    void ReportEnd(int exitCode);
    RunReport& Report() { return *m_report; }

private:
    void ShowStatus();
    void FlushStatus();
    void Tell(const RecognisedMessage& message, const QString& text);
    // The first message that the owner is needed; later ones are not repeated.
    void TellNeedsOwner(const RecognisedMessage& message, const QString& text);
    void TellNeedsRegistration();

    mutable std::mutex m_lock;
    std::unique_ptr<RunReport> m_report;
    QString m_manualFile;
    std::function<void()> m_onTaskDone;
    std::atomic<bool> m_open{true};

    ExitCode m_outcome = ExitCode::Success;
    bool m_toldNeedsOwner = false;
    bool m_newUpdaterReady = false;
    int m_filesDone = 0;
    // The reason of the signed catalogue's refusal, for the message that follows it.
    QString m_refusalReason;

    // The status text as far as it has been reported.
    QString m_statusText;
    qsizetype m_statusReported = 0;

    int m_fileIndex = -2;
    qint64 m_lastReceived = -1;
    std::chrono::steady_clock::time_point m_lastProgress;
};
