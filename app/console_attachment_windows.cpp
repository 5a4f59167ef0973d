#include "app/console_attachment_windows.h"

#include <windows.h>

void PrepareConsole(bool windowRun)
{
    if (windowRun) {
        // Only this process on the console: Windows made it for this start,
        // nobody typed the command into it.
        DWORD processes[2] = {};
        if (::GetConsoleProcessList(processes, 2) == 1)
            ::FreeConsole();
        return;
    }
    ::SetConsoleOutputCP(CP_UTF8);
}
