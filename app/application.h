#pragma once

#include <QApplication>

struct StartOptions;

// The program's name and versions, the same with and without a window.
void NameApplication(QCoreApplication& application);

// The application: names the program, gives it its icon and runs the main
// window, whose closing ends the program.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    // Runs the main window modally with the options from the command line.
    void RunMainWindow(const StartOptions& options);
    // Runs the WiFi settings dialog alone (--wifi), for the card's serial
    // number; its closing ends the program.
    void RunWiFiSettings();
};
