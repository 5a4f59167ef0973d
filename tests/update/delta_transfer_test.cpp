#include "net/server_config.h"
#include "task/progress_state.h"
#include "update/resume_part.h"
#include "update/transfer_retry.h"

#include "cutting_proxy.h"
#include "pipeline_fixture.h"

#include <QDirIterator>
#include <gtest/gtest.h>


// A changed file is built from the blocks that the card already holds, and
// only the rest is fetched, as stretches; the whole file is proved as ever.

namespace {

constexpr qsizetype kFileBytes = 3 << 20;
constexpr qsizetype kBlock = 4096;
constexpr qsizetype kStretch = 64 << 10;


QByteArray WithStretchChanged(QByteArray bytes, qsizetype at, unsigned seed)
{
    bytes.replace(at, kStretch, RandomBytes(kStretch, seed));
    return bytes;
}

// One kind of change: the old file on the card and the new one published,
// with what the second run may fetch of it at most.
struct ChangeCase {
    const char* name;
    QByteArray oldFile;
    QByteArray newFile;
    qint64 mostFetched; // bytes of the file, the index aside
    bool builtFromCard = true;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

const QByteArray kNew = RandomBytes(kFileBytes, 1);
const QByteArray kLarge = RandomBytes(12 << 20, 18);

std::vector<ChangeCase> Changes()
{
    QByteArray zeros = QByteArray(1 << 20, '\0') + kNew.mid(1 << 20);
    return {
        {"TwoStretchesChanged", WithStretchChanged(WithStretchChanged(kNew, 5 * kStretch, 2), 30 * kStretch, 3), kNew,
         2 * kStretch},
        // Everything after the inserted stretch is shifted in the new file.
        {"Insertion", kNew.left(kFileBytes / 3) + kNew.mid(kFileBytes / 3 + kStretch), kNew, kStretch + 2 * kBlock},
        {"NothingInCommon", RandomBytes(kFileBytes, 4), kNew, kFileBytes},
        {"OldFileOfAnotherSize", kNew.left(kFileBytes / 2), kNew, kFileBytes - kFileBytes / 2},
        {"FirstAndLastBlocksChanged",
         RandomBytes(kBlock, 5) + kNew.mid(kBlock, kFileBytes - 2 * kBlock) + RandomBytes(kBlock, 6), kNew, 2 * kBlock},
        // A run of zeros in the new file: every block of it from one on the card.
        {"RepeatedBlocks", QByteArray(kBlock, '\0') + kNew.mid(1 << 20), zeros, 0},
        {"EmptyOldFile", QByteArray(), kNew, kFileBytes, false},
        // No block shared in the first 16 MiB: taken for another file, not
        // searched further, and the new one fetched whole.
        {"AnotherFileOfTwentyMegabytes", RandomBytes(20 << 20, 12), RandomBytes(20 << 20, 13), 20 << 20, false},
        // The old file is searched in stretches of 4 MiB while the new one is
        // built: changes in several of them, each found in its own.
        {"ChangesAcrossTheSearch",
         WithStretchChanged(WithStretchChanged(WithStretchChanged(kLarge, 1 << 20, 14), 5 << 20, 15), (9 << 20) + kBlock, 16),
         kLarge, 3 * kStretch + 2 * kBlock},
        // The new file lies 12 MiB on in the old one: nothing is fetched
        // while the search has found nothing, and then the look-ahead follows
        // the content that moved.
        {"ContentMovedFurtherThanTheLookAhead", RandomBytes(12 << 20, 17) + kNew, kNew, 0},
    };
}

class DeltaTransfer : public DownloadPipeline {
public:
    explicit DeltaTransfer(ServerStack stack = ServerStack::Embedded)
        : DownloadPipeline(CardFormat::Folder, stack)
    {
    }

    ShortRetryWaits m_waits;

    // The bodies of the file requests, and the bytes that came for the file
    // (each stretch's length).
    qint64 StretchBytes() const
    {
        qint64 bytes = 0;
        for (const QByteArray& body : FileRequests()) {
            const qsizetype n = body.indexOf("&n=");
            if (n >= 0)
                bytes += body.mid(n + 3).toLongLong();
        }
        return bytes;
    }

    int IndexRequests() const
    {
        int count = 0;
        for (const ServerRequest& request : m_server.Requests())
            count += request.path == QLatin1String("/script/blocks.php");
        return count;
    }

