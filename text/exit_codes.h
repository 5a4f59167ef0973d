#pragma once

#include <QString>
#include <span>

// How a command-line run ends; the values are the process's exit codes.
enum class ExitCode : int {
    Success = 0,
    Usage = 1,
    Unreachable = 2,
    Refused = 3,
    NeedsOwner = 4,
    DownloadFailed = 5,
    CardNotWritten = 6,
    NotVerified = 7,
    NotUnderstood = 8,
    InstalledNeedsNewerVersion = 9,
    CardBusy = 10,
    NotSigned = 11,
    Interrupted = 130,
    Terminated = 143,
};

struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};

// Every exit code with what it means, in order: the one table that --help,
// the manual page and README show.
std::span<const ExitCodeRow> ExitCodeTable();

// The table as --help prints it, one code a line.
QString ExitCodeTableText();
