#pragma once

#include "task/task_window.h"

#include <QString>
#include <memory>

// The longest updater path a task carries, in UTF-16 units; the window cuts
// a longer path to this length.
inline constexpr qsizetype kMaxUpdaterPathLength = 254;

// What the main window hands to a worker. The window is shared so that a
// worker never holds a dangling window, even when the window closes first.
struct UpdateTask {
    std::shared_ptr<TaskWindow> window;
    QString serial;
    QString password;
    QString updaterPath;
    int notify = 0;
    int batch = 0;
    // False for an installed program, which never writes into its
    // installation: when the server names a newer updater, the run says so
    // and ends instead of fetching it.
    bool mayReplaceItself = true;
    // The run was started by the updater that it replaced ("/e"): a server
    // that names a newer updater again is not followed a second time.
    bool restarted = false;
    // The password came from the environment or a prompt: it serves this run
    // and is never written to the card.
    bool passwordForRunOnly = false;
};
