#include "task/task_thread.h"
#include "text/ui_language.h"
#include "ui/qt_translations.h"

#include <QApplication>
#include <QtGlobal>
#include <curl/curl.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Tests never need a display; test discovery runs this program too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Loopback traffic to the reference server must not go through a proxy.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);

    InitUiLanguage();
    curl_global_init(CURL_GLOBAL_ALL);
    QApplication app(argc, argv);
    LoadQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the program does: the workers the tests started end before libcurl.
    EndTaskThreads();
    curl_global_cleanup();
    return result;
}
