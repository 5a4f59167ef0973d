#include "net/http_session.h"
#include "net/server_config.h"
#include "update/transfer_retry.h"

#include "cutting_proxy.h"
#include "pipeline_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// 100 KiB that no stretch repeats.
QByteArray Contents(qsizetype size, int seed = 1)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

const QByteArray kBig = Contents(100 * 1024);
// 60 % of the file, and the marker before it.
constexpr qint64 kCutAt = 100 * 1024 * 6 / 10;

bool IsFileRequest(const QByteArray& request)
{
    return request.startsWith("POST /script/get.php") && !RequestBody(request).startsWith("f=-1");
}

// The cuts of the answers to file requests in turn: each passes that many
// bytes of the body, -1 all of it; the requests after the last pass whole.
CuttingProxy::Cut FileAnswerCuts(QList<qint64> cuts)
{
    return [cuts, n = 0](const QByteArray& request) mutable -> qint64 {
        if (!IsFileRequest(request) || n >= cuts.size())
            return -1;
        return cuts.at(n++);
    };
}

class DownloadResume : public DownloadPipeline {
public:
    void SetUp() override
    {
        DownloadPipeline::SetUp();
        // The waits are 1 s, 4 s and 15 s; these tests count the tries, not the seconds.
        SetTransferRetryWaitsForTesting({1ms, 1ms, 1ms});
    }

    void TearDown() override { SetTransferRetryWaitsForTesting({1s, 4s, 15s}); }

    void RunThrough(CuttingProxy& proxy)
    {
        SetServerBaseUrl(proxy.BaseUrl());
        Run();
        SetServerBaseUrl(m_server.BaseUrl());
    }

    QString StatusText() const { return GetProgressState().Snapshot().text; }
};

} // namespace

TEST(TransferRetryWaits, AreOneFourAndFifteenSeconds)
{
    EXPECT_EQ(TransferRetryWaits(), (std::vector<TransferRetry::Wait>{1s, 4s, 15s}));
}

// Three retries after the bytes received last grew, waiting 1 s, 4 s and
// 15 s; none before a first byte.
TEST(TransferRetryCount, StartsAgainWithEveryByteGained)
{
    struct Case {
        std::vector<qint64> received;
        std::vector<TransferRetry::Wait> waits;
    };
    for (const Case& c : {Case{{0}, {}}, Case{{5, 5, 5, 5, 5}, {1s, 4s, 15s}}, Case{{5, 6, 7, 8}, {1s, 1s, 1s, 1s}},
                          Case{{5, 5, 5, 6, 6, 6, 6}, {1s, 4s, 15s, 1s, 4s, 15s}}}) {
        TransferRetry retry;
        std::vector<TransferRetry::Wait> waits;
        for (qint64 received : c.received) {
            const std::optional<TransferRetry::Wait> wait = retry.NextWait(received);
            if (!wait)
                break;
            waits.push_back(*wait);
        }
        EXPECT_EQ(waits, c.waits);
    }
}

// A file cut at 60 % goes on from there in the same run: the server hears
// the second request with the offset, the owner reads why.
TEST_F(DownloadResume, CutFileIsCompletedFromWhereItStopped)
{
    Publish({{"maps/a.bin", kBig}, {"b.txt", "small"}});
    // The list holds b.txt first.
    CuttingProxy proxy(m_server.Port(), FileAnswerCuts({-1, 2 + kCutAt}));
    RunThrough(proxy);

    EXPECT_EQ(m_card.Read("maps/a.bin"), kBig);
    EXPECT_EQ(m_card.Read("b.txt"), "small");
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=1", "f=1&o=61440", "f=-1"}));
    EXPECT_EQ(m_window->Resumes(), (std::vector<std::pair<int, qint64>>{{1, kCutAt}}));
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Downloading file: maps\\a.bin\r\n"
                                                     "Connection lost; resuming at 0.1 MB…\r\n"
                                                     "Downloading file: maps\\a.bin - 102400 bytes OK\r\n")))
        << StatusText().toStdString();
    EXPECT_EQ(Boxes(), (std::vector<ShownMessageBox>{{"Update complete", MessageBoxButtons::Ok, MessageBoxIcon::Information}}));
}

TEST_F(DownloadResume, JapaneseStatusLogSaysTheSame)
{
    SetUiLanguageIdForTesting(0x0411);
    Publish({{"a.bin", kBig}});
    CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + kCutAt}));
    RunThrough(proxy);
    SetUiLanguageIdForTesting(0x0409);

    EXPECT_EQ(m_card.Read("a.bin"), kBig);
    EXPECT_TRUE(StatusText().contains(QStringLiteral("接続が切れました。0.1 MB から再開します…"))) << StatusText().toStdString();
}

// Tries that gain bytes go on past three; three that gain nothing end the pass.
TEST_F(DownloadResume, RetriesAreCountedFromTheLastByteGained)
{
    Publish({{"a.bin", kBig}});
    {
        CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + 1000, 2 + 1000, 2 + 1000, 2 + 1000, 2 + 1000}));
        RunThrough(proxy);
        EXPECT_EQ(m_card.Read("a.bin"), kBig);
        EXPECT_EQ(FileRequests().size(), 7); // six for the file, then f=-1
        EXPECT_EQ(FileRequests().at(5), "f=0&o=5000");
    }
    ASSERT_TRUE(QFile::remove(m_card.Path("a.bin")));
    {
        CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + kCutAt, 0, 0, 0, 0}));
        RunThrough(proxy);
        EXPECT_FALSE(m_card.Exists("a.bin"));
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=0&o=61440", "f=0&o=61440", "f=0&o=61440", "f=-1"}));
        EXPECT_EQ(Boxes(), (std::vector<ShownMessageBox>{{"Download cannot be completed (1)", MessageBoxButtons::Ok,
                                                          MessageBoxIcon::None},
                                                         {"Update failed", MessageBoxButtons::Ok, MessageBoxIcon::Warning}}));
        EXPECT_EQ(QDir(m_card.Root()).entryList({"*.qtrtmp"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// An old server names no features: a cut ends the pass as it always did,
// and the next run fetches the file whole.
TEST_F(DownloadResume, OldServerIsUpdatedAsBefore)
{
    Publish({{"a.bin", kBig}});
    {
        CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + kCutAt}), CuttingProxy::Server::WithoutFeatures);
        RunThrough(proxy);
        EXPECT_FALSE(m_card.Exists("a.bin"));
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
        EXPECT_TRUE(m_window->Resumes().empty());
        EXPECT_EQ(Boxes().front().text, "Download cannot be completed (1)");
    }
    CuttingProxy proxy(m_server.Port(), {}, CuttingProxy::Server::WithoutFeatures);
    RunThrough(proxy);
    EXPECT_EQ(m_card.Read("a.bin"), kBig);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
}

// A server that offers resume but answers a request from an offset with the
// whole file (no offset header): the file starts again and arrives whole.
TEST_F(DownloadResume, WholeAnswerToAResumedRequestStartsTheFileAgain)
{
    Publish({{"a.bin", kBig}});
    CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + kCutAt}), CuttingProxy::Server::IgnoringOffsets);
    RunThrough(proxy);

    EXPECT_EQ(m_card.Read("a.bin"), kBig);
    QList<QByteArray> sent;
    for (const QByteArray& request : proxy.Requests()) {
        if (request.startsWith("POST /script/get.php"))
            sent.append(RequestBody(request));
    }
    EXPECT_EQ(sent, (QList<QByteArray>{"f=0", "f=0&o=61440", "f=-1"}));
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=0", "f=-1"}));
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Downloading file: a.bin - 102400 bytes OK\r\n")));
}
