#pragma once

// The program is a console program, so that cmd.exe, a batch file and
// PowerShell wait for a run without a window, see its output and get its
// exit code. Windows gives it a console of its own when it is started by a
// double click; a window run lets that one go, so that no empty console
// stays open behind the window. A run without a window writes UTF-8 to its
// console. Windows only.
void PrepareConsole(bool windowRun);
