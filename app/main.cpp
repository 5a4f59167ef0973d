#include "ui/r880zezu_dlg.h"

#include <QApplication>
#include <curl/curl.h>

int main(int argc, char** argv)
{
    // Once per process, before any thread can create a session.
    curl_global_init(CURL_GLOBAL_ALL);
    QApplication app(argc, argv);
    CR880ZeZuDlg dialog;
    dialog.exec();
    return 0;
}
