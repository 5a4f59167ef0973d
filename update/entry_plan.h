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

// What the pass knows of an entry before it requests anything.
struct EntryPlan {
    QString cardPath;
    EntryState state = EntryState::Unwritable;
    // The part that an earlier run kept of it, to go on with.
    std::optional<KeptPart> kept;
};

// The bytes of the files that a pass fetches, and of those done so far.
struct PassBytes {
    qint64 done = 0;
    qint64 size = 0;
};
