#pragma once

#include "update/file_answer_framing.h"
#include "update/resume_part.h"
#include "update/verified_card_file.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The temporary file at the card's root that every listed file is received
// into before it takes its place.
inline constexpr char kReceivingFileName[] = "receiving.qtrtmp";

// Receives the answer to a file request as it arrives and streams the file's
// bytes, as its framing (FileAnswerFraming) places them, into a card-safe
// temporary file at the card's root. Nothing on the card changes before the
// answer has proved to be a file; folders are made, and the file takes its
// name, only on Commit, once the whole answer has arrived. A failed or
// malformed answer leaves no new file or folder behind.
//
// The file's digest is computed as its bytes arrive, and the bytes go to the
// card in large blocks. Once the file is on the card it is read back from the
// card itself; the file takes its name only when the card gave back what was
// received and that is what the list describes.
class FileAnswerSink {
public:
    enum class State {
        Receiving,       // no verdict yet, or all well
        NotAFile,        // no file's answer, or not the stretch asked
        OtherOffset,     // goes on from another offset than the one asked
        FolderFailed,    // a folder cannot be made, or the path is not one to write
        FileFailed,      // the file cannot be created or written
        CardFull,        // the card had no room for the file
        CardDidNotKeep,  // the card gave back other bytes than were written (CardVerdict::NotKept)
        CardUnreadable,  // the card could not be read back (CardVerdict::Unreadable)
        Incomplete,      // the answer ended before the listed size
        NotAsListed,     // more bytes than listed, or another digest
        NotSigned,       // another SHA-256 than the maker's signed catalogue gives
    };

    // How the file takes the place of an old one.
    enum class Replace {
        AfterReceiving,  // the old file stays until the new one is complete
        BeforeReceiving, // the old file goes first, to make room on a full card
    };

    // What the server's list says of the file: its size, and its digest
    // (empty when the list gives none to check); and the SHA-256 that the
    // maker's signed catalogue gives it (empty without one).
    struct Listed {
        qint64 size = 0;
        QByteArray digest;
        QByteArray sha256;
    };

    // cardPath: the entry's name with "\" between folders; one that the file
    // list may not write (IsWritableCardPath) ends as FolderFailed at its
    // first byte.
    FileAnswerSink(const QString& cardPath, Replace replace, Listed listed);
    // A part that is not committed is recorded and kept, unless a verdict
    // proved its bytes unusable (another offset, other bytes on the card,
    // not as listed or signed): then it goes.
    ~FileAnswerSink();
    FileAnswerSink(const FileAnswerSink&) = delete;
    FileAnswerSink& operator=(const FileAnswerSink&) = delete;

    // Receives the file as the card's part for resuming (resume.qtrpart)
    // rather than into receiving.qtrtmp: the record beside it counts the
    // bytes on the card as they reach it, and a file that is not committed
    // stays as a part (one that failed its checks goes). With keptLength,
    // the part that an earlier run kept for this entry goes on, cut back to
    // that length and read back from the card; returns the offset to ask
    // from, or nothing when that part cannot be used (it is gone then).
    std::optional<qint64> ReceiveAsPart(const ResumeRecord& record, qint64 keptLength);
    // Whether the file went on from a part that an earlier run kept.
    bool GoesOnFromKeptPart() const { return m_mode == Mode::KeptPart; }

    // Called when an answer's first bytes arrive, with its X-QTR5800-Offset
    // and X-QTR5800-Length headers (FileAnswerFraming::Begin): an answer
    // that holds the whole file starts the file again once it proves a
    // file; one from any other offset than asked is no answer to the
    // request, and the part goes.
    void BeginAnswer(const std::optional<QByteArray>& offsetHeader,
                     const std::optional<QByteArray>& lengthHeader = std::nullopt);
    // Called in place of BeginAnswer for an answer that holds the file's
    // bytes alone, without the marker (a cache's answer to a signed link,
    // whose range its source has checked).
    void BeginRawAnswer();
    bool Receive(const char* data, qsizetype size);
    // After a cut transfer: writes what was received to the card and
    // prepares for an answer that goes on from there. Returns the offset to
    // ask for, or nothing when the file cannot go on (nothing of it
    // received, a verdict, or a write that failed).
    std::optional<qint64> PrepareResume();
    // A file built from the blocks the card already holds (the extension
    // "delta"), in order: its next bytes, read from the old file. Only
    // between answers.
    bool SupplyFromCard(const char* data, qsizetype size);
    // Before a request for the stretch [fileLength(), +length) of the file:
    // its answer must name that offset and length and hold no more.
    void PrepareStretch(qint64 length);

    // Proves the received file against the list (its size and the digest
    // read back from the card), makes the folders on the path and puts the
    // file in place of the destination. On failure the folders made here are
    // removed again and the destination is untouched; a part stays unless
    // its bytes proved unusable.
    bool Commit();

    // Whether the sink stopped the transfer with a verdict of its own.
    bool Stopped() const { return m_state != State::Receiving; }
    State state() const { return m_state; }
    // The bytes of the answer under way, its marker included.
    qint64 answerLength() const { return m_framing.answerLength(); }
    // The file's bytes received so far (over every answer), and those of them on the card.
    qint64 fileLength() const { return m_framing.fileLength(); }
    qint64 fileWritten() const { return m_file ? m_file->Written() : 0; }
    QString destination() const { return m_destination; }
    // The digest of the file as read back from the card, after Commit.
    QByteArray digest() const { return m_file ? m_file->digest() : QByteArray(); }

private:
    // How the file is received, and what becomes of it.
    enum class Mode {
        Temporary, // into receiving.qtrtmp, which goes unless committed
        NewPart,   // as the card's part for resuming, from its first byte
        KeptPart,  // going on with the part that an earlier run kept
        Committed, // the file has taken its name
    };
    bool ReceivesPart() const { return m_mode == Mode::NewPart || m_mode == Mode::KeptPart; }
    bool OpenFile();
    std::unique_ptr<VerifiedCardFile> NewFile(const QString& temporary) const;
    void RemoveOldFirst();
    void StartAgainFromBeginning();
    // Whether the framing's verdict lets the file go on; any other verdict
    // becomes the sink's state.
    bool StillFramed(FileAnswerFraming::Verdict verdict);
    bool WriteFileBytes(const char* data, qsizetype size);
    State FailureOfWrite() const;
    // The file received so far goes, and a part with its record.
    void DropFile();
    // Records the part's bytes once they are on the card: while the file
    // still arrives, with the read-back as far as it got; at the end of a
    // transfer, once the read-back has caught up.
    enum class RecordMoment { WhileReceiving, AtTheEnd };
    bool RecordPart(RecordMoment moment);

    QString m_cardPath;
    QString m_destination;
    Replace m_replace;
    Listed m_listed;
    State m_state = State::Receiving;
    FileAnswerFraming m_framing;
    std::unique_ptr<VerifiedCardFile> m_file;
    Mode m_mode = Mode::Temporary;
    // The part's record, while the file is received as a part.
    ResumeRecord m_record;
};
