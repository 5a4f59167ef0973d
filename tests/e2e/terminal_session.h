#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// A program run on a pseudo-terminal of its own, as when the owner types the
// command: its standard input, output and error are the terminal, and what
// it writes reaches the test as the screen would show it.
class TerminalSession {
public:
    TerminalSession() = default;
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // On a terminal of `columns` columns and 24 rows.
    bool Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& workingDirectory, int columns = 120);
    // Reads the screen until it shows text; false when the time ran out.
    bool WaitFor(const QByteArray& text, int timeoutMs);
    // Keys typed on the terminal.
    bool Type(const QByteArray& keys);
    // Whether the terminal echoes what is typed now.
    bool Echoes() const;
    // Reads the screen until the program ends; false when the time ran out.
    bool WaitForExit(int timeoutMs);
    int ExitCode() const { return m_exitCode; }
    // Everything the program wrote, as it reached the screen.
    const QByteArray& Screen() const { return m_screen; }

private:
    // Reads whatever the program has written so far.
    void ReadScreen();
    // Collects the program's exit status once it has ended; waits for it
    // when asked to.
    bool Reap(bool wait = false);

    int m_terminal = -1;
    // Until the program's side of the terminal is closed.
    bool m_open = true;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    QByteArray m_screen;
};
