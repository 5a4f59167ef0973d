#include "console/console_options.h"

#include "text/command_line_texts.h"
#include "text/exit_codes.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

constexpr char kCliSwitch[] = "--cli";

struct ValueOption {
    const char* name;
    const char* valueName;
    const char* description;
    QString ConsoleOptions::*field;
};

// Row order is also the order of the usage text and of the value checks, so it decides which error
// is reported first.
const ValueOption kValueOptions[] = {
    {"card", "DIR", "the card's folder (default: the program's folder when started from the card)", &ConsoleOptions::card},
    {"server", "URL", "the update server's base URL for this run", &ConsoleOptions::server},
    {"serial", "S", "the device's serial number (default: from pass.ini)", &ConsoleOptions::serial},
    {"manual", "FILE", "download the user manual to FILE instead of updating", &ConsoleOptions::manualFile},
};

struct FlagOption {
    const char* name;
    const char* description;
    bool ConsoleOptions::*field;
};

const FlagOption kFlagOptions[] = {
    {"new-card", "the folder is a new, empty card: update it although it holds no card files yet",
     &ConsoleOptions::newCard},
    {"json", "machine-readable events, one JSON object a line, on standard output", &ConsoleOptions::json},
    {"quiet", "print errors only", &ConsoleOptions::quiet},
    {"help", "show this text and exit", &ConsoleOptions::help},
    {"version", "show the program's version and exit", &ConsoleOptions::version},
};

void AddOptions(QCommandLineParser& parser)
{
    // Makes "-json" mean the same as "--json" instead of a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringLiteral("cli"), QStringLiteral("run without a window")));
    for (const ValueOption& option : kValueOptions)
        parser.addOption(QCommandLineOption(QLatin1String(option.name), QLatin1String(option.description),
                                            QLatin1String(option.valueName)));
    for (const FlagOption& option : kFlagOptions)
        parser.addOption(QCommandLineOption(QLatin1String(option.name), QLatin1String(option.description)));
}

// Matches the separate form only: "--card=DIR" is a single argument and needs no look at the next
// one.
bool TakesValue(const QString& argument)
{
    for (const ValueOption& option : kValueOptions) {
        if (argument == QLatin1String("--") + QLatin1String(option.name))
            return true;
    }
    return false;
}

// The window's matching: a leading "/" or "-" dropped, the rest exact.
QString SwitchName(const QString& argument)
{
    // Only one character is dropped, so "--e" is no switch, while a bare "b" is.
    if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('-')))
        return argument.mid(1);
    return argument;
}

} // namespace

bool IsConsoleRun(const QStringList& arguments)
{
    // --help and --version answer on the terminal, with or without a display.
    return arguments.contains(QLatin1String(kCliSwitch)) || arguments.contains(QLatin1String("--help"))
        || arguments.contains(QLatin1String("--version"));
}

ParsedConsoleOptions ParseConsoleOptions(const QStringList& arguments)
{
    ParsedConsoleOptions parsed;
    ConsoleOptions& options = parsed.options;
    // The parser skips its first argument, the program's name.
    QStringList rest = {QStringLiteral("qtr5800")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The value travels with its option before switches are looked for, so the b in "--serial
        // b" stays a serial and does not set batch. An option at the very end has no value and is
        // left for the parser to report.
        if (TakesValue(argument) && i + 1 < arguments.size()) {
            rest << argument << arguments[++i];
            continue;
        }
        const QString name = SwitchName(argument);
        if (name == QLatin1String("b"))
            options.batch = true;
        else if (name == QLatin1String("e"))
            options.restart = true;
        else
            rest << argument;
    }

    QCommandLineParser parser;
    AddOptions(parser);
    if (!parser.parse(rest)) {
        // batch and restart may already be set here; the fields of the tables are still untouched.
        parsed.error = parser.errorText();
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return parsed;
    }
    for (const ValueOption& option : kValueOptions) {
        // There is one entry for each time the option was given, so a repeated option is refused
        // rather than the last one winning, and so is "--card=".
        const QStringList values = parser.values(QLatin1String(option.name));
        if (values.isEmpty())
            continue;
        if (values.size() > 1 || values.first().isEmpty()) {
            parsed.error = QStringLiteral("Give --%1 one %2.").arg(QLatin1String(option.name),
                                                                    QLatin1String(option.valueName));
            return parsed;
        }
        options.*option.field = values.first();
    }
    for (const FlagOption& option : kFlagOptions)
        options.*option.field = parser.isSet(QLatin1String(option.name));
    return parsed;
}

QStringList RestartArguments(const ConsoleOptions& options)
{
    QStringList arguments = {QStringLiteral("/e"), QLatin1String(kCliSwitch),
                             QStringLiteral("--card"), QDir::currentPath()};
    if (!options.server.isEmpty())
        arguments << QStringLiteral("--server") << options.server;
    if (!options.serial.isEmpty())
        arguments << QStringLiteral("--serial") << options.serial;
    if (options.newCard)
        arguments << QStringLiteral("--new-card");
    if (options.json)
        arguments << QStringLiteral("--json");
    if (options.quiet)
        arguments << QStringLiteral("--quiet");
    return arguments;
}

QString ConsoleUsage()
{
    QString text = CommandLineText("Usage: qtr5800.exe --cli [options]\n"
                                   "Brings the card up to date without a window and ends with an exit code.\n"
                                   "The password comes from pass.ini, from QTR5800_PASSWORD in the environment,\n"
                                   "or is asked for when standard input is a terminal; never from an argument.\n")
                   + QLatin1Char('\n') + CommandLineText("Options:") + QLatin1Char('\n');
    for (const ValueOption& option : kValueOptions)
        text += QStringLiteral("  --%1 %2").arg(QLatin1String(option.name), QLatin1String(option.valueName))
                    .leftJustified(20)
                + CommandLineText(option.description) + QLatin1Char('\n');
    for (const FlagOption& option : kFlagOptions)
        text += QStringLiteral("  --%1").arg(QLatin1String(option.name)).leftJustified(20)
                + CommandLineText(option.description) + QLatin1Char('\n');
    text += QLatin1Char('\n') + CommandLineText("Exit codes:") + QLatin1Char('\n') + ExitCodeTableText();
    return text;
}
