#include "console/interrupt_signals.h"

#include "console/interrupt_fd_posix.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void OnSignal(int signal)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already says that a signal came.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool InstallInterruptHandlers()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void WatchInterrupts(QObject* context, std::function<void()> onInterrupt)
{
    auto* notifier = new QSocketNotifier(InterruptFd(), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onInterrupt = std::move(onInterrupt)] {
        char drained[16];
        while (::read(InterruptFd(), drained, sizeof drained) > 0) {
        }
        onInterrupt();
    });
}

int InterruptFd()
{
    return g_pipe[0];
}

int InterruptSignal()
{
    return g_signal.load();
}

