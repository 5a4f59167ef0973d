#include "app/application.h"
#include "app/card_option.h"
#include "app/card_startup.h"
#include "app/command_line.h"
#include "app/core_dumps.h"
#include "console/console_options.h"
#include "console/console_run.h"
#include "task/task_thread.h"
#include "text/ui_language.h"

#include <QCoreApplication>
#include <cstdlib>
#include <curl/curl.h>

#ifdef Q_OS_WIN
#include "app/console_attachment_windows.h"
#include "app/thread_exit_order_windows.h"
#endif

namespace {

// How long a stopped task has to abandon its files: a cancelled transfer
// ends at libcurl's next progress call, within a second.
constexpr std::chrono::seconds kStoppedTaskPatience{5};

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    OrderThreadExitDestructors();
#endif
    // The process holds the device's password, and a core dump would land on
    // the card, its working folder.
    DisableCoreDumps();
    // Read before anything else, and before the toolkit takes the options it
    // knows out of argv: a run without a window never touches the toolkit's
    // display side.
    QStringList arguments = CommandLineArguments(argc, argv);
    const bool console = IsConsoleRun(arguments);
#ifdef Q_OS_WIN
    PrepareConsole(!console);
#endif
    // Decided once, before any thread starts.
    InitUiLanguage();
    // Once per process, before any thread can create a session.
    curl_global_init(CURL_GLOBAL_ALL);
    if (console) {
        QCoreApplication app(argc, argv);
        NameApplication(app);
        const int code = RunConsole(arguments);
        curl_global_cleanup();
        return code;
    }
    const std::optional<QString> cardOption = TakeCardOption(arguments);
    // The WiFi settings dialog, which the main window does not offer.
    const bool wifiOnly = arguments.removeAll(QStringLiteral("--wifi")) > 0;
    CommandLine commandLine;
    commandLine.ParseCommandLine(arguments);
    Application app(argc, argv);
    // The card is the working directory before the window reads anything.
    const CardStart card = EnterCard(ProcessCardFacts(cardOption));
    if (!card.entered) {
        curl_global_cleanup();
        return card.exitCode;
    }
    if (wifiOnly) {
        app.RunWiFiSettings();
        curl_global_cleanup();
        return 0;
    }
    StartOptions options = commandLine.Options();
    options.mayReplaceItself = !card.installed;
    app.RunMainWindow(options);
    // A task stopped as the window closed abandons its files within a
    // moment; a worker still holding its task after that ends with the
    // process, and nothing tears down what it may still use.
    if (!EndTaskThreads(kStoppedTaskPatience))
        std::_Exit(0);
    curl_global_cleanup();
    return 0;
}
