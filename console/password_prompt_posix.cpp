#include "console/password_prompt.h"

#include "console/interrupt_fd_posix.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    EchoOff()
    {
        m_saved = ::tcgetattr(STDIN_FILENO, &m_settings) == 0;
        if (!m_saved)
            return;
        termios quiet = m_settings;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~EchoOff()
    {
        if (m_saved)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_settings);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_settings = {};
    bool m_saved = false;
};

} // namespace

bool CanAskPassword()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> AskPassword(const QString& prompt)
{
    const int interruptFd = InterruptFd();
    // Echo goes off before the prompt shows, so that nothing typed once the
    // prompt is seen can appear on the screen.
    EchoOff echoOff;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    QByteArray line;
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, interruptFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (watched[1].revents != 0)
            return std::nullopt;
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (byte == '\n')
            return QString::fromLocal8Bit(line);
        line += byte;
    }
}
