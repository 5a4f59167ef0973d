#include "app/core_dumps.h"

#include <windows.h>

void DisableCoreDumps()
{
    // No crash dialog and no report with a dump from Windows Error Reporting;
    // and no "insert a disk" box when the card is pulled out mid-run.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}
