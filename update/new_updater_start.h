#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The verified new_qtr5800.exe in the card's root takes the run over once
// HandOnCardLock has kept the card's lock for it, so that no other run steps
// in. The window starts it detached and closes; the command line goes on
// with it in the same console.

// The new updater on the card.
QString NewUpdaterPath();

// The window's start: "new_qtr5800.exe /e" in the card's folder, detached,
// once the lock is handed on; the window closes whether it started or not.
void StartNewUpdater();

// How the run went on in the new updater.
struct NewUpdaterRun {
    // The new updater's exit code, where this process outlived it.
    std::optional<int> exitCode;
    // Why the new updater could not be started.
    QString failure;
};

// The command line's start: continues the run in the new updater, started
// with arguments (the console's RestartArguments) in the same console,
// inheriting the card's lock that HandOnCardLock has kept. A password that
// was typed travels in QTR5800_PASSWORD, never as an argument. Here this
// process becomes the new updater (exec), and it returns only when the
// program could not be started. Windows has no exec: this process waits for
// the new one and gives its exit code, so that the caller sees one run. One
// implementation per platform (new_updater_start_posix.cpp,
// new_updater_start_windows.cpp).
NewUpdaterRun ContinueInNewUpdater(const QStringList& arguments, const QString& typedPassword);
