/*
 * Feeds hand-made answers to a FileAnswerFraming and checks which of their bytes it passes on as
 * file contents. A test tells the framing what was asked for, with AskFrom or AskStretch unless
 * the whole file is wanted, then hands Begin the offset and length headers, and then passes the
 * body through TakeAll. The order matters because the headers are judged against the request made
 * before them. The framing carries its verdict and its count of file bytes from step to step, so
 * the tests check both after the last chunk.
 */
#include "update/file_answer_framing.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

#include <optional>

namespace {

using Verdict = FileAnswerFraming::Verdict;
using Place = FileAnswerFraming::Place;

// What the framing made of an answer's chunks: its last verdict, the place
// of every chunk and the file's bytes it passed on while framed.
struct Framed {
    // Stays Framed when there are no chunks, and is otherwise overwritten by each one, so it ends
    // as the verdict on the last.
    Verdict verdict = Verdict::Framed;
    QList<Place> places;
    QByteArray file;
};

// The framing comes in by reference with its request and headers already set, and the caller reads
// its verdict and length afterwards.
Framed TakeAll(FileAnswerFraming& framing, const QList<QByteArray>& chunks)
{
    Framed framed;
    for (const QByteArray& chunk : chunks) {
        const FileAnswerFraming::Piece piece = framing.Take(chunk.constData(), chunk.size());
        framed.verdict = piece.verdict;
        framed.places.append(piece.place);
        // A chunk that brings a failing verdict adds nothing, not even the part that would have
        // fitted: with a 3-byte file, "BFab" then "cd" leaves "ab", not "abc".
        if (piece.verdict == Verdict::Framed)
            framed.file.append(piece.data, piece.size);
    }
    return framed;
}

// One answer to a request without an offset, in chunks.
struct AnswerCase {
    const char* name;
    qint64 fileSize;
    QList<QByteArray> chunks;
    Verdict verdict;
    // One place per chunk, empty chunks included.
    QList<Place> places;
    QByteArray file;
};

class FileAnswerFramingAnswer : public ::testing::TestWithParam<AnswerCase> {};

// An answer is judged once a byte follows the first two. "B" and "F" in separate chunks are both
// Undecided, and "a" then opens the answer; "<h" alone is still Framed, while "<html>" is
// NotAFile.
INSTANTIATE_TEST_SUITE_P(
    Answers, FileAnswerFramingAnswer,
    ::testing::Values(
        AnswerCase{"WholeFile", 3, {"BFabc"}, Verdict::Framed, {Place::AnswerOpens}, "abc"},
        AnswerCase{"MarkerAcrossChunks", 3, {"B", "F", "a", "", "bc"}, Verdict::Framed,
                   {Place::Undecided, Place::Undecided, Place::AnswerOpens, Place::Next, Place::Next}, "abc"},
        AnswerCase{"MarkerWithFirstByte", 3, {"B", "Fab", "c"}, Verdict::Framed,
                   {Place::Undecided, Place::AnswerOpens, Place::Next}, "abc"},
        // Too short to tell: the caller says so, whatever the bytes.
        AnswerCase{"MarkerOnly", 3, {"BF"}, Verdict::Framed, {Place::Undecided}, ""},
        AnswerCase{"TwoOtherBytes", 3, {"<h"}, Verdict::Framed, {Place::Undecided}, ""},
        AnswerCase{"ErrorPage", 3, {"<html>"}, Verdict::NotAFile, {Place::Undecided}, ""},
        AnswerCase{"LowerCaseMarker", 3, {"bf", "a"}, Verdict::NotAFile, {Place::Undecided, Place::Undecided}, ""},
        AnswerCase{"PastTheFile", 3, {"BFab", "cd"}, Verdict::PastTheFile, {Place::AnswerOpens, Place::Next}, "ab"},
        // A verdict is final: nothing after it passes.
        AnswerCase{"NothingAfterVerdict", 1, {"BFab", "BFa"}, Verdict::PastTheFile,
                   {Place::AnswerOpens, Place::Undecided}, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_P(FileAnswerFramingAnswer, PassesTheFileBytesAfterTheMarker)
{
    const AnswerCase& c = GetParam();
    FileAnswerFraming framing(c.fileSize);
    // No offset was asked for, so a missing offset header is what a good answer has here.
    EXPECT_EQ(framing.Begin(std::nullopt, std::nullopt), Verdict::Framed);
    const Framed framed = TakeAll(framing, c.chunks);
    EXPECT_EQ(framed.verdict, c.verdict);
    EXPECT_EQ(framing.verdict(), c.verdict);
    EXPECT_EQ(framed.places, c.places);
    EXPECT_EQ(framed.file, c.file);
    // The length is compared only for answers that stayed framed. For "BF" alone it is 0, as the
    // marker does not count.
    if (c.verdict == Verdict::Framed) {
        EXPECT_EQ(framing.fileLength(), c.file.size());
    }
}

// The answer to a request from an offset (a kept part, or a cut transfer
// that goes on): its offset header, against the offset asked.
struct ResumedCase {
    const char* name;
    std::optional<QByteArray> offsetHeader;
    Verdict verdict;
    Place place;
    qint64 fileLength;
};

class FileAnswerFramingResumed : public ::testing::TestWithParam<ResumedCase> {};

// Each case asks a 20-byte file from byte 10 and gets two file bytes. Going on gives 10 + 2 = 12,
// starting again gives 0 + 2 = 2, and a refused offset leaves the 10 untouched.
INSTANTIATE_TEST_SUITE_P(
    Offsets, FileAnswerFramingResumed,
    ::testing::Values(ResumedCase{"OffsetAsked", QByteArray("10"), Verdict::Framed, Place::AnswerOpens, 12},
                      ResumedCase{"OffsetWithSpaces", QByteArray(" 10 "), Verdict::Framed, Place::AnswerOpens, 12},
                      ResumedCase{"WholeFileAgain", std::nullopt, Verdict::Framed, Place::FileStartsAgain, 2},
                      ResumedCase{"OtherOffset", QByteArray("9"), Verdict::OtherOffset, Place::Undecided, 10},
                      ResumedCase{"NoNumber", QByteArray("ten"), Verdict::OtherOffset, Place::Undecided, 10}),
    [](const ::testing::TestParamInfo<ResumedCase>& info) { return info.param.name; });

TEST_P(FileAnswerFramingResumed, GoesOnFromTheOffsetAskedOrStartsAgain)
{
    const ResumedCase& c = GetParam();
    FileAnswerFraming framing(20);
    framing.AskFrom(10);
    EXPECT_EQ(framing.Begin(c.offsetHeader, std::nullopt), c.verdict);
    const Framed framed = TakeAll(framing, {"BFab"});
    EXPECT_EQ(framed.verdict, c.verdict);
    // After a refusal in Begin the chunk still gets a place, Undecided, and the verdict stays
    // OtherOffset.
    EXPECT_EQ(framed.places, QList<Place>{c.place});
    EXPECT_EQ(framing.fileLength(), c.fileLength);
}

// Only the first answer after a request is judged by its headers.
TEST(FileAnswerFraming, JudgesTheHeadersOfTheFirstAnswerOnly)
{
    FileAnswerFraming framing(20);
    framing.AskFrom(10);
    EXPECT_EQ(framing.Begin(QByteArray("10"), std::nullopt), Verdict::Framed);
    // A 3 would be another offset than the 10 asked for, but the first Begin has already settled
    // the matter.
    EXPECT_EQ(framing.Begin(QByteArray("3"), std::nullopt), Verdict::Framed);
    EXPECT_EQ(TakeAll(framing, {"BFab"}).places, QList<Place>{Place::AnswerOpens});
    EXPECT_EQ(framing.fileLength(), 12);
}

// An answer that held the whole file but was cut before it proved a file
// says nothing of the next request's answer, which goes on from its offset.
TEST(FileAnswerFraming, CutWholeAnswerLeavesTheNextFromItsOffset)
{
    FileAnswerFraming framing(20);
    framing.AskFrom(10);
    framing.Begin(std::nullopt, std::nullopt);
    // One byte is too few to decide on, so the length stays at 10 instead of falling back to 0.
    EXPECT_EQ(TakeAll(framing, {"B"}).verdict, Verdict::Framed);
    EXPECT_EQ(framing.fileLength(), 10);
    // Asking again makes the next headers count. Were the earlier whole answer still remembered,
    // "BFab" would be placed as FileStartsAgain and the length would end at 2.
    framing.AskFrom(10);
    EXPECT_EQ(framing.Begin(QByteArray("10"), std::nullopt), Verdict::Framed);
    const Framed framed = TakeAll(framing, {"BFab"});
    EXPECT_EQ(framed.places, QList<Place>{Place::AnswerOpens});
    EXPECT_EQ(framing.fileLength(), 12);
}

// A stretch of the file after bytes from the card: its answer names its
// offset and length and holds no more.
struct StretchCase {
    const char* name;
    std::optional<QByteArray> offsetHeader;
    std::optional<QByteArray> lengthHeader;
    QByteArray answer;
    Verdict verdict;
};

class FileAnswerFramingStretch : public ::testing::TestWithParam<StretchCase> {};

// "Longer" would fit the file, 4 + 4 of 10 bytes, and fails on the stretch's own limit of 3.
// "Shorter" stays Framed, so a caller must compare lengths itself to notice missing bytes. Without
// an offset header a stretch is refused, whereas a request made with AskFrom starts the file
// again.
INSTANTIATE_TEST_SUITE_P(
    Stretches, FileAnswerFramingStretch,
    ::testing::Values(StretchCase{"AsAsked", QByteArray("4"), QByteArray("3"), "BFabc", Verdict::Framed},
                      StretchCase{"Shorter", QByteArray("4"), QByteArray("3"), "BFab", Verdict::Framed},
                      StretchCase{"Longer", QByteArray("4"), QByteArray("3"), "BFabcd", Verdict::NotAFile},
                      StretchCase{"WithoutLength", QByteArray("4"), std::nullopt, "BFabc", Verdict::NotAFile},
                      StretchCase{"OtherLength", QByteArray("4"), QByteArray("2"), "BFab", Verdict::NotAFile},
                      StretchCase{"WithoutOffset", std::nullopt, QByteArray("3"), "BFabc", Verdict::NotAFile},
                      StretchCase{"OtherOffset", QByteArray("5"), QByteArray("3"), "BFabc", Verdict::OtherOffset}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return info.param.name; });

TEST_P(FileAnswerFramingStretch, HoldsTheStretchAsked)
{
    const StretchCase& c = GetParam();
    FileAnswerFraming framing(10);
    EXPECT_EQ(framing.TakeFromCard(4), Verdict::Framed);
    // Only the length is given; the offset expected in the header, 4, comes from the bytes taken
    // from the card just before.
    framing.AskStretch(3);
    // The result is not checked here because "Longer" fails only once its body arrives; the
    // verdict after TakeAll covers both kinds of failure.
    framing.Begin(c.offsetHeader, c.lengthHeader);
    const Framed framed = TakeAll(framing, {c.answer});
    EXPECT_EQ(framed.verdict, c.verdict);
    if (c.verdict == Verdict::Framed) {
        // Drops the two marker bytes, which are never passed on.
        EXPECT_EQ(framed.file, c.answer.mid(2));
        EXPECT_EQ(framing.fileLength(), 4 + framed.file.size());
    }
}

TEST(FileAnswerFraming, BytesFromTheCardStayWithinTheFile)
{
    FileAnswerFraming framing(10);
    EXPECT_EQ(framing.TakeFromCard(6), Verdict::Framed);
    // 6 + 4 fills the file exactly, which is still allowed; one byte more is not.
    EXPECT_EQ(framing.TakeFromCard(4), Verdict::Framed);
    EXPECT_EQ(framing.fileLength(), 10);
    EXPECT_EQ(framing.TakeFromCard(1), Verdict::PastTheFile);
    EXPECT_EQ(framing.verdict(), Verdict::PastTheFile);
}

} // namespace
