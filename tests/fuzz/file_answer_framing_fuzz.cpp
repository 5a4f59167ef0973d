// The framing of a file's answers, without a card: the requests of a download
// (from an offset, for a stretch), the answers' headers and chunks, and bytes
// taken from the card between them, in any order. Framed, the file's bytes it
// passes on are each answer's bytes after "BF", their count is the file's
// length and stays within the file and the stretch asked; a verdict is final.
// Input: "<file size> <kept bytes>" "\n%%\n" steps "\n%%\n" answer bytes.
// Steps, one byte each and most with a byte after it: 'r' a request from
// where the file stands; 's' n a stretch of n bytes; 'c' n n bytes from the
// card; 'h' x the headers (x % 4 the offset: none, the one asked, another,
// no number; x / 4 % 3 the length: none, the one asked, another); 't' n the
// next n answer bytes (0 an empty call). Other bytes are passed over.

#include "fuzz_input.h"

#include "update/file_answer_framing.h"

#include <QList>

#include <optional>

namespace {

using Verdict = FileAnswerFraming::Verdict;
using Place = FileAnswerFraming::Place;

// What a well-behaved framing must have passed on: the model it is held to.
struct Model {
    QByteArray file;
    // The answer under way as it came, and the file's bytes passed on of it.
    QByteArray answer;
    QByteArray answerFile;
    // The offset that the request under way asked, until its headers are
    // judged or bytes come; the end of the stretch it asked.
    std::optional<qint64> asked;
    std::optional<qint64> stretchEnd;
    // Its headers named no offset: the answer holds the whole file.
    bool wholeAgain = false;
};

void NewAnswer(Model& model)
{
    model.answer.clear();
    model.answerFile.clear();
    model.asked.reset();
    model.wholeAgain = false;
}

void CheckFramed(const FileAnswerFraming& framing, const Model& model, qint64 fileSize)
{
    if (framing.verdict() != Verdict::Framed)
        return;
    FuzzCheck(framing.fileLength() == model.file.size(), "the file's length counts the bytes passed on");
    FuzzCheck(framing.fileLength() <= fileSize, "no byte passes beyond the file");
    FuzzCheck(framing.answerLength() == model.answer.size(), "the answer's length counts its bytes");
    if (model.stretchEnd)
        FuzzCheck(framing.fileLength() <= *model.stretchEnd, "a stretch holds no more than asked");
    FuzzCheck(model.answer.size() < kShortestFileAnswer ? model.answerFile.isEmpty()
                                                        : model.answerFile == model.answer.mid(2),
              "an answer passes on its bytes after the marker, and none before it proves a file");
}

std::optional<QByteArray> OffsetHeader(int choice, qint64 asked)
{
    switch (choice) {
    case 0:
        return std::nullopt;
    case 1:
        return QByteArray::number(asked);
    case 2:
        return QByteArray::number(asked + 1);
    default:
        return QByteArray("x");
    }
}

std::optional<QByteArray> LengthHeader(int choice, qint64 length)
{
    if (choice == 0)
        return std::nullopt;
    return QByteArray::number(choice == 1 ? length : length + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = FuzzParts(data, size, 3);
    const QList<QByteArray> numbers = parts[0].simplified().split(' ');
    const qint64 fileSize = qBound(qint64(0), numbers.value(0).toLongLong(), qint64(1) << 16);
    const qint64 kept = qBound(qint64(0), numbers.value(1).toLongLong(), fileSize);
    const QByteArray& steps = parts[1];
    const QByteArray& pool = parts[2];

    FileAnswerFraming framing(fileSize);
    Model model;
    if (kept > 0) {
        // A part that an earlier run kept: its request asks from its end.
        framing.AskFrom(kept);
        model.file = QByteArray(kept, 'k');
        model.asked = kept;
    }
    qsizetype at = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const char step = steps.at(i);
        const int value = i + 1 < steps.size() ? static_cast<unsigned char>(steps.at(i + 1)) : 0;
        const Verdict before = framing.verdict();
        switch (step) {
        case 'r':
            framing.AskFrom(framing.fileLength());
            if (before == Verdict::Framed) {
                NewAnswer(model);
                model.asked = framing.fileLength();
                model.stretchEnd.reset();
            }
            break;
        case 's':
            framing.AskStretch(value);
            if (before == Verdict::Framed) {
                NewAnswer(model);
                model.asked = framing.fileLength();
                model.stretchEnd = framing.fileLength() + value;
            }
            ++i;
            break;
        case 'c': {
            const Verdict verdict = framing.TakeFromCard(value);
            if (verdict == Verdict::Framed) {
                NewAnswer(model);
                model.file.append(QByteArray(value, 'c'));
                model.stretchEnd.reset();
            }
            ++i;
            break;
        }
        case 'h': {
            const qint64 asked = model.asked.value_or(0);
            const qint64 length = model.stretchEnd ? *model.stretchEnd - asked : 0;
            const std::optional<QByteArray> offsetHeader = OffsetHeader(value % 4, asked);
            framing.Begin(offsetHeader, LengthHeader(value / 4 % 3, length));
            if (before == Verdict::Framed && model.asked) {
                model.wholeAgain = !offsetHeader && !model.stretchEnd;
                model.asked.reset();
            }
            ++i;
            break;
        }
        case 't': {
            const qsizetype chunk = qMin<qsizetype>(value, pool.size() - at);
            const FileAnswerFraming::Piece piece = framing.Take(pool.constData() + at, chunk);
            if (before != Verdict::Framed) {
                FuzzCheck(piece.verdict == before && piece.size == 0, "nothing passes after a verdict");
            } else {
                const qsizetype answerBefore = model.answer.size();
                model.answer.append(pool.constData() + at, chunk);
                if (piece.place != Place::Undecided) {
                    const bool opens = piece.place == Place::AnswerOpens || piece.place == Place::FileStartsAgain;
                    FuzzCheck(opens == (answerBefore <= 2), "an answer opens with its first byte after the marker");
                    FuzzCheck((piece.place == Place::FileStartsAgain) == (opens && model.wholeAgain),
                              "only an answer without the offset asked starts the file again");
                    FuzzCheck(piece.data + piece.size == pool.constData() + at + chunk,
                              "the file's bytes are the chunk's past the marker");
                }
                if (piece.place == Place::FileStartsAgain)
                    model.file.clear();
                if (piece.verdict == Verdict::Framed) {
                    model.file.append(piece.data, piece.size);
                    model.answerFile.append(piece.data, piece.size);
                }
                // Headers after an answer's bytes are not judged.
                model.asked.reset();
            }
            at += chunk;
            ++i;
            break;
        }
        default:
            break;
        }
        FuzzCheck(before == Verdict::Framed || framing.verdict() == before, "a verdict is final");
        CheckFramed(framing, model, fileSize);
    }
    return 0;
}
