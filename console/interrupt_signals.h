#pragma once

#include <functional>

class QObject;

// Ending a run without a window from outside: Ctrl+C and SIGTERM here;
// Ctrl+C, Ctrl+Break, closing the console, logoff and shutdown on Windows.
// The handler only records what came, so that the program ends the run in an
// orderly way on its own thread. One implementation per platform
// (interrupt_signals_posix.cpp, interrupt_signals_windows.cpp).

// Installs the handlers; false when one could not be made.
bool InstallInterruptHandlers();

// Calls onInterrupt on the event loop of context's thread for every
// interrupt that arrives from now on, while context lives.
void WatchInterrupts(QObject* context, std::function<void()> onInterrupt);

// The first interrupt that arrived, as a signal number (SIGINT for Ctrl+C
// and Ctrl+Break, SIGTERM for the console's closing, logoff and shutdown), or 0.
int InterruptSignal();

// The exit code of a run that the signal ended: 128 + its number.
inline int InterruptExitCode(int signal)
{
    return 128 + signal;
}

