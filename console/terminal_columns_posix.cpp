/*
 * Asks the terminal driver for its window size; a pipe or plain file fails the ioctl and gets the
 * fallback.
 */
#include "console/terminal_columns.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kUsualColumns = 80;

} // namespace

int TerminalColumns(std::FILE* stream)
{
    winsize size = {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return kUsualColumns;
    return size.ws_col;
}
