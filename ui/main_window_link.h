#pragma once

#include "task/task_window.h"
#include "task/transfer_meter.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <utility>

// A window message posted to the main window: the message number and its
// wparam, delivered on the GUI thread.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, quintptr wparam);

    static QEvent::Type EventType();

    unsigned Message() const { return m_message; }
    quintptr WParam() const { return m_wparam; }

private:
    unsigned m_message;
    quintptr m_wparam;
};

// The file under way, posted to the main window at most ten times a second:
// what its progress line shows, and the part of the whole pass done, in
// thousandths (-1 while a card file is checked: the bar stays).
class TransferShownEvent : public QEvent {
public:
    TransferShownEvent(TransferFigures figures, int passPermille);

    static QEvent::Type EventType();

    const TransferFigures& Figures() const { return m_figures; }
    int PassPermille() const { return m_passPermille; }

private:
    TransferFigures m_figures;
    int m_passPermille;
};

// The main window as its tasks see it. Tasks share it, so it outlives the
// window; once the window has closed, posts are lost and every question is
// answered as cancelled. Questions from a worker are shown on the GUI thread
// while the worker waits; from the GUI thread itself they are shown at once.
// The save dialog starts in the owner's Documents folder; a document that no
// application opens is reported with where it was saved.
class MainWindowLink : public TaskWindow {
public:
    explicit MainWindowLink(QWidget* window);

    void PostWindowMessage(unsigned message, quintptr wparam) override;
    int ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) override;
    int RunAgreementDialog() override;
    void RunRegistrationForm(HttpSession& session) override;
    QString AskSavePath(const QString& defaultName) override;
    void OpenFile(const QString& path) override;
    bool IsOpen() const override;
    void ShowTransferProgress(const TransferProgress& progress) override;
    void ShowTransferResumed(const TransferProgress& progress) override;

    // Called by the window, on the GUI thread, when it closes: first the link
    // reads as closed, then a worker waiting for a hand-over is released.
    void MarkClosed();

private:
    // Runs show(window) on the GUI thread and returns its result, or
    // `closed` when the window has gone.
    template <typename Result, typename Show>
    Result OnGuiThread(Result closed, Show show);

    std::atomic<bool> m_open{true};
    // Guards m_postTarget, which posts from workers read and MarkClosed clears.
    std::mutex m_postLock;
    QWidget* m_postTarget;
    // The worker's side of the progress line; one worker at a time calls it.
    std::mutex m_transferLock;
    TransferMeter m_meter;
    std::pair<int, bool> m_measured{-2, false}; // the file, and whether it is being checked
    TransferMeter::Clock::time_point m_lastShown;
    // Read on the GUI thread only.
    QPointer<QWidget> m_window;
};
