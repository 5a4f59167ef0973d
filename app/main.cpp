#include "ui/r880zezu_dlg.h"
#include "ui/ui_language.h"

#include <QApplication>
#include <curl/curl.h>

int main(int argc, char** argv)
{
    // Decided once, before any thread starts.
    InitUiLanguage();
    // Once per process, before any thread can create a session.
    curl_global_init(CURL_GLOBAL_ALL);
    QApplication app(argc, argv);
    CR880ZeZuDlg dialog;
    dialog.exec();
    return 0;
}
