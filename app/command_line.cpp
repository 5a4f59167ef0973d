/*
 * Turns the raw arguments into start options in two steps: parsing sets the switch fields, and
 * Options() translates them. Fields are only ever set, so repeats and order make no difference.
 */
#include "app/command_line.h"

void CommandLine::ParseParam(const QString& param, bool, bool)
{
    if (param == QLatin1String("b"))
        batchSwitch = 1;
    else if (param == QLatin1String("e"))
        restartSwitch = 1;
}

void CommandLine::ParseCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool isSwitch = argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('-'));
        // Only one leading character goes: "-b", "/b" and plain "b" all match, while "--b" leaves
        // "-b" and is ignored.
        ParseParam(isSwitch ? argument.mid(1) : argument, isSwitch, i + 1 == arguments.size());
    }
}

StartOptions CommandLine::Options() const
{
    // Both switches together turn on cleanupAtStart, autoStart and batch.
    StartOptions options;
    if (restartSwitch != 0) {
        options.cleanupAtStart = true;
        options.autoStart = true;
    }
    if (batchSwitch != 0) {
        options.autoStart = true;
        options.batch = true;
    }
    return options;
}

QStringList CommandLineArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