    QString StatusText() const { return GetProgressState().Snapshot().text; }
};

class DeltaChange : public DeltaTransfer, public ::testing::WithParamInterface<ChangeCase> {};

INSTANTIATE_TEST_SUITE_P(Kinds, DeltaChange, ::testing::ValuesIn(Changes()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_P(DeltaChange, FetchesOnlyWhatTheCardLacks)
{
    const ChangeCase& c = GetParam();
    ASSERT_TRUE(m_card.Write("maps/map.bin", c.oldFile));
    Publish({{"maps/map.bin", c.newFile}});
    Run();

    EXPECT_EQ(m_card.Read("maps/map.bin"), c.newFile);
    EXPECT_EQ(Boxes().back().text, "Update complete");
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
    if (!c.builtFromCard) {
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
        return;
    }
    EXPECT_EQ(IndexRequests(), 1);
    EXPECT_LE(StretchBytes(), c.mostFetched);
    EXPECT_FALSE(FileRequests().contains("f=0"));
    // The status log says how much of the file travelled.
    EXPECT_TRUE(StatusText().contains(QStringLiteral("Downloading file: maps\\map.bin - %1 bytes OK, ").arg(c.newFile.size())))
        << StatusText().toStdString();
}

namespace {

// The bytes that this process has read through read() and its kind, card
// and sockets alike.
qint64 BytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

} // namespace

// A card that a run brought current: ver.dat names the old version, so the
// check leaves the old copy to the build, whose search reads it once. What
// the run reads in all is that search, the blocks copied from it and the
// new file read back: about three times the file, where a check that read
// it first would make four.
TEST_F(DeltaTransfer, CopyThatVerDatNamesOlderIsReadOnceForTheChange)
{
    const QByteArray old = WithStretchChanged(WithStretchChanged(kNew, 7 * kStretch, 19), 33 * kStretch, 20);
    Publish({{"map.bin", old}});
    Run();
    ASSERT_EQ(m_card.Read("map.bin"), old);
    Publish({{"map.bin", kNew}});
    const qint64 before = BytesReadByThisProcess();
    Run();
    const qint64 read = BytesReadByThisProcess() - before;

    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_EQ(IndexRequests(), 1);
    EXPECT_LE(StretchBytes(), 2 * kStretch);
    EXPECT_FALSE(FileRequests().contains("f=0"));
    EXPECT_LT(read, 3 * kFileBytes + kFileBytes / 2) << read;
    EXPECT_EQ(Boxes().back().text, "Update complete");
}

// ver.dat names an older version, but the card already holds the listed
// file (a pass that ended after writing it and before ver.dat): the build's
// search finds every block at its place, the copy proves to be the file, and
// nothing is written or fetched but the index: the card was current.
TEST_F(DeltaTransfer, CopyThatVerDatNamesOlderButIsTheListedFileStays)
{
    Publish({{"map.bin", WithStretchChanged(kNew, 3 * kStretch, 21)}});
    Run();
    ASSERT_TRUE(m_card.Write("map.bin", kNew));
    const QFileInfo copy(m_card.Path("map.bin"));
    const QDateTime written = copy.lastModified();
    Publish({{"map.bin", kNew}});
    Run();

    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_EQ(QFileInfo(m_card.Path("map.bin")).lastModified(), written);
    EXPECT_EQ(IndexRequests(), 1);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
    EXPECT_EQ(Boxes().back().text, "Your software is up to date. No update is required at this time");
    // ver.dat now names the listed version: the next check reads the copy and finds it current.
    Run();
    EXPECT_EQ(IndexRequests(), 0);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
}

// An index that does not describe the file builds another one: it fails its
// proof, the status log says so, and the file is fetched whole once.
TEST_F(DeltaTransfer, WrongIndexCostsBytesOnly)
{
    const QByteArray old = WithStretchChanged(kNew, 10 * kStretch, 7);
    ASSERT_TRUE(m_card.Write("map.bin", old));
    Publish({{"map.bin", kNew}});
    // The sums of the first two blocks swapped: still an index, of another file.
    QDirIterator blocks(m_server.DataDir(), {"*.blocks"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(blocks.hasNext());
    QFile index(blocks.next());
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    QByteArray bytes = index.readAll();
    const qsizetype first = 2 + 12;
    const QByteArray sums = bytes.mid(first, 12);
    bytes.replace(first, 12, bytes.mid(first + 12, 12));
    bytes.replace(first + 12, 12, sums);
    index.seek(0);
    index.write(bytes);
    index.close();
    Run();

    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_TRUE(FileRequests().contains("f=0"));
    EXPECT_TRUE(StatusText().contains(
        QStringLiteral("The file built from the blocks on the SD card is not the listed one; fetching it whole…")))
        << StatusText().toStdString();
    EXPECT_EQ(Boxes().back().text, "Update complete");
}

// A stretch cut in its middle goes on from where it stopped within the run;
// one whose retries are refused leaves what was built as a part, and the
// next run goes on with it and with the old file's blocks.
TEST_F(DeltaTransfer, CutStretchGoesOnAndAPartServesTheNextRun)
{
    const QByteArray old = WithStretchChanged(WithStretchChanged(kNew, 4 * kStretch, 8), 40 * kStretch, 9);
    ASSERT_TRUE(m_card.Write("map.bin", old));
    Publish({{"map.bin", kNew}});
    {
        CuttingProxy proxy(m_server.Port(), CutEntryAnswers(0, 2 + 1000, CuttingProxy::kRefused));
        SetServerBaseUrl(proxy.BaseUrl());
        Run();
        SetServerBaseUrl(m_server.BaseUrl());
    }
    EXPECT_EQ(m_card.Read("map.bin"), old);
    const qint64 kept = ReadResumeRecord().value_or(ResumeRecord{}).bytes;
    EXPECT_EQ(kept, 4 * kStretch + 1000);
    EXPECT_EQ(m_card.Read("resume.qtrpart"), kNew.left(kept));

    Run();
    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_EQ(FileRequests().front(), "f=0&o=" + QByteArray::number(kept) + "&n=" + QByteArray::number(kStretch - 1000));
    EXPECT_LE(StretchBytes(), 2 * kStretch);
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
}

// A kept part alone: the run goes on from it, as a resumed file.
TEST_F(DeltaTransfer, KeptPartAloneIsResumed)
{
    Publish({{"map.bin", kNew}});
    ASSERT_TRUE(m_card.Write("resume.qtrpart", kNew.left(kFileBytes / 2)));
    ResumeRecord record = ResumeRecordFor(FileEntryFromList(ListRecord("map.bin", kNew, false, "").constData()));
    record.bytes = kFileBytes / 2;
    ASSERT_TRUE(WriteResumeRecord(record));
    Run();
    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0&o=" + QByteArray::number(kFileBytes / 2), "f=-1"}));
}

// A server that offers no delta gets the requests of today.
TEST_F(DeltaTransfer, OldServerSendsTheFileWhole)
{
    ASSERT_TRUE(m_card.Write("map.bin", WithStretchChanged(kNew, 3 * kStretch, 10)));
    Publish({{"map.bin", kNew}});
    CuttingProxy old(m_server.Port(), {}, CuttingProxy::Server::WithoutFeatures);
    SetServerBaseUrl(old.BaseUrl());
    Run();
    SetServerBaseUrl(m_server.BaseUrl());
    EXPECT_EQ(m_card.Read("map.bin"), kNew);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));
    EXPECT_EQ(IndexRequests(), 0);
}

// A versioned entry's old file, which the check never reads, serves too.
TEST_F(DeltaTransfer, VersionedEntryIsBuiltFromItsOldVersion)
{
    const QByteArray old = WithStretchChanged(kNew, 12 * kStretch, 11);
    Publish({{"sys/firmware.bin", old}}, "sys\\firmware.bin\t1\t1.0\n");
    Run();
    ASSERT_EQ(m_card.Read("sys/firmware.bin"), old);
    Publish({{"sys/firmware.bin", kNew}}, "sys\\firmware.bin\t1\t1.1\n");
    Run();
    EXPECT_EQ(m_card.Read("sys/firmware.bin"), kNew);
    EXPECT_EQ(IndexRequests(), 1);
    EXPECT_LE(StretchBytes(), kStretch);
}

namespace {

class DeltaOnProduction : public DeltaTransfer {
public:
    DeltaOnProduction()
        : DeltaTransfer(ServerStack::Production)
    {
    }
};

} // namespace

// The production stack answers the index and the stretches the same.
TEST_F(DeltaOnProduction, FetchesOnlyTheChangedStretches)
{
    for (const ChangeCase& c : Changes()) {
        if (std::string(c.name) != "TwoStretchesChanged" && std::string(c.name) != "Insertion")
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_card.Write("map.bin", c.oldFile));
        Publish({{"map.bin", c.newFile}});
        Run();
        EXPECT_EQ(m_card.Read("map.bin"), c.newFile);
        EXPECT_EQ(IndexRequests(), 1);
        EXPECT_LE(StretchBytes(), c.mostFetched);
        EXPECT_FALSE(FileRequests().contains("f=0"));
    }
}
