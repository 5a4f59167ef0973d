#pragma once

#include "task/task_window.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>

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
    // Read on the GUI thread only.
    QPointer<QWidget> m_window;
};
