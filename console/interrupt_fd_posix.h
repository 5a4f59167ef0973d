#pragma once

// The pipe's reading end that the signal handler writes a byte into,
// readable once a signal has arrived; -1 before InstallInterruptHandlers. It
// is closed in a program that this one execs. POSIX only.
int InterruptFd();
