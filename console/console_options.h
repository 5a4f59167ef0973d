#pragma once

#include <QString>
#include <QStringList>

// The command line of a run without a window (--cli).
struct ConsoleOptions {
    QString card;       // --card DIR; empty: the working directory
    QString server;     // --server URL; empty: the setting
    QString serial;     // --serial S; empty: pass.ini
    QString manualFile; // --manual FILE; empty: update the card
    bool newCard = false; // --new-card: the folder may hold no card files yet
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The program's own switches, which keep their meanings: "e" finishes a
    // self-replacement first; "b" changes nothing, a run is always unattended.
    bool restart = false;
    bool batch = false;
};

struct ParsedConsoleOptions {
    ConsoleOptions options;
    QString error; // empty when the command line was understood
};

// Whether the program runs without a window: "--cli", "--help" or
// "--version" among the arguments.
bool IsConsoleRun(const QStringList& arguments);

// Reads the arguments after the program's name. The switches "b" and "e"
// match as the window matches them, but only among the arguments that are
// not an option's value ("--card b" names a card called b). Any other
// argument that is not an option of the command line is a usage error.
ParsedConsoleOptions ParseConsoleOptions(const QStringList& arguments);

// The arguments with which a newer updater continues this run: "/e",
// "--cli" and the options that shape the run, with the card as an absolute
// path.
QStringList RestartArguments(const ConsoleOptions& options);

// The usage text of --help, the exit codes included.
QString ConsoleUsage();
