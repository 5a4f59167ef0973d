#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The marker that opens the file script's answer when it holds a file.
inline constexpr char kFileAnswerMarker[] = "BF";
inline constexpr qsizetype kFileAnswerMarkerLength = 2;
// The shortest answer that can hold a file: the marker and one byte.
inline constexpr qint64 kShortestFileAnswer = 3;

// The framing of the answers to a file's requests, apart from where the
// file's bytes go: an answer holds a file when it begins with "BF" and has a
// byte after it. An answer to a request from an offset (the extension
// "resume") names that offset in X-QTR5800-Offset, or holds the whole file
// when it names none; the answer to a request for a stretch (the extension
// "delta") names its offset and its length (X-QTR5800-Length) and holds no
// more. The framing follows where in the file each byte belongs, over every
// answer and the bytes taken from the card between them, and passes no byte
// beyond the file's listed size. It does no I/O: FileAnswerSink drives it.
// A verdict other than Framed is final.
class FileAnswerFraming {
public:
    enum class Verdict {
        Framed,      // a file's answer so far, or too short yet to tell
        NotAFile,    // three bytes or more without the marker; a stretch's
                     // answer that does not name its offset and length, or
                     // holds more than they say
        OtherOffset, // goes on from another offset than the one asked
        PastTheFile, // bytes beyond the file's listed size
    };

    // Where the file's bytes among an answer's latest bytes belong.
    enum class Place {
        Undecided,       // none yet: the answer is too short to prove a file
        Next,            // after the answer's earlier bytes
        AnswerOpens,     // the answer's first, where the file stands
        FileStartsAgain, // the first of an answer that holds the whole file:
                         // what was received of it before goes
    };

    // An answer's latest bytes, judged.
    struct Piece {
        Verdict verdict = Verdict::Framed;
        Place place = Place::Undecided;
        // The file's bytes among them, past the marker.
        const char* data = nullptr;
        qsizetype size = 0;
    };

    // fileSize: the file's listed size.
    explicit FileAnswerFraming(qint64 fileSize);

    // Before a request from offset: the file so far ends there, and the
    // answer must go on from it or hold the whole file.
    void AskFrom(qint64 offset);
    // Before a request for the stretch [fileLength(), +length).
    void AskStretch(qint64 length);
    // An answer's headers, before its first bytes; each nothing when the
    // answer lacks it. Only the headers of the first answer after AskFrom or
    // AskStretch, before any byte, are judged: a request without an offset
    // needs none.
    Verdict Begin(const std::optional<QByteArray>& offsetHeader, const std::optional<QByteArray>& lengthHeader);
    // In place of Begin, for an answer that holds the file's bytes alone,
    // without the marker (a cache's answer to a signed link, whose range its
    // source has checked): it goes on where the file stands.
    void BeginRaw();
    // The answer's next bytes.
    Piece Take(const char* data, qsizetype size);
    // The file's next size bytes come from the card, between answers.
    Verdict TakeFromCard(qint64 size);

    Verdict verdict() const { return m_verdict; }
    // The bytes of the answer under way, its marker included.
    qint64 answerLength() const { return m_length; }
    // The file's bytes so far, over every answer and those from the card.
    qint64 fileLength() const { return m_answerStart + qMax<qint64>(0, m_length - kFileAnswerMarkerLength); }

private:
    // A new answer begins where the file stands.
    void StartAnswerAt(qint64 offset);

    qint64 m_fileSize;
    Verdict m_verdict = Verdict::Framed;
    qint64 m_length = 0;
    QByteArray m_marker;
    // Where in the file the answer under way begins, and the offset that its
    // request asked for, until the answer's headers are judged or its bytes
    // come.
    qint64 m_answerStart = 0;
    std::optional<qint64> m_askedOffset;
    // The end of the stretch that the request under way asked for.
    std::optional<qint64> m_stretchEnd;
    // Where the answer under way starts in the file: at the offset asked, or
    // (an answer without the offset header) at the file's first byte.
    enum class AnswerFrom { Offset, Beginning };
    AnswerFrom m_answerFrom = AnswerFrom::Offset;
};
