#pragma once

#include "card/card_location.h"

#include <QString>
#include <optional>

// How start-up went with the card.
struct CardStart {
    // The working directory is the card, and the window may open.
    bool entered = false;
    // The program's exit code when it ends here, without a window.
    int exitCode = 0;
    // The program runs from its installation and never replaces itself.
    bool installed = false;
};

// Finds the card and makes it the working directory, once, before anything
// reads it. When the program is installed and nothing names a card, the
// owner chooses the card first; a cancel ends the program (exit code 0).
// A folder that is no card, chosen or named, is refused unless the owner
// confirms it as a new card (Cancel ends the program, exit code 0). A
// named folder that is missing or cannot be entered is said on standard
// error and ends the program with exit code 1.
CardStart EnterCard(const CardLocationFacts& facts);
