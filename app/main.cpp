#include "app/command_line.h"
#include "app/application.h"
#include "text/ui_language.h"

#include <cstdlib>
#include <curl/curl.h>

int main(int argc, char** argv)
{
    // Decided once, before any thread starts.
    InitUiLanguage();
    // Read before the toolkit takes the options it knows out of argv.
    CCustomCommandLineInfo commandLine;
    commandLine.ParseCommandLine(CommandLineArguments(argc, argv));
    // Once per process, before any thread can create a session.
    curl_global_init(CURL_GLOBAL_ALL);
    CR880ZeZuApp app(argc, argv);
    // A worker still running ends with the process; nothing waits for it or
    // tears down what it may still use.
    if (app.RunMainWindow(commandLine.Options()))
        std::_Exit(0);
    curl_global_cleanup();
    return 0;
}
