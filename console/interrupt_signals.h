#pragma once

// Ctrl+C (SIGINT) and SIGTERM for a run without a window. The handler only
// records the signal and writes a byte into a pipe, so that the program can
// wait for it beside other input and end the run in an orderly way.
// Installs the handlers; false when the pipe or a handler could not be made.
bool InstallInterruptHandlers();

// The pipe's reading end, readable once a signal has arrived; -1 before
// InstallInterruptHandlers. It is closed in a program that this one execs.
int InterruptFd();

// The first signal that arrived, or 0.
int InterruptSignal();

// The exit code of a run that the signal ended: 128 + its number.
int InterruptExitCode(int signal);
