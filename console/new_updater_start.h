#pragma once

#include "console/console_options.h"

#include <QString>
#include <optional>

// How the run went on in the new updater.
struct NewUpdaterRun {
    // The new updater's exit code, where this process outlived it.
    std::optional<int> exitCode;
    // Why the new updater could not be started.
    QString failure;
};

// Continues the run in the verified new_qtr5800.exe in the card's root,
// started as "new_qtr5800.exe /e --cli" with the options of this run, in the
// same console, inheriting the card's lock once HandOnCardLock has kept it.
// A password that was typed travels in QTR5800_PASSWORD, never as an
// argument. Here this process becomes the new updater (exec), and it returns
// only when the program could not be started. Windows has no exec: this
// process waits for the new one and gives its exit code, so that the caller
// sees one run. One implementation per platform (new_updater_start_posix.cpp,
// new_updater_start_windows.cpp).
NewUpdaterRun ContinueInNewUpdater(const ConsoleOptions& options, const QString& typedPassword);
