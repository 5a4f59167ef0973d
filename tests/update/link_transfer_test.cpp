#include "net/server_config.h"
#include "update/link_answer.h"
#include "update/transfer_retry.h"

#include "cutting_proxy.h"
#include "loopback_peer.h"
#include "pipeline_fixture.h"

#include <gtest/gtest.h>


// Files from the caches near the device: a signed link asked of the server,
// the bytes by GET with one Range a request, proved whole as ever.

namespace {

constexpr qsizetype kFileBytes = 2 << 20;


const QByteArray kFile = RandomBytes(kFileBytes, 1);

bool IsLinkGet(const QByteArray& request)
{
    return request.startsWith("GET /c/");
}

// The cuts of the answers to the GETs of links in turn (CuttingProxy::Cut);
// the requests after the last pass whole.
CuttingProxy::Cut LinkAnswerCuts(QList<qint64> cuts)
{
    return CutsInTurn(IsLinkGet, std::move(cuts));
}

QByteArray RangeOf(const QByteArray& request)
{
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("range:"))
            return line.mid(6).trimmed();
    }
    return {};
}

class LinkTransfer : public DownloadPipeline {
public:
    LinkTransfer() { m_server.OfferLinks(); }

    ShortRetryWaits m_waits;

    void RunThrough(CuttingProxy& proxy)
    {
        SetServerBaseUrl(proxy.BaseUrl());
        Run();
        SetServerBaseUrl(m_server.BaseUrl());
    }

    int Heard(const QString& path) const
    {
        int count = 0;
        for (const ServerRequest& request : m_server.Requests())
            count += request.path == path;
        return count;
    }

    // The ranges that the GETs through the proxy asked for.
    static QList<QByteArray> Ranges(const CuttingProxy& proxy)
    {
        QList<QByteArray> ranges;
        for (const QByteArray& request : proxy.Requests()) {
            if (IsLinkGet(request))
                ranges << RangeOf(request);
        }
        return ranges;
    }
};

} // namespace

TEST(LinkAnswerParser, TakesTheExpiryAndTheUrlsInOrder)
{
    const std::optional<LinkAnswer> link = ParseLinkAnswer(
        "LK\nexpires 1799074718\nurl http://edge1/c/ab?md5=x&expires=1799074718\nlater kind\n"
        "url https://edge2:8443/c/ab?md5=x&expires=1799074718\n");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->expires, 1799074718);
    EXPECT_EQ(link->urls, (QList<QByteArray>{"http://edge1/c/ab?md5=x&expires=1799074718",
                                             "https://edge2:8443/c/ab?md5=x&expires=1799074718"}));
    for (const QByteArray& answer : {QByteArray("ERR"), QByteArray("LK\nurl http://edge/c/ab\n"),
                                     QByteArray("LK\nexpires 17\n"), QByteArray("LK\nexpires 17\nurl file:///etc/passwd\n"),
                                     QByteArray("LK\nexpires soon\nurl http://edge/c/ab\n")}) {
        EXPECT_FALSE(ParseLinkAnswer(answer).has_value()) << answer.toStdString();
    }
}

// The file comes by link: one link request, one GET, no file request but
// the closing one.
TEST_F(LinkTransfer, FileComesByLinkAndIsProvedAsEver)
{
    Publish({{"maps/map.bin", kFile}});
    CuttingProxy proxy(m_server.Port(), {});
    RunThrough(proxy);
    EXPECT_EQ(m_card.Read("maps/map.bin"), kFile);
    EXPECT_EQ(Heard("/script/link.php"), 1);
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
    EXPECT_EQ(Ranges(proxy), QList<QByteArray>{"bytes=0-" + QByteArray::number(kFileBytes - 1)});
    for (const QByteArray& request : proxy.Requests()) {
        if (IsLinkGet(request)) {
            EXPECT_FALSE(request.toLower().contains("\ncookie:")) << "a cache needs no cookie";
        }
    }
    EXPECT_EQ(Boxes().back().text, "Update complete");
}

