#pragma once

#include "console/console_options.h"

#include <QString>

// Replaces this process with the verified new_qtr5800.exe in the card's
// root, started as "new_qtr5800.exe /e --cli" with the options of this run,
// so that the run goes on in the same process and terminal. A password
// that was typed travels in QTR5800_PASSWORD, never as an argument. Returns
// only when the program could not be started, with the reason.
QString StartNewUpdaterInPlace(const ConsoleOptions& options, const QString& typedPassword);
