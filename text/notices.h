#pragma once

#include <QString>

// Texts that the program shows beside the catalogue's: outcomes that the
// catalogue has no row for. Each exists in English and Japanese.
enum class Notice {
    // "%s": the new updater could not be checked against the trusted key.
    UpdaterNotVerified,
    // "%s": megabytes still needed, one decimal.
    NotEnoughSpace,
    // The card takes no writes: its lock switch, or a read-only mount.
    CardWriteProtected,
    // The command line cannot register a device: the window must be started.
    NeedsRegistration,
    // "%s": where the manual was saved.
    ManualNotOpened,
    // An installed program does not replace itself.
    NewerVersionAvailable,
    // "%s": the file whose read-back differed from what was written.
    CardDidNotKeepData,
    // "%s": the file that could not be read back from the card at all.
    CardNotReadBack,
    // Another run holds the card's lock.
    CardBusy,
    // "%s": the entry whose received file is not what the server's list says.
    FileNotAsListed,
    // A restarted updater that the server still takes for an old one.
    NewUpdaterNotNewer,
    // Status log: the card does not tell its free room.
    SpaceCheckSkipped,
    // The command line cannot confirm a registration: the owner must.
    RegistrationPending,
    // "%s": the full path where the command line saved the manual.
    ManualSaved,
    // A run ended by Ctrl+C: nothing on the card is half-written.
    Interrupted,
    // The folder chosen or named holds none of the card's files.
    NotACard,
    // Buttons of the question that follows NotACard.
    ChooseAgain,
    UseThisFolder,
    // "%s": the folder that the owner wants to use although it is no card yet.
    UseAsNewCard,
    // The command line's way past NotACard.
    NotACardHint,
    // What a field of the registration form expects, shown in the empty
    // field and as its tip; "%s": the field's limit in characters.
    TextFieldHint,
    PostalCodeHint,
    PhoneHint,
    FaxHint, // the field may stay empty
    EmailHint,
    // The registration form's refusal of an address that cannot be one.
    EmailRefused,
    // The main window is being closed while a task runs.
    StopAndClose,
    // The status log's closing line: "%1" how the run ended (one of the
    // RunEnd texts), "%2" files fetched, "%3" their size, "%4" the time
    // taken, "%5" what became of the logs (one of the Logs texts).
    RunClosingLine,
    RunEndUpdated,
    RunEndCurrent,
    RunEndFailed,
    RunEndNoPass,
    RunEndNewUpdater,
    LogsNotReached,
    LogsNone,
    LogsUploadedCleared,
    LogsKept,
    LogsFailed,
    // A file under way: "%1" its name, "%2" the bytes done, "%3" its size,
    // "%4" the rate, "%5" the time left.
    TransferUnderWay,
    // The same before a rate can be told ("%1" to "%3").
    TransferStarting,
    // The same when the size is not known ("%1", "%2").
    TransferUnsized,
    // "%1": a transfer line, of a file on the card being checked.
    Checking,
    // The server's signed catalogue is missing, not the maker's, older than
    // the card's, or does not describe the list: nothing was changed.
    CatalogueNotSigned,
    // The server's signed catalogue is past its expiry: nothing was changed.
    CatalogueExpired,
    // "%s": the received file whose SHA-256 is not the signed catalogue's.
    FileNotSigned,
    // Status log, "%s": why the signed catalogue or a file was refused.
    CatalogueRefusalReason,
    // Status log, "%s": the megabytes of a cut file that its download goes on from.
    ConnectionResuming,
    // Status log, "%1" the file's bytes, "%2" the amount fetched: the end of
    // the line of a file built from the blocks that the card already held.
    FileBuiltFromCard,
    // Status log: a file built from the card's blocks failed its proof and
    // comes again whole.
    DeltaBuildRefused,
    // After a transfer line, "%1" the amount taken from the card, "%2" the
    // amount fetched.
    TransferSources,
};

// The notice in the interface language, with "%s" replaced by argument when the
// text has one.
QString NoticeText(Notice notice, const QString& argument = QString());
