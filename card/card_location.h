#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What start-up knows when it looks for the card.
struct CardLocationFacts {
    // The folder named by --card, when the command line names one.
    std::optional<QString> cardOption;
    // The folder that holds the running program.
    QString programFolder;
    // The folder that the program's installation puts it in.
    QString installedFolder;
    // The mounted removable volumes, each by its root folder.
    QStringList removableVolumes;
};

enum class CardLocationKind {
    // The card is known: folder.
    Found,
    // The program is installed and nothing names a card: the owner chooses,
    // starting at folder (empty when there is no volume to start at).
    Ask,
    // The folder named by --card does not exist or is not a folder.
    NoSuchFolder,
};

struct CardLocation {
    CardLocationKind kind = CardLocationKind::Ask;
    QString folder;
    // The program runs from where its installation put it: it never writes
    // into its installation, so it never replaces itself.
    bool installed = false;
};

// The card the program works on: the folder named by --card; otherwise the
// program's own folder, since it was started from the card, unless that is
// where the installation put it; otherwise the owner is asked, starting at
// the one removable volume that holds pass.ini, or else at the folder that
// holds the volumes.
CardLocation LocateCard(const CardLocationFacts& facts);

// What this process knows of the card: the --card option, the program's
// own folder, the folder the build installs it in and the removable volumes
// mounted now.
CardLocationFacts ProcessCardFacts(const std::optional<QString>& cardOption);
