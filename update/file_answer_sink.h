#pragma once

#include "card/card_safe_file.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Receives the answer to a file request as it arrives and streams the file's
// bytes, after the "BF" marker, into a card-safe temporary file beside the
// destination. Directories and the file are made only once the answer has
// proved to be a file (the marker and at least one byte), so a failed or
// malformed answer leaves the card as it was.
class FileAnswerSink {
public:
    enum class State {
        Receiving,       // no verdict yet (fewer than 3 bytes, or all well)
        NotAFile,        // the answer does not begin with "BF"
        FolderFailed,    // a folder cannot be made, or would lie outside the card
        FileFailed,      // the file cannot be created or written
    };

    // cardPath: the entry's name with "\" between folders.
    explicit FileAnswerSink(const QString& cardPath);

    bool Receive(const char* data, qsizetype size);
    // Puts the received file in place of the destination.
    bool Commit();

    State state() const { return m_state; }
    qint64 answerLength() const { return m_length; }
    QString destination() const { return m_destination; }

private:
    bool OpenFile();

    QString m_cardPath;
    QString m_destination;
    State m_state = State::Receiving;
    qint64 m_length = 0;
    QByteArray m_marker;
    std::unique_ptr<CardSafeFile> m_file;
};
