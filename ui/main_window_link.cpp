/*
 * Carries a worker's calls to the main window in two ways. Messages and transfer figures are
 * posted as events, and the worker goes on at once; questions pass through OnGuiThread, which
 * makes the worker wait for the answer. Both depend on the window still being open, and MarkClosed
 * ends both. Where both locks are needed, m_transferLock is taken before m_postLock.
 */
#include "ui/main_window_link.h"

#include "ui/agreement_dialog.h"
#include "ui/message_box.h"
#include "ui/registration_form.h"
#include "ui/save_dialog_folder.h"
#include "task/progress_state.h"
#include "text/notices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QThread>
#include <QUrl>
#include <algorithm>

namespace {

// The progress line changes at most ten times a second.
constexpr std::chrono::milliseconds kTransferShownInterval{100};

} // namespace

WindowMessageEvent::WindowMessageEvent(unsigned message, quintptr wparam)
    : QEvent(EventType())
    , m_message(message)
    , m_wparam(wparam)
{
}

QEvent::Type WindowMessageEvent::EventType()
{
    // Registered once, on the first call from whichever thread; the window compares incoming
    // events with this same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TransferShownEvent::TransferShownEvent(TransferFigures figures, int passPermille)
    : QEvent(EventType())
    , m_figures(std::move(figures))
    , m_passPermille(passPermille)
{
}

QEvent::Type TransferShownEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void MainWindowLink::ShowTransferProgress(const TransferProgress& progress)
{
    // The new updater's download keeps its kilobytes in the counters.
    if (progress.index < 0 || !IsOpen())
        return;
    std::lock_guard transferGuard(m_transferLock);
    const auto now = TransferMeter::Clock::now();
    // Checking a file counts as a measurement apart from transferring it, so the meter restarts
    // when one turns into the other.
    const std::pair measured{progress.index, progress.checking};
    const bool newFile = measured != m_measured;
    if (newFile) {
        m_measured = measured;
        m_meter.Restart(progress.received, now);
    }
    // A new file and a finished one skip the interval, so a last figure that comes 40 ms after the
    // one before is still shown.
    if (!newFile && !progress.finished && now - m_lastShown < kTransferShownInterval)
        return;
    m_lastShown = now;
    const qint64 passDone = progress.passDone + progress.received;
    // With 300 bytes done before this file, 200 received and a pass of 1000, this gives 500. An
    // unknown or zero pass size gives 0, and the clamp holds an overrun at 1000.
    int permille = progress.passSize > 0 ? int(std::clamp<qint64>(passDone * 1000 / progress.passSize, 0, 1000)) : 0;
    if (progress.checking)
        permille = -1;
    std::lock_guard guard(m_postLock);
    if (m_postTarget)
        QCoreApplication::postEvent(m_postTarget, new TransferShownEvent(m_meter.Figures(progress, now), permille));
}

// Leaves m_measured alone, so the next progress of the same file goes on from this restart instead
// of making another.
void MainWindowLink::ShowTransferResumed(const TransferProgress& progress)
{
    std::lock_guard transferGuard(m_transferLock);
    m_meter.Restart(progress.received);
}

MainWindowLink::MainWindowLink(QWidget* window)
    : m_postTarget(window)
    , m_window(window)
{
}

void MainWindowLink::PostWindowMessage(unsigned message, quintptr wparam)
{
    // Held across the post, so the window cannot finish MarkClosed, and then be destroyed, while
    // an event is being posted to it. Qt owns the event afterwards.
    std::lock_guard guard(m_postLock);
    if (m_postTarget)
        QCoreApplication::postEvent(m_postTarget, new WindowMessageEvent(message, wparam));
}

template <typename Result, typename Show>
Result MainWindowLink::OnGuiThread(Result closed, Show show)
{
    Result result = closed;
    auto showIfOpen = [&] {
        // Asked again on the GUI thread, since the window may close while the call is queued; the
        // result then stays `closed`.
        if (IsOpen() && m_window)
            result = show(m_window.data());
    };
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so the GUI thread runs
    // it directly.
    if (!application || QThread::currentThread() == application->thread())
        showIfOpen();
    else if (IsOpen())
        QMetaObject::invokeMethod(application, showIfOpen, Qt::BlockingQueuedConnection);
    return result;
}

int MainWindowLink::ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    const int closed = buttons == MessageBoxButtons::YesNo ? IDNO : IDCANCEL;
    return OnGuiThread(closed, [&](QWidget* window) { return ShowCatalogueMessageBox(window, text, buttons, icon); });
}

int MainWindowLink::RunAgreementDialog()
{
    return OnGuiThread(IDCANCEL, [](QWidget* window) {
        AgreementDialog dialog(window);
        return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    });
}

void MainWindowLink::RunRegistrationForm(HttpSession& session)
{
    // OnGuiThread must return something; the value is dropped here.
    OnGuiThread(false, [&](QWidget* window) {
        ::RunRegistrationForm(window, session);
        return true;
    });
}

QString MainWindowLink::AskSavePath(const QString& defaultName)
{
    // Cancelling the dialog also gives an empty path, so callers treat a closed window and a
    // cancel alike.
    return OnGuiThread(QString(), [&](QWidget* window) {
        // No default suffix: the name is saved as the owner typed it. The
        // dialog starts in the owner's folders, not on the card.
        return QFileDialog::getSaveFileName(window, QString(), QDir(SaveDialogFolder()).filePath(defaultName),
                                            QStringLiteral("PDF Document (*.pdf)"));
    });
}

void MainWindowLink::OpenFile(const QString& path)
{
    OnGuiThread(false, [&](QWidget* window) {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return true;
        // The saved document is the manual: tell the owner where it is.
        ShowCatalogueMessageBox(window, NoticeText(Notice::ManualNotOpened, QDir::toNativeSeparators(path)),
                                MessageBoxButtons::Ok, MessageBoxIcon::Warning);
        return false;
    });
}

bool MainWindowLink::IsOpen() const
{
    return m_open.load(std::memory_order_acquire);
}

void MainWindowLink::MarkClosed()
{
    // Runs more than once on some ways of closing, such as reject, done and then the destructor;
    // repeating it changes nothing.
    m_open.store(false, std::memory_order_release);
    {
        // Waits for a post under way; after this block no worker can reach the window through
        // m_postTarget.
        std::lock_guard guard(m_postLock);
        m_postTarget = nullptr;
    }
    GetProgressState().LowerHandOverFlag();
}