// A GET cut in its middle goes on by Range from the byte received; a 410
// (the link expired during a long pass) asks the server for a fresh one.
TEST_F(LinkTransfer, CutAndExpiredLinksGoOn)
{
    Publish({{"map.bin", kFile}});
    constexpr qint64 kCut = 700000;
    CuttingProxy proxy(m_server.Port(), LinkAnswerCuts({kCut, CuttingProxy::kGone}));
    RunThrough(proxy);
    EXPECT_EQ(m_card.Read("map.bin"), kFile);
    const QByteArray last = QByteArray::number(kFileBytes - 1);
    EXPECT_EQ(Ranges(proxy), (QList<QByteArray>{"bytes=0-" + last, "bytes=" + QByteArray::number(kCut) + "-" + last,
                                                "bytes=" + QByteArray::number(kCut) + "-" + last}));
    EXPECT_EQ(Heard("/script/link.php"), 2);
}

// A first cache that is down, and one that refuses, give way to the next
// URL of the link; the file is whole. (This serial starts at the first URL.)
TEST_F(LinkTransfer, NextCacheServesWhenOneFailsOrRefuses)
{
    LoopbackPeer refusing([](const QByteArray&) { return LoopbackPeer::Answer{503, "busy"}; });
    const quint16 down = FreeLoopbackPort();
    ASSERT_TRUE(m_server.Admin({"edges", QStringLiteral("http://127.0.0.1:%1").arg(down), refusing.BaseUrl(),
                                m_server.BaseUrl()}));
    Publish({{"map.bin", kFile}});
    Run();
    EXPECT_EQ(m_card.Read("map.bin"), kFile);
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
    EXPECT_EQ(refusing.Requests().size(), 1);
}

// The delta transfer's stretches come by link as ranges.
TEST_F(LinkTransfer, StretchesOfTheDeltaTransferComeAsRanges)
{
    QByteArray old = kFile;
    old.replace(1 << 20, 4096, RandomBytes(4096, 2));
    ASSERT_TRUE(m_card.Write("map.bin", old));
    Publish({{"map.bin", kFile}});
    CuttingProxy proxy(m_server.Port(), {});
    RunThrough(proxy);
    EXPECT_EQ(m_card.Read("map.bin"), kFile);
    EXPECT_EQ(Ranges(proxy), QList<QByteArray>{"bytes=1048576-1052671"});
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
}

// A server that does not offer links is served through the file script.
TEST_F(LinkTransfer, ServerWithoutLinksServesThroughTheFileScript)
{
    Publish({{"map.bin", kFile}});
    CuttingProxy old(m_server.Port(), {}, CuttingProxy::Server::WithoutFeatures);
    RunThrough(old);
    EXPECT_EQ(m_card.Read("map.bin"), kFile);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
    EXPECT_EQ(Heard("/script/link.php"), 0);
}

namespace {

// The production stack makes its links' secret itself and serves the links
// from nginx.
class LinkOnProduction : public DownloadPipeline {
public:
    LinkOnProduction()
        : DownloadPipeline(CardFormat::Folder, ServerStack::Production)
    {
    }
};

} // namespace

TEST_F(LinkOnProduction, FileAndStretchesComeByLink)
{
    QByteArray old = kFile;
    old.replace(1 << 20, 4096, RandomBytes(4096, 3));
    ASSERT_TRUE(m_card.Write("old.bin", old));
    Publish({{"new.bin", kFile}, {"old.bin", kFile}});
    Run();
    EXPECT_EQ(m_card.Read("new.bin"), kFile);
    EXPECT_EQ(m_card.Read("old.bin"), kFile);
    int links = 0;
    for (const ServerRequest& request : m_server.Requests())
        links += request.path == QLatin1String("/script/link.php");
    EXPECT_EQ(links, 2);
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
    EXPECT_EQ(Boxes().back().text, "Update complete");
}
