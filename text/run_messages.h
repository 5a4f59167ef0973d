#pragma once

#include "text/exit_codes.h"

#include <QString>

// What a message that the engine shows means for a run: the name of its
// text ("7" for a catalogue key, a notice's name) and the exit code of a run
// that it ends, the command line's. The engine reports the same code to a
// server that asks for it, whichever front end runs it. Success means the
// message ends nothing.
struct RecognisedMessage {
    QString key;
    ExitCode code = ExitCode::Success;
    // Why the maker's signature refused the software list or a file; empty otherwise.
    QString reason;
    bool operator==(const RecognisedMessage&) const = default;
};

// Recognises a message by its text in the interface language; a text that
// the program does not know keeps an empty key and Success.
RecognisedMessage RecogniseMessage(const QString& text);

// The keys of the notices that the command line shows itself.
inline constexpr char kNeedsRegistrationKey[] = "needs-registration";
inline constexpr char kRegistrationPendingKey[] = "registration-pending";
inline constexpr char kManualSavedKey[] = "manual-saved";
