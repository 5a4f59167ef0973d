#pragma once

#include "ui/main_window.h"

#include <QString>
#include <QStringList>

// Reads the program's two switches, "b" (batch) and "e" (restart after a
// self-replacement), from its arguments. A leading "/" or "-" is dropped and
// the rest must match exactly, in the same case; every other argument,
// including the toolkit's own options, is ignored.
class CommandLine {
public:
    // One argument: its text without the leading "/" or "-", whether it had
    // one, and whether it is the last argument.
    void ParseParam(const QString& param, bool isSwitch, bool isLast);

    // Every argument after the program's name.
    void ParseCommandLine(const QStringList& arguments);

    StartOptions Options() const;

    int batchSwitch = 0;
    int restartSwitch = 0;
};

// The arguments after the program's name, as the system passed them.
QStringList CommandLineArguments(int argc, char** argv);
