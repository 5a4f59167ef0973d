#include "console/password_prompt.h"

#include "console/interrupt_signals.h"

#include <QString>
#include <cstdio>
#include <windows.h>

namespace {

HANDLE ConsoleInput()
{
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

// Turns the console's echo off for its lifetime; Ctrl+C still reaches the
// console handler.
class EchoOff {
public:
    EchoOff()
    {
        m_saved = ::GetConsoleMode(ConsoleInput(), &m_mode) != 0;
        if (m_saved)
            ::SetConsoleMode(ConsoleInput(), (m_mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT
                                                 | ENABLE_PROCESSED_INPUT);
    }
    ~EchoOff()
    {
        if (m_saved)
            ::SetConsoleMode(ConsoleInput(), m_mode);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    DWORD m_mode = 0;
    bool m_saved = false;
};

} // namespace

bool CanAskPassword()
{
    DWORD mode = 0;
    return ::GetConsoleMode(ConsoleInput(), &mode) != 0;
}

std::optional<QString> AskPassword(const QString& prompt)
{
    // Echo goes off before the prompt shows, so that nothing typed once the
    // prompt is seen can appear on the screen.
    EchoOff echoOff;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    QString line;
    for (;;) {
        wchar_t buffer[256];
        DWORD got = 0;
        // Wide: the password's characters whatever the console's code page.
        const BOOL read = ::ReadConsoleW(ConsoleInput(), buffer, DWORD(std::size(buffer)), &got, nullptr);
        if (InterruptSignal() != 0 || !read || got == 0)
            return std::nullopt;
        line += QString::fromWCharArray(buffer, int(got));
        const qsizetype end = line.indexOf(QLatin1Char('\n'));
        if (end >= 0) {
            // The line's end never showed: the next output starts on a line of its own.
            std::fputs("\n", stderr);
            line.truncate(end);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            return line;
        }
    }
}
