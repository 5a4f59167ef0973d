#pragma once

#include <QStringList>

// The whole run without a window, in a QCoreApplication that main() has
// made: reads the options, finds the card, the server and the credentials,
// runs the update (or the manual download) on the engine, reports it and
// returns the exit code. After a self-replacement it does not return: the
// new updater carries the run on in this process.
int RunConsole(const QStringList& arguments);
