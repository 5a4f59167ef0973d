/*
 * Sets up the Qt application and opens its dialogs. The constructor finishes naming and
 * translation before either run method can create a window, so the window's texts find both in
 * place.
 */
#include "app/application.h"

#include "card/credentials_file.h"
#include "ui/main_window.h"
#include "ui/qt_translations.h"
#include "ui/wifi_settings_dialog.h"

#ifdef Q_OS_WIN
#include "ui/japanese_font_windows.h"
#endif

void NameApplication(QCoreApplication& application)
{
    application.setApplicationName(QStringLiteral("QTR5800 Update tool"));
    application.setApplicationVersion(QStringLiteral("3.0.0.0"));
    application.setProperty("productVersion", QStringLiteral("1.5.0.0"));
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    NameApplication(*this);
    // Standard buttons and the file dialog in the interface language; they
    // stay English if Qt's translation is not installed.
    LoadQtTranslations(*this);
#ifdef Q_OS_WIN
    UseJapaneseWindowsFont(*this);
#endif
}

void Application::RunMainWindow(const StartOptions& options)
{
    // The window lives on the stack and exec() blocks until it closes, so it is destroyed before
    // this returns to the caller.
    MainWindow window;
    window.SetStartOptions(options);
    window.exec();
}

void Application::RunWiFiSettings()
{
    QString serial;
    QString password;
    // Fills both strings, but only the serial goes on to the dialog.
    ReadCredentialsFile(serial, password);
    OpenWiFiSettings(nullptr, serial);
}
