#include "net/http_session.h"
#include "net/server_config.h"
#include "update/card_read_back.h"
#include "update/resume_part.h"
#include "update/transfer_retry.h"

#include "card_fault.h"
#include "cutting_proxy.h"
#include "mounted_card.h"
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
    return CutsInTurn(IsFileRequest, std::move(cuts));
}

class DownloadResume : public DownloadPipeline {
public:
    ShortRetryWaits m_waits;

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

namespace {

const QByteArray kNewer = Contents(100 * 1024, 7);

// The part of a.bin that a cut run kept: `bytes` of the file, and a record
// of the entry that says `recorded` of them are on the card.
struct KeptPartCase {
    const char* name;
    QByteArray partBytes;
    qint64 recorded;
    QByteArray recordedContents; // the entry the record describes
    int ageDays;
    QByteArray published;        // what the server lists now as a.bin
    QByteArray expectedFirstRequest;
    bool fetchedAgainWhole = false;
};

void PrintTo(const KeptPartCase& c, std::ostream* out)
{
    *out << c.name;
}

QByteArray WithByteChanged(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x5A);
    return bytes;
}

class KeptPartOnCard : public DownloadResume, public ::testing::WithParamInterface<KeptPartCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptPartOnCard,
    ::testing::Values(
        // Goes on from the recorded byte: the server hears the offset.
        KeptPartCase{"Used", kBig.left(kCutAt), kCutAt, kBig, 0, kBig, "f=0&o=61440"},
        // A kill between a write and the record: cut back to the record.
        KeptPartCase{"LongerThanRecorded", kBig.left(kCutAt) + QByteArray(5000, 'x'), kCutAt, kBig, 0, kBig,
                     "f=0&o=61440"},
        // A part that holds the whole file: its last byte is asked again.
        KeptPartCase{"Whole", kBig, kBig.size(), kBig, 0, kBig, "f=0&o=102399"},
        KeptPartCase{"ShorterThanRecorded", kBig.left(kCutAt - 1), kCutAt, kBig, 0, kBig, "f=0"},
        KeptPartCase{"EntryChanged", kBig.left(kCutAt), kCutAt, kBig, 0, kNewer, "f=0"},
        KeptPartCase{"ThirtyDaysOld", kBig.left(kCutAt), kCutAt, kBig, 30, kBig, "f=0"},
        KeptPartCase{"TwentyNineDaysOld", kBig.left(kCutAt), kCutAt, kBig, 29, kBig, "f=0&o=61440"},
        // Bytes that the card changed since are caught by the whole file's
        // digest, and the file comes again whole.
        KeptPartCase{"ChangedOnTheCard", WithByteChanged(kBig.left(kCutAt), 1000), kCutAt, kBig, 0, kBig,
                     "f=0&o=61440", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_P(KeptPartOnCard, IsUsedOnlyWhenItsRecordHolds)
{
    const KeptPartCase& c = GetParam();
    Publish({{"a.bin", c.published}});
    ASSERT_TRUE(m_card.Write("resume.qtrpart", c.partBytes));
    ResumeRecord record = ResumeRecordFor(FileEntryFromList(ListRecord("a.bin", c.recordedContents, false, "").constData()));
    record.bytes = c.recorded;
    record.begun = QDateTime::currentDateTimeUtc().addDays(-c.ageDays).addSecs(-60);
    ASSERT_TRUE(WriteResumeRecord(record));
    Run();

    EXPECT_EQ(m_card.Read("a.bin"), c.published);
    ASSERT_FALSE(FileRequests().isEmpty());
    EXPECT_EQ(FileRequests().front(), c.expectedFirstRequest);
    const QList<QByteArray> rest = c.fetchedAgainWhole ? QList<QByteArray>{"f=0", "f=-1"} : QList<QByteArray>{"f=-1"};
    EXPECT_EQ(FileRequests().mid(1), rest);
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
    EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
    EXPECT_EQ(Boxes().back().text, "Update complete");
}

// Records that cannot be read, and parts of entries that left the list, go.
TEST_F(DownloadResume, PartsWithoutAUsableRecordAreRemoved)
{
    Publish({{"a.bin", kBig}});
    const QByteArray good = "qtr5800 resume part 1\nname=612e62696e\nsize=102400\nversion=" + QByteArray(15, '\0').toHex()
                            + "\ndigest=" + Md5(kBig).toHex() + "\nbegun=" + QByteArray::number(QDateTime::currentSecsSinceEpoch())
                            + "\nbytes=61440\n";
    struct Case {
        const char* name;
        QByteArray record;
        bool used;
    };
    for (const Case& c : {Case{"as written", good, true}, Case{"another format", QByteArray(good).replace("part 1", "part 2"), false},
                          Case{"no bytes", QByteArray(good).replace("bytes=61440", "bytes="), false},
                          Case{"more bytes than the file", QByteArray(good).replace("bytes=61440", "bytes=102401"), false},
                          Case{"another name", QByteArray(good).replace("612e62696e", "622e62696e"), false},
                          Case{"no record", QByteArray(), false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_card.Path("a.bin"));
        ASSERT_TRUE(m_card.Write("resume.qtrpart", kBig.left(kCutAt)));
        if (!c.record.isEmpty()) {
            ASSERT_TRUE(m_card.Write("resume.qtrrec", c.record));
        }
        Run();
        EXPECT_EQ(m_card.Read("a.bin"), kBig);
        EXPECT_EQ(FileRequests().front(), c.used ? "f=0&o=61440" : "f=0");
        EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
        EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
    }
    // A part of an entry that is no longer listed, on a card that holds the list.
    ASSERT_TRUE(m_card.Write("resume.qtrpart", kBig.left(kCutAt)));
    ASSERT_TRUE(m_card.Write("resume.qtrrec", QByteArray(good).replace("612e62696e", "622e62696e")));
    Run();
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
    EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
}

// A transfer given up after its retries keeps its part and record; the next
// run asks for the rest. An old server never uses the part, which goes once
// its file is complete.
TEST_F(DownloadResume, PartOfAFailedRunServesTheNextOne)
{
    Publish({{"a.bin", kBig}});
    {
        CuttingProxy proxy(m_server.Port(), FileAnswerCuts({2 + kCutAt, 0, 0, 0}));
        RunThrough(proxy);
    }
    EXPECT_FALSE(m_card.Exists("a.bin"));
    EXPECT_EQ(m_card.Read("resume.qtrpart"), kBig.left(kCutAt));
    EXPECT_TRUE(ReadResumeRecord().has_value());
    EXPECT_EQ(ReadResumeRecord().value_or(ResumeRecord{}).bytes, kCutAt);
    {
        CuttingProxy old(m_server.Port(), {}, CuttingProxy::Server::WithoutFeatures);
        QFile::copy(m_card.Path("resume.qtrpart"), m_card.Path("kept"));
        QFile::copy(m_card.Path("resume.qtrrec"), m_card.Path("kept.rec"));
        RunThrough(old);
        EXPECT_EQ(m_card.Read("a.bin"), kBig);
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
        EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
        EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
    }
    ASSERT_TRUE(QFile::remove(m_card.Path("a.bin")));
    ASSERT_TRUE(QFile::rename(m_card.Path("kept"), m_card.Path("resume.qtrpart")));
    ASSERT_TRUE(QFile::rename(m_card.Path("kept.rec"), m_card.Path("resume.qtrrec")));
    Run();
    EXPECT_EQ(m_card.Read("a.bin"), kBig);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0&o=61440", "f=-1"}));
    EXPECT_TRUE(m_window->Resumes() == (std::vector<std::pair<int, qint64>>{{0, kCutAt}}));
}

// On a nearly full card the kept part counts as already on the card for its
// file: 20 KiB free take the last 8 KiB of a 48 KiB file, pass.ini and ver.dat.
TEST_F(DownloadResume, KeptPartCountsAsOnTheCardInTheSpaceCheck)
{
    const QByteArray file = Contents(48 * 1024, 3);
    Publish({{"a.bin", file}});
    MountedCard card(64 * 1024);
    ASSERT_TRUE(card.IsMounted());
    ASSERT_TRUE(card.Write("resume.qtrpart", file.left(40 * 1024)));
    ResumeRecord record = ResumeRecordFor(FileEntryFromList(ListRecord("a.bin", file, false, "").constData()));
    record.bytes = 40 * 1024;
    ASSERT_TRUE(WriteResumeRecord(record));
    Run();

    EXPECT_EQ(card.Read("a.bin"), file);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0&o=40960", "f=-1"}));
    EXPECT_EQ(QDir(card.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"a.bin", "pass.ini", "ver.dat"}));
}

// A large kept part is read back from the card while the rest arrives: a
// byte that the card changed in the part is caught by the file's digest and
// the file comes again whole; one that it changed of the bytes this run
// wrote is the card's failing, and the part goes.
TEST_F(DownloadResume, LargeKeptPartIsReadBackWithTheRest)
{
    const QByteArray big = Contents(10 << 20, 5);
    constexpr qint64 kKept = 6 << 20;
    Publish({{"a.bin", big}});
    struct Case {
        const char* name;
        qint64 faultAt;
        bool fetchedWhole;
    };
    for (const Case& c : {Case{"in the kept part", 1 << 20, true}, Case{"in the bytes received", 8 << 20, false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_card.Path("a.bin"));
        ASSERT_TRUE(m_card.Write("resume.qtrpart", big.left(kKept)));
        ResumeRecord record = ResumeRecordFor(FileEntryFromList(ListRecord("a.bin", big, false, "").constData()));
        record.bytes = kKept;
        ASSERT_TRUE(WriteResumeRecord(record));
        SetCardSyncedHookForTesting(ChangedByteOnCard(c.faultAt));
        Run();
        SetCardSyncedHookForTesting({});

        if (c.fetchedWhole) {
            EXPECT_EQ(m_card.Read("a.bin"), big);
            EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0&o=6291456", "f=0", "f=-1"}));
        } else {
            EXPECT_FALSE(m_card.Exists("a.bin"));
            ASSERT_FALSE(Boxes().empty());
            EXPECT_EQ(Boxes().front().text, "The SD card did not keep the data written to a.bin. The card may be failing.");
        }
        EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
        EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
    }
}

namespace {

// The answer to the first request for the file is cut after `cut` of its
// bytes; every later request for it is answered by an error page.
CuttingProxy::Cut CutThenRefused(qint64 cut)
{
    return CutEntryAnswers(0, 2 + cut, CuttingProxy::kRefused);
}

// The read-back stretches of the part that the hook sees, by their first byte.
struct ReadBackWatch {
    QList<qint64> from;
    ReadBackWatch()
    {
        SetCardSyncedHookForTesting([this](const QString& path, qint64 first, qint64) {
            if (path.endsWith(QLatin1String("resume.qtrpart")))
                from.append(first);
        });
    }
    ~ReadBackWatch() { SetCardSyncedHookForTesting({}); }
};

} // namespace

// A file cut short whose retry is answered by an error page keeps its part
// and record: the page judges the request, not the bytes on the card. The
// next run asks from where the first stopped. A small file as a large one,
// before and after its first record of 8 MiB.
TEST_F(DownloadResume, PartSurvivesAServersRefusal)
{
    struct Case {
        const char* name;
        qsizetype size;
        qint64 cut;
    };
    for (const Case& c : {Case{"4 MiB at 60 %", 4 << 20, (4 << 20) * 6 / 10}, Case{"24 MiB at 14 MiB", 24 << 20, 14 << 20}}) {
        SCOPED_TRACE(c.name);
        const QByteArray file = Contents(c.size, 9);
        Publish({{"a.bin", file}});
        {
            CuttingProxy proxy(m_server.Port(), CutThenRefused(c.cut));
            RunThrough(proxy);
        }
        EXPECT_FALSE(m_card.Exists("a.bin"));
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().front().text, "Download cannot be completed (3)");
        EXPECT_EQ(m_card.Read("resume.qtrpart"), file.left(c.cut));
        EXPECT_EQ(ReadResumeRecord().value_or(ResumeRecord{}).bytes, c.cut);

        Run();
        EXPECT_EQ(m_card.Read("a.bin"), file);
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0&o=" + QByteArray::number(c.cut), "f=-1"}));
        EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
        EXPECT_FALSE(m_card.Exists("resume.qtrrec"));
        QFile::remove(m_card.Path("a.bin"));
    }
}

// What a first run read back of the part travels in its record: a run that
// goes on with the part as the record left it reads none of it again; one
// whose part changed since (its time or size moved) reads it again from its
// start, and a changed byte is caught by the file's digest. A part changed
// in place with its time put back goes unseen, as the README says, until
// the next run's check of the card finds the file's digest wrong.
TEST_F(DownloadResume, KeptPartIsReadAgainOnlyWhenItChangedSinceItsRecord)
{
    const QByteArray file = Contents(20 << 20, 11);
    constexpr qint64 kCut = 14 << 20;
    // The whole stretches of 4 MiB that the first run had written.
    constexpr qint64 kReadBack = 12 << 20;
    Publish({{"a.bin", file}});
    enum class Change { None, ByteAndTime, Size, ByteOnly };
    struct Case {
        const char* name;
        Change change;
        qint64 firstRead;
        QList<QByteArray> requests;
        bool cardHoldsTheFile;
    };
    const QByteArray goOn = "f=0&o=" + QByteArray::number(kCut);
    for (const Case& c : {Case{"unchanged", Change::None, kReadBack, {goOn, "f=-1"}, true},
                          Case{"a byte and its time", Change::ByteAndTime, 0, {goOn, "f=0", "f=-1"}, true},
                          Case{"longer", Change::Size, 0, {goOn, "f=-1"}, true},
                          Case{"a byte, its time put back", Change::ByteOnly, kReadBack, {goOn, "f=-1"}, false}}) {
        SCOPED_TRACE(c.name);
        {
            CuttingProxy proxy(m_server.Port(), CutThenRefused(kCut));
            RunThrough(proxy);
        }
        const ResumeRecord record = ReadResumeRecord().value_or(ResumeRecord{});
        ASSERT_EQ(record.bytes, kCut);
        ASSERT_EQ(record.readBack.bytes, kReadBack);
        {
            QFile part(m_card.Path("resume.qtrpart"));
            ASSERT_TRUE(part.open(QIODevice::ReadWrite));
            const QDateTime recorded = part.fileTime(QFileDevice::FileModificationTime);
            if (c.change == Change::Size) {
                part.seek(part.size());
                part.write("more");
            } else if (c.change != Change::None) {
                part.seek(1 << 20);
                part.write("?");
            }
            part.flush();
            if (c.change != Change::None) {
                part.setFileTime(c.change == Change::ByteOnly ? recorded : recorded.addSecs(10),
                                 QFileDevice::FileModificationTime);
            }
        }
        {
            ReadBackWatch watch;
            Run();
            ASSERT_FALSE(watch.from.isEmpty());
            EXPECT_EQ(watch.from.front(), c.firstRead);
        }
        EXPECT_EQ(FileRequests(), c.requests);
        EXPECT_EQ(m_card.Read("a.bin") == file, c.cardHoldsTheFile);
        if (!c.cardHoldsTheFile) {
            Run();
            EXPECT_EQ(m_card.Read("a.bin"), file);
        }
        QFile::remove(m_card.Path("a.bin"));
        QFile::remove(m_card.Path("ver.dat"));
    }
}
