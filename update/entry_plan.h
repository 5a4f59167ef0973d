#pragma once

#include "update/resume_part.h"

#include <QString>
#include <optional>

// What the pass knows of an entry before it requests anything.
struct EntryPlan {
    QString cardPath;
    bool writable = false; // the file list may write it (IsWritableCardPath)
    bool held = false;     // the card already holds the right copy
    // The part that an earlier run kept of it, to go on with.
    std::optional<KeptPart> kept;
};

// The bytes of the files that a pass fetches, and of those done so far.
struct PassBytes {
    qint64 done = 0;
    qint64 size = 0;
};
