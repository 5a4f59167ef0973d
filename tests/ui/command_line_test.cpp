/*
 * Checks how the arguments of the program become start options, and how the argument list is taken
 * from argv. Each row of the table is parsed by a fresh object, so no option carries over from
 * another row.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    bool cleanupAtStart;
    bool autoStart;
    bool batch;
};

void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase> {
};

} // namespace

// All three options are compared in each row, so a switch that sets one too many is noticed as
// well.
TEST_P(CommandLineParsing, SetsStartOptions)
{
    const CommandLineCase& c = GetParam();
    CommandLine commandLine;

    commandLine.ParseCommandLine(c.arguments);

    const StartOptions options = commandLine.Options();
    EXPECT_EQ(options.cleanupAtStart, c.cleanupAtStart);
    EXPECT_EQ(options.autoStart, c.autoStart);
    EXPECT_EQ(options.batch, c.batch);
}

// A switch is a lower-case b or e, bare or after one slash or dash, and nothing more. Both start
// the update; b adds batch and e adds the cleanup, so the two together set all three. Other
// arguments are passed over without ending the parsing: "-style fusion -b" gives the same as "-b".
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineParsing,
    ::testing::Values(CommandLineCase{"None", {}, false, false, false},
                      CommandLineCase{"SlashB", {"/b"}, false, true, true},
                      CommandLineCase{"DashB", {"-b"}, false, true, true},
                      CommandLineCase{"BareB", {"b"}, false, true, true},
                      CommandLineCase{"UpperB", {"/B"}, false, false, false},
                      CommandLineCase{"UpperE", {"-E"}, false, false, false},
                      CommandLineCase{"SlashE", {"/e"}, true, true, false},
                      CommandLineCase{"BothSwitches", {"/b", "/e"}, true, true, true},
                      CommandLineCase{"SwitchTwice", {"/e", "-e"}, true, true, false},
                      CommandLineCase{"SwitchWithMoreLetters", {"/bx"}, false, false, false},
                      CommandLineCase{"DoubledPrefix", {"//b"}, false, false, false},
                      CommandLineCase{"FileName", {"file.txt"}, false, false, false},
                      CommandLineCase{"ToolkitOption", {"-style", "fusion"}, false, false, false},
                      CommandLineCase{"ToolkitOptionThenSwitch", {"-style", "fusion", "-b"}, false, true, true}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST(CommandLineArguments, SkipsProgramNameAndKeepsEveryArgument)
{
    char program[] = "qtr5800";
    char style[] = "-style";
    char fusion[] = "fusion";
    char batch[] = "/b";
    // The closing null follows the C convention for argv and is not counted in the 4.
    char* argv[] = {program, style, fusion, batch, nullptr};

    EXPECT_EQ(CommandLineArguments(4, argv), QStringList({"-style", "fusion", "/b"}));
}
