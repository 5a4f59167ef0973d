/*
 * Checks how console runs read their command line, from three sides: a table of argument lists
 * with the options or error expected, the test for --cli, and the arguments that a restart is
 * given. A table row states just what differs from default options, so it also fails when a
 * compared field changes that the row does not mention. The last test feeds the restart arguments
 * back into the parser, so the writer and the reader of that format have to agree.
 */
#include "console/console_options.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct OptionsCase {
    const char* name;
    QStringList arguments;
    ConsoleOptions expected;
    // When this is true, expected is ignored: the test compares options only for rows that should
    // parse.
    bool error = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const OptionsCase& c, std::ostream* out)
{
    *out << c.name;
}

ConsoleOptions With(const std::function<void(ConsoleOptions&)>& change)
{
    ConsoleOptions options;
    change(options);
    return options;
}

// A field added to ConsoleOptions has to be added here as well, or the table cannot notice a wrong
// value in it.
bool operator==(const ConsoleOptions& a, const ConsoleOptions& b)
{
    return a.card == b.card && a.server == b.server && a.serial == b.serial && a.manualFile == b.manualFile
           && a.json == b.json && a.quiet == b.quiet && a.help == b.help && a.version == b.version
           && a.restart == b.restart && a.batch == b.batch;
}

class ConsoleOptionsParse : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ConsoleOptionsParse, ReadsTheCommandLine)
{
    const ParsedConsoleOptions parsed = ParseConsoleOptions(GetParam().arguments);
    EXPECT_EQ(!parsed.error.isEmpty(), GetParam().error) << parsed.error.toStdString();
    if (!GetParam().error) {
        // The comparison is written out so that the operator of this unnamed namespace is found;
        // inside GoogleTest's own templates, lookup would not reach it.
        EXPECT_TRUE(parsed.options == GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleOptionsParse,
    ::testing::Values(
        OptionsCase{"CliAlone", {"--cli"}, {}},
        OptionsCase{"EveryValue",
                    {"--cli", "--card", "/media/sd", "--server", "https://u.example", "--serial", "Q1", "--manual",
                     "m.pdf"},
                    With([](ConsoleOptions& o) {
                        o.card = "/media/sd";
                        o.server = "https://u.example";
                        o.serial = "Q1";
                        o.manualFile = "m.pdf";
                    })},
        OptionsCase{"ValueAfterEquals", {"--cli", "--card=/media/sd"},
                    With([](ConsoleOptions& o) { o.card = "/media/sd"; })},
        OptionsCase{"Flags", {"--cli", "--json", "--quiet"}, With([](ConsoleOptions& o) {
                        o.json = true;
                        o.quiet = true;
                    })},
        OptionsCase{"SwitchesKeepTheirMeaning", {"/e", "--cli", "-b"}, With([](ConsoleOptions& o) {
                        // Either prefix works, and a switch may stand before or after --cli: /e
                        // sets restart and -b sets batch.
                        o.restart = true;
                        o.batch = true;
                    })},
        OptionsCase{"OptionValueIsNoSwitch", {"--cli", "--card", "b", "--serial", "e"},
                    With([](ConsoleOptions& o) {
                        // Here b and e are consumed as values, so batch and restart are expected
                        // to stay at their defaults.
                        o.card = "b";
                        o.serial = "e";
                    })},
        OptionsCase{"HelpAndVersion", {"--cli", "--help", "--version"}, With([](ConsoleOptions& o) {
                        o.help = true;
                        o.version = true;
                    })},
        OptionsCase{"UnknownOption", {"--cli", "--password", "x"}, {}, true},
        OptionsCase{"MissingValue", {"--cli", "--card"}, {}, true},
        OptionsCase{"EmptyValue", {"--cli", "--server", ""}, {}, true},
        OptionsCase{"ValueTwice", {"--cli", "--card", "a", "--card", "c"}, {}, true},
        OptionsCase{"StrayArgument", {"--cli", "update"}, {}, true},
        OptionsCase{"UpperCaseSwitch", {"--cli", "/B"}, {}, true}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

TEST(ConsoleOptions, CliIsFoundAnywhereButOnlyWhole)
{
    EXPECT_TRUE(IsConsoleRun({"/b", "--cli"}));
    // One dash, no dash, or an attached value does not count as --cli.
    EXPECT_FALSE(IsConsoleRun({"/b", "-cli", "cli", "--cli=1"}));
}

TEST(ConsoleOptions, RestartCarriesTheRunsOptionsButNeverAPassword)
{
    ConsoleOptions options;
    options.server = "http://127.0.0.1:8080";
    options.serial = "Q1";
    options.json = true;
    // Set to show that it is not carried over: the expected arguments below hold no --manual.
    options.manualFile = "m.pdf";
    const QStringList arguments = RestartArguments(options);
    // Stops the test before arguments[3] could be read out of range.
    ASSERT_GE(arguments.size(), 4);
    EXPECT_EQ(arguments.mid(0, 3), QStringList({"/e", "--cli", "--card"}));
    // No card was set above, yet an absolute path follows --card.
    EXPECT_TRUE(QDir::isAbsolutePath(arguments[3]));
    EXPECT_EQ(arguments.mid(4),
              QStringList({"--server", "http://127.0.0.1:8080", "--serial", "Q1", "--json"}));
    const ParsedConsoleOptions again = ParseConsoleOptions(arguments);
    EXPECT_TRUE(again.error.isEmpty());
    EXPECT_TRUE(again.options.restart);
}

} // namespace
