#include "card/file_replacement_windows.h"

#include <windows.h>

unsigned long ReplaceWindowsFile(const std::wstring& from, const std::wstring& to)
{
    // Write-through: the call returns only after the new name is flushed, so
    // a card pulled right afterwards keeps the complete file.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    return GetLastError();
}
