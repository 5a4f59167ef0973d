#pragma once

#include "update/resume_part.h"

#include <QString>
#include <optional>

// What the card says of an entry before the pass requests anything.
enum class EntryState {
    Unwritable, // the file list may not write it (IsWritableCardPath): the pass stops at it
    Held,       // the card already holds the right copy
    ToFetch,    // the entry is to be fetched
};

// How the pass knows that the card's copy of an entry to fetch is not the
// listed one.
enum class CardCopyCheck {
    Done,        // it was read, or there is no copy of the listed size
    LeftToBuild, // ver.dat names an older version: the read that builds the new file from its blocks tells
};

// What the pass knows of an entry before it requests anything.
struct EntryPlan {
    QString cardPath;
    EntryState state = EntryState::Unwritable;
    CardCopyCheck check = CardCopyCheck::Done;
    // The part that an earlier run kept of it, to go on with.
    std::optional<KeptPart> kept;
};

// The bytes of the files that a pass fetches, and of those done so far.
struct PassBytes {
    qint64 done = 0;
    qint64 size = 0;
};
