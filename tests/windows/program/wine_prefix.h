#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What a program run under Wine left behind.
struct WineRun {
    bool finished = false;  // it ended within the time allowed
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// A Wine prefix of the test's own in a temporary folder, set up on creation;
// its processes end and the folder goes with the object.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Whether Wine started and set the prefix up; otherwise why not.
    bool IsValid() const { return m_valid; }
    QString Error() const { return m_error; }

    // Makes folder the drive with the letter ("e" gives E:).
    bool MapDrive(char letter, const QString& folder) const;

    // The environment of a program under this prefix: no proxy, no display
    // unless one is given, Wine's own messages off.
    QProcessEnvironment Environment() const;

    // Runs "wine ARGUMENTS" (a Windows program or a built-in command such as
    // cmd) to its end.
    WineRun Run(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs) const;

    // Starts "wine ARGUMENTS" in wine, to be awaited with Finish.
    void Start(QProcess& wine, const QStringList& arguments, const QProcessEnvironment& environment) const;
    static WineRun Finish(QProcess& wine, int timeoutMs);

    // Ends the prefix's processes and its server.
    void EndProcesses() const;

private:
    void InstallWineFonts();

    QTemporaryDir m_folder;
    bool m_valid = false;
    QString m_error;
};

// The Windows program to test (build-windows/qtr5800.exe as the test build
// made it), from QTR5800_WINDOWS_PROGRAM.
QString WindowsProgram();
