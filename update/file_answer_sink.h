#pragma once

#include "update/verified_card_file.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The temporary file at the card's root that every listed file is received
// into before it takes its place.
inline constexpr char kReceivingFileName[] = "receiving.qtrtmp";

// Receives the answer to a file request as it arrives and streams the file's
// bytes, after the "BF" marker, into a card-safe temporary file at the card's
// root. Nothing on the card changes before the answer has proved to be a file
// (the marker and at least one byte); folders are made, and the file takes its
// name, only on Commit, once the whole answer has arrived. A failed or
// malformed answer leaves no new file or folder behind.
//
// The file's digest is computed as its bytes arrive, and the bytes go to the
// card in large blocks. Once the file is on the card it is read back from the
// card itself; the file takes its name only when the card gave back what was
// received.
class FileAnswerSink {
public:
    enum class State {
        Receiving,       // no verdict yet, or all well
        NotAFile,        // three bytes or more, not beginning with "BF"
        FolderFailed,    // a folder cannot be made, or the path is not one to write
        FileFailed,      // the file cannot be created or written
        CardDidNotKeep,  // the card gave back other bytes than were written
    };

    // How the file takes the place of an old one.
    enum class Replace {
        AfterReceiving,  // the old file stays until the new one is complete
        BeforeReceiving, // the old file goes first, to make room on a full card
    };

    // cardPath: the entry's name with "\" between folders; writable: whether
    // the file list may write it (IsWritableCardPath).
    FileAnswerSink(const QString& cardPath, bool writable, Replace replace);

    bool Receive(const char* data, qsizetype size);
    // Makes the folders on the path and puts the received file in place of
    // the destination. On failure the folders made here are removed again.
    bool Commit();

    // Whether the sink stopped the transfer with a verdict of its own.
    bool Stopped() const { return m_state != State::Receiving; }
    State state() const { return m_state; }
    qint64 answerLength() const { return m_length; }
    QString destination() const { return m_destination; }
    // The digest of the file as read back from the card, after Commit.
    QByteArray digest() const { return m_file ? m_file->digest() : QByteArray(); }

private:
    bool OpenFile();

    QString m_cardPath;
    QString m_destination;
    bool m_writable;
    Replace m_replace;
    State m_state = State::Receiving;
    qint64 m_length = 0;
    QByteArray m_marker;
    std::unique_ptr<VerifiedCardFile> m_file;
};
