#pragma once

#include "task/update_task.h"

#include <QByteArray>

class HttpSession;

// The updater's names in the card's root.
inline constexpr char kUpdaterName[] = "qtr5800.exe";
inline constexpr char kNewUpdaterName[] = "new_qtr5800.exe";

// The update run's continuation when the server names a newer updater at
// updaterUrl. On the run's download session it fetches the updater's
// detached signature (the URL followed by ".minisig") and then the updater
// itself, checking its bytes against the trusted key as they arrive; only a
// verified, complete program takes the name new_qtr5800.exe, and the window
// is then asked to start it and close (UM_CLOSE_UPDATER, wparam 1). Every
// failure ends the run with a message box and leaves the card as it was.
// True when the new updater is in place and the window was asked to start it.
bool RunSelfReplacement(UpdateTask& task, HttpSession& downloadSession, const QByteArray& updaterUrl);
