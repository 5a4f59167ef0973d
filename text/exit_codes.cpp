/*
 * Keeps the meaning of every exit code in one table and gives it out in two forms. ExitCodeTable
 * returns the rows with their English meanings, while ExitCodeTableText passes each meaning
 * through CommandLineText and so follows the interface language. Each ExitCode value has one row,
 * but nothing enforces that, so a new code needs its row added by hand.
 */
#include "text/exit_codes.h"

#include "text/command_line_texts.h"

namespace {

// Each meaning is also the lookup key in command_line_texts.cpp, so a reworded one must be changed
// there too. The last two codes keep their values on every platform; only their wording differs.
constexpr ExitCodeRow kExitCodes[] = {
    {ExitCode::Success, "the card is current (files updated, or nothing needed); for --manual: the manual was saved"},
    {ExitCode::Usage, "usage error: unknown option, missing value, no such card folder, a folder that is not a card (without --new-card), no credentials"},
    {ExitCode::Unreachable, "the server could not be reached (the check failed in transfer)"},
    {ExitCode::Refused, "the server did not accept the serial number and password"},
    {ExitCode::NeedsOwner, "the device needs registration, or its registration is pending: start the window"},
    {ExitCode::DownloadFailed,
     "a download failed (transfer, short answer, no file marker, a file that does not match the server's list, the "
     "new updater's transfer, memory); earlier files kept; for --manual: the transfer failed or the server answered "
     "an error"},
    {ExitCode::CardNotWritten,
     "the card could not be written (folder or file cannot be created, not enough space, unsafe name, ver.dat or "
     "pass.ini not written at the end, the card did not keep the data or could not be read back, write-protected); "
     "for --manual: the file cannot be written"},
    {ExitCode::NotVerified,
     "the new updater could not be verified and was not installed, or it did not start as a newer version"},
    {ExitCode::NotUnderstood, "the server's answer was not understood; for --manual: not a manual"},
    {ExitCode::InstalledNeedsNewerVersion,
     "an installed program: the server names a newer version; update it with the package manager or start the "
     "updater on the card"},
    {ExitCode::CardBusy, "another update of this card is running; nothing was changed"},
    {ExitCode::NotSigned,
     "the maker's signature refused the server's software list (not signed with the catalogue key or missing, "
     "expired, older than the card's, a listed file not in it; nothing was changed) or a received file (its SHA-256 "
     "is not the signed one; earlier files kept); the reason is in the status log and --json"},
#ifdef Q_OS_WIN
    {ExitCode::Interrupted, "interrupted by Ctrl+C or Ctrl+Break"},
    {ExitCode::Terminated, "ended by closing the console, logoff or shutdown"},
#else
    {ExitCode::Interrupted, "interrupted by Ctrl+C (SIGINT)"},
    {ExitCode::Terminated, "ended by SIGTERM"},
#endif
};

} // namespace

// The span points at static storage and stays valid for the whole run.
std::span<const ExitCodeRow> ExitCodeTable()
{
    return kExitCodes;
}

QString ExitCodeTableText()
{
    QString text;
    // The number is right-aligned in three places so that the meanings line up: 0 gets two spaces
    // before it, 130 fills the field. The meaning goes in last, so nothing inside it is taken for
    // a placeholder.
    for (const ExitCodeRow& row : kExitCodes)
        text += QStringLiteral("  %1  %2\n").arg(int(row.code), 3).arg(CommandLineText(row.meaning));
    return text;
}
