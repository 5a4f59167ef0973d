#include "console/interrupt_signals.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>
#include <windows.h>

namespace {

// Windows ends the process once the handler returns from a closing console,
// a logoff or a shutdown, and at the latest after about five seconds: the
// handler keeps it alive a little less than that, for the run's clean-up;
// the run's own end ends the process with its exit code meanwhile.
constexpr DWORD kCleanupMs = 4500;

struct Watcher {
    QPointer<QObject> context;
    std::function<void()> onInterrupt;
};

std::atomic<int> g_signal{0};
std::mutex g_mutex;
std::vector<Watcher> g_watchers;

int SignalFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const int signal = SignalFor(event);
    if (signal == 0)
        return FALSE;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    {
        const std::lock_guard guard(g_mutex);
        for (const Watcher& watcher : g_watchers)
            if (watcher.context)
                QMetaObject::invokeMethod(watcher.context.data(), watcher.onInterrupt, Qt::QueuedConnection);
    }
    if (signal == SIGTERM) {
        ::Sleep(kCleanupMs);
        ::ExitProcess(UINT(InterruptExitCode(g_signal.load())));
    }
    return TRUE;
}

} // namespace

bool InstallInterruptHandlers()
{
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void WatchInterrupts(QObject* context, std::function<void()> onInterrupt)
{
    const std::lock_guard guard(g_mutex);
    g_watchers.push_back({context, std::move(onInterrupt)});
}

int InterruptSignal()
{
    return g_signal.load();
}
