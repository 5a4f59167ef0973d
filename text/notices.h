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
};

// The notice in the interface language, with "%s" replaced by argument when the
// text has one.
QString NoticeText(Notice notice, const QString& argument = QString());
