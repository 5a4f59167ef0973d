/*
 * Checks how an updater and a server agree on optional features through a header in the request
 * and one in the response. The first tests cover the text alone: splitting a header's value into
 * words and building the request line. The others run real transfers, against a loopback peer that
 * keeps the request heads it got, and against the reference server, where the agreed words must be
 * among those asked.
 */
#include "net/http_session.h"
#include "net/server_features.h"

#include "loopback_peer.h"
#include "reference_server.h"

#include <gtest/gtest.h>

namespace {

struct WordsCase {
    const char* value;
    QSet<QByteArray> words;
};

class FeatureWords : public ::testing::TestWithParam<WordsCase> {};

// Words are trimmed, lowercased and kept once, and empty ones are dropped: " Resume , catalogue,,x
// " gives three words, " , ," gives none.
INSTANTIATE_TEST_SUITE_P(
    Values, FeatureWords,
    ::testing::Values(WordsCase{"resume", {"resume"}}, WordsCase{" Resume , catalogue,,x ", {"resume", "catalogue", "x"}},
                      WordsCase{"resume,RESUME", {"resume"}}, WordsCase{"", {}}, WordsCase{" , ,", {}}));

TEST_P(FeatureWords, AreSplitOnCommasWithoutRegardToCase)
{
    EXPECT_EQ(ParseFeatureWords(GetParam().value), GetParam().words);
}

TEST(FeaturesRequest, NamesEveryWordOnOneHeader)
{
    EXPECT_EQ(FeaturesRequestLine({"resume", "catalogue"}), "X-QTR5800-Features: resume, catalogue");
    EXPECT_EQ(FeaturesRequestLine(UnderstoodFeatures()), "X-QTR5800-Features: resume, catalogue, delta, links, report");
}

// The header goes with the transfers it was set for, and no later one.
TEST(FeaturesRequest, IsSentUntilTheHeadersAreCleared)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer);
    HttpSession session;
    session.SetUrl(peer.BaseUrl() + "/script/update.php");
    session.AddField("serial=S&pwd=P");
    session.SetRequestHeaders({FeaturesRequestLine(UnderstoodFeatures())});
    ASSERT_EQ(session.Perform(), CURLE_OK);
    // The same session runs again with its URL untouched, so the second request shows that an
    // empty list removes the header set before.
    session.SetRequestHeaders({});
    ASSERT_EQ(session.Perform(), CURLE_OK);
    ASSERT_EQ(peer.RequestHeads().size(), 2);
    // The line ends on both sides pin the whole header line: an extra word or another order fails.
    EXPECT_TRUE(peer.RequestHeads().at(0).contains("\r\nX-QTR5800-Features: resume, catalogue, delta, links, report\r\n"));
    EXPECT_FALSE(peer.RequestHeads().at(1).contains("X-QTR5800-Features"));
    // A peer that names nothing offers nothing.
    EXPECT_EQ(session.ResponseHeader(kFeaturesHeader), std::nullopt);
    EXPECT_TRUE(ServerFeatures::Agreed(session, UnderstoodFeatures()).Words().isEmpty());
}

// The reference server offers what it knows of the words asked, and an
// updater that asks for nothing gets the answer it always got.
TEST(FeaturesAgreed, AreTheWordsAskedThatTheServerOffers)
{
    ReferenceServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.Admin({"device-add", "QTR000001", "secret"}));
    struct Case {
        QList<QByteArray> asked;
        QSet<QByteArray> agreed;
    };
    // "Resume" is agreed as "resume", since case is ignored. "catalogue" is not offered by the
    // server as set up here, so it drops out beside another word and leaves an empty set when
    // asked alone.
    for (const Case& c : {Case{{}, {}}, Case{{"resume"}, {"resume"}}, Case{{"catalogue", "Resume"}, {"resume"}},
                          Case{{"catalogue"}, {}}}) {
        SCOPED_TRACE(c.asked.join(',').constData());
        HttpSession session;
        session.SetUrl(server.BaseUrl() + "/script/update.php");
        session.AddField("serial=QTR000001&pwd=secret&clientversion=306");
        if (!c.asked.isEmpty())
            session.SetRequestHeaders({FeaturesRequestLine(c.asked)});
        ASSERT_EQ(session.Perform(), CURLE_OK);
        EXPECT_TRUE(session.Response().startsWith('L'));
        EXPECT_EQ(ServerFeatures::Agreed(session, c.asked).Words(), c.agreed);
        // With nothing agreed the server must leave its header out altogether, not send it empty.
        EXPECT_EQ(session.ResponseHeader(kFeaturesHeader).has_value(), !c.agreed.isEmpty());
    }
}

} // namespace
