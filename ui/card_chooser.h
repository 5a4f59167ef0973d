#pragma once

#include <QString>

// What the owner answers when a folder is no card.
enum class NotACardAnswer {
    ChooseAgain,
    UseAnyway, // confirmed a second time: a brand-new card
    Cancel,
};

// Says that folder is no card and asks what to do; "use it anyway" is asked
// a second time before it counts.
NotACardAnswer AskAboutNotACard(const QString& folder);

// Asks the owner which card to update, with a folder chooser that starts at
// startFolder (the working directory when empty). A folder that is no card
// is refused until the owner chooses a card or confirms it as a new one. The
// chosen folder, or empty when the owner cancels.
QString AskForCard(const QString& startFolder);
