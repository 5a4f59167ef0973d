/*
 * Runs the program with --wifi on a virtual display of its own and follows it from outside,
 * through its windows and its exit code.
 */
#include "card_program.h"
#include "virtual_display.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRunTimeoutMs = 60000;

// "--wifi" opens the WiFi settings dialog alone, without the main window,
// and the program ends when the dialog closes.
TEST(WiFiOnlyRun, OpensTheWiFiSettingsAloneAndEndsWithIt)
{
    CardProgram card;
    VirtualDisplay display;
    ASSERT_TRUE(card.IsValid());
    ASSERT_TRUE(display.Start());
    ASSERT_TRUE(card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes("QTR000007", "wifi")));

    // Port 1 of the local machine normally has no listener, so the dialog has to open without a
    // server's answer.
    ASSERT_TRUE(card.Start({QStringLiteral("--wifi")},
                           display.Show(CardProgram::Environment(QStringLiteral("http://127.0.0.1:1")))));
    // Filled by the wait below, so the checks after it use the very list that ended the wait.
    QStringList windows;
    ASSERT_TRUE(WaitUntil([&] {
        windows = display.VisibleWindows(card.Pid());
        return !windows.isEmpty();
    }, kRunTimeoutMs, 50));
    EXPECT_EQ(windows.size(), 1);
    EXPECT_EQ(display.WindowName(windows.first()), QStringLiteral("WiFi settings"));

    ASSERT_TRUE(display.Answer(card.Pid(), windows.first(), kRunTimeoutMs, QStringLiteral("Escape")));
    ASSERT_TRUE(card.WaitForExit(kRunTimeoutMs)) << "the program did not end with the dialog";
    EXPECT_TRUE(card.ExitedNormally());
    EXPECT_EQ(card.ExitCode(), 0);
}

} // namespace
