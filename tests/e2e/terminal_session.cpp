/*
 * Forks a child onto a new pseudo-terminal and drives it from the parent's end. Start sets
 * m_terminal and m_pid and has to come first. WaitFor and WaitForExit then poll, and each round
 * drains the terminal into m_screen, so a waiting test also keeps the child from blocking on a
 * full terminal buffer. Reap collects the exit status once and sets m_pid back to -1, which tells
 * the destructor that no child is left to kill.
 */
#include "terminal_session.h"

#include "wait_until.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the bytes of each string alive and offers them as a null-ended array
// of C strings, made before the fork so that the child only calls exec.
class CStrings {
public:
    explicit CStrings(const QStringList& strings)
    {
        for (const QString& string : strings)
            m_bytes.push_back(string.toLocal8Bit());
        // Taken by reference once m_bytes is complete, so the pointers stay valid as long as this
        // object lives.
        for (QByteArray& bytes : m_bytes)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
    }
    char* const* Get() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char*> m_pointers;
};

} // namespace

TerminalSession::~TerminalSession()
{
    if (m_pid > 0 && !Reap()) {
        ::kill(m_pid, SIGKILL);
        // Waits this time, so that the killed child does not stay behind as a zombie.
        Reap(true);
    }
    if (m_terminal >= 0)
        ::close(m_terminal);
}

bool TerminalSession::Start(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QString& workingDirectory, int columns)
{
    CStrings argv(QStringList{program} + arguments);
    CStrings envp(environment.toStringList());
    const QByteArray path = program.toLocal8Bit();
    const QByteArray folder = workingDirectory.toLocal8Bit();
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    m_pid = ::forkpty(&m_terminal, nullptr, nullptr, &size);
    if (m_pid == 0) {
        // Reached only in the child. When chdir or execve fails it leaves with 127, the shell's
        // code for a command not found, and _exit skips the exit handlers copied from the parent.
        if (::chdir(folder.constData()) == 0)
            ::execve(path.constData(), argv.Get(), envp.Get());
        ::_exit(127);
    }
    return m_pid > 0;
}

void TerminalSession::ReadScreen()
{
    char buffer[4096];
    while (m_open) {
        pollfd watched = {m_terminal, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 0);
        if (ready == 0)
            return;
        // A failed poll goes the same way as a failed read: EINTR tries again, another error
        // closes the screen.
        const ssize_t got = ready > 0 ? ::read(m_terminal, buffer, sizeof buffer) : -1;
        if (got > 0)
            m_screen.append(buffer, got);
        // The program's side is closed (EIO on Linux) once nothing holds it open.
        else if (got == 0 || errno != EINTR)
            m_open = false;
    }
}

bool TerminalSession::WaitFor(const QByteArray& text, int timeoutMs)
{
    return WaitUntil([&] {
        ReadScreen();
        return m_screen.contains(text);
    }, timeoutMs);
}

bool TerminalSession::Type(const QByteArray& keys)
{
    return ::write(m_terminal, keys.constData(), size_t(keys.size())) == keys.size();
}

bool TerminalSession::Echoes() const
{
    termios settings = {};
    return ::tcgetattr(m_terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

bool TerminalSession::WaitForExit(int timeoutMs)
{
    return WaitUntil([this] {
        ReadScreen();
        if (!Reap())
            return false;
        // What the program wrote between the read above and its end is still in the terminal.
        ReadScreen();
        return true;
    }, timeoutMs);
}

bool TerminalSession::Reap(bool wait)
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    if (ended != m_pid)
        return false;
    // An end by signal is reported as shells do: SIGKILL (9) gives 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return true;
}
