/*
 * Measures the console's visible window, not its screen buffer, which may be wider.
 */
#include "console/terminal_columns.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr int kUsualColumns = 80;

} // namespace

int TerminalColumns(std::FILE* stream)
{
    const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info))
        return kUsualColumns;
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}
