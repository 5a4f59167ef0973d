#include "net/http_session.h"
#include "net/server_config.h"
#include "text/ui_language.h"
#include "update/card_read_back.h"
#include "update/download_pipeline.h"
#include "update/file_entry.h"
#include "update/update_check.h"
#include "task/progress_state.h"
#include "task/window_messages.h"

#include "card_fault.h"
#include "pipeline_fixture.h"
#include "loopback_peer.h"
#include "mounted_card.h"
#include "reference_server.h"
#include "scripted_window.h"
#include "temp_card.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tests of what a pass writes, on each file system a card carries.
class DownloadPipelineOnCard : public DownloadPipeline, public ::testing::WithParamInterface<CardFormat> {
public:
    DownloadPipelineOnCard()
        : DownloadPipeline(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(Cards, DownloadPipelineOnCard, ::testing::ValuesIn(kCardFormats),
                         [](const auto& info) { return std::string(CardFormatName(info.param)); });

// A window that also notes, at every box it shows, which temporary files are
// on the card: none may survive until the owner is asked anything.
class CardWatchingWindow : public ScriptedWindow {
public:
    // Looks before the base class records the box, so the names noted are those present at the
    // moment the owner would see it. The search starts at the working directory, so it sees the
    // card only while that is the card. Names add up over all boxes of the window.
    int ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) override
    {
        // Hidden and System are asked for because the listing otherwise passes over hidden files
        // and broken links.
        QDirIterator it(QDir::currentPath(), {"*.qtrtmp"}, QDir::AllEntries | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            m_temporaries.append(it.next());
        return ScriptedWindow::ShowMessageBox(text, buttons, icon);
    }

    QStringList Temporaries() const { return m_temporaries; }

private:
    QStringList m_temporaries;
};

// 64 KiB of tmpfs in 4 KiB blocks; a 40 KiB file leaves 24 KiB free.
constexpr qint64 kSmallCardBytes = 64 * 1024;
// Filled with another letter than the new contents in the tests below, so old and new files of
// equal size can be told apart.
const QByteArray kOld40KiB(40 * 1024, 'o');


// The default suits the box that names the cause of an abort, which has no icon; the closing box
// after it passes its own.
ShownMessageBox Box(const char* text, MessageBoxIcon icon = MessageBoxIcon::None)
{
    return {QString::fromUtf8(text), MessageBoxButtons::Ok, icon};
}

} // namespace

TEST_P(DownloadPipelineOnCard, FreshCardGetsEveryListedFile)
{
    const QByteArray big(300000, 'x');
    const QByteArray firmware = "firmware 2.4";
    Publish({{"a.bin", "alpha"}, {"big.db", big}, {"sys/deep/fw.bin", firmware}}, "sys\\deep\\fw.bin\t1\t2.4.0\n");

    const QByteArray answer = Run();

    EXPECT_EQ(m_card.Read("a.bin"), "alpha");
    EXPECT_EQ(m_card.Read("big.db"), big);
    EXPECT_EQ(m_card.Read("sys/deep/fw.bin"), firmware);
    EXPECT_EQ(m_card.Read("pass.ini"), kPassIni);
    const char* records = answer.constData() + kFileListHeaderSize;
    const QByteArray expectedVerDat = VerDatRecord(QByteArray(records, kFileEntrySize), "alpha")
                                      + VerDatRecord(QByteArray(records + kFileEntrySize, kFileEntrySize), big)
                                      + VerDatRecord(QByteArray(records + 2 * kFileEntrySize, kFileEntrySize), firmware);
    EXPECT_EQ(m_card.Read("ver.dat"), expectedVerDat);

    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=1", "f=2", "f=-1"}));
    EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
    ASSERT_FALSE(m_window->StatusCopies().empty());
    const ProgressSnapshot last = m_window->StatusCopies().back();
    EXPECT_EQ(last.current, 3);
    EXPECT_EQ(last.total, 3);
    EXPECT_TRUE(last.text.endsWith("Downloading file: a.bin - 5 bytes OK\r\n"
                                   "Downloading file: big.db - 300000 bytes OK\r\n"
                                   "Downloading file: sys\\deep\\fw.bin - 12 bytes OK\r\n"))
        << last.text.toStdString();
    EXPECT_FALSE(QDir(m_card.Root()).entryList(QDir::Files).join(' ').contains(".qtrtmp"));
}

TEST_F(DownloadPipeline, CurrentCardDownloadsNothingAndTouchesNothing)
{
    Publish({{"a.bin", "alpha"}, {"sys/fw.bin", "fw"}}, "sys\\fw.bin\t1\t2.4.0\n");
    Run();
    const QByteArray verDat = m_card.Read("ver.dat");
    // A pass.ini with other credentials shows whether it is written again.
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=OTHER\r\npass=x\r\n"));

    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch);
        Run(batch);
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
        EXPECT_EQ(m_card.Read("ver.dat"), verDat);
        EXPECT_EQ(m_card.Read("pass.ini"), "serial=OTHER\r\npass=x\r\n");
        // A batch run keeps quiet when there is nothing to do. It does still show the boxes of a
        // failed update, as EachAbortKeepsTheCardAsItWas checks with batch set to 1.
        if (batch)
            EXPECT_TRUE(Boxes().empty());
        else
            EXPECT_EQ(Boxes(), (std::vector{Box("Your software is up to date. No update is required at this time",
                                                MessageBoxIcon::Information)}));
    }
}

TEST_P(DownloadPipelineOnCard, VersionedEntriesAreJudgedByVerDat)
{
    Publish({{"sys/fw.bin", "fw-2"}}, "sys\\fw.bin\t1\t2.0\n");
    ASSERT_TRUE(m_card.Write("sys/fw.bin", "fw-2"));

    // No ver.dat: the versioned file is fetched although it is byte-exact.
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));

    // An old record under the base name with the same version holds it; an
    // earlier record under the full name with another version wins.
    const QByteArray byBaseName = VerDatRecord(ListRecord("fw.bin", "fw-2", true, "2.0"), "fw-2");
    ASSERT_TRUE(m_card.Write("ver.dat", byBaseName));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));

    const QByteArray olderByFullName = VerDatRecord(ListRecord("sys\\fw.bin", "fw-2", true, "1.0"), "fw-2");
    ASSERT_TRUE(m_card.Write("ver.dat", olderByFullName + byBaseName));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));

    // A ver.dat with a torn last record is read up to its last whole one.
    ASSERT_TRUE(m_card.Write("ver.dat", byBaseName + QByteArray(100, 'z')));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
}

// A card that gives back other bytes than it was given: the file is not put
// in place, the pass stops, and a later pass on a sound card records the
// digest of what it reads back. The fault lies in a file read back whole once
// complete, in a stretch read back while the rest arrives, in the last
// stretch, or past the end of what was written.
struct CardFaultCase {
    const char* name;
    qint64 size;
    qint64 faultAt; // a byte changed there, or added when it is the size
};

// Adds only the parameter, so every case runs with a server and a card of its own.
class DownloadPipelineCardFault : public DownloadPipeline, public ::testing::WithParamInterface<CardFaultCase> {};

// Offsets count from 0: a file of 20 MiB + 17 bytes has its last byte at 20 MiB + 16, and a fault
// at 20 MiB + 17 adds a byte behind it.
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadPipelineCardFault,
    ::testing::Values(CardFaultCase{"SmallFile", 3 * 1024 * 1024 + 17, 1024 * 1024 + 3},
                      CardFaultCase{"StretchWhileReceiving", 20 * 1024 * 1024 + 17, 9 * 1024 * 1024 + 3},
                      CardFaultCase{"LastByte", 20 * 1024 * 1024 + 17, 20 * 1024 * 1024 + 16},
                      CardFaultCase{"BytesBeyondTheFile", 20 * 1024 * 1024 + 17, 20 * 1024 * 1024 + 17}),
    [](const ::testing::TestParamInfo<CardFaultCase>& info) { return std::string(info.param.name); });

TEST_P(DownloadPipelineCardFault, IsCaughtAndNothingIsCommitted)
{
    const CardFaultCase c = GetParam();
    QByteArray big(c.size, 'b');
    big[c.size / 2] = 'X';
    Publish({{"a.bin", "alpha"}, {"sys/big.db", big}});
    ASSERT_TRUE(m_card.Write("sys/big.db", "old contents"));
    QString faulted;
    SetCardSyncedHookForTesting(ChangedByteOnCard(c.faultAt, &faulted));
    const QByteArray answer = Run();
    // The next pass needs a card without the fault. The hook was also given the address of the
    // local variable faulted, so it must not outlive this test.
    SetCardSyncedHookForTesting({});

    // Shows that the fault did strike. With an empty path the last check on faulted would pass
    // without proving anything.
    ASSERT_FALSE(faulted.isEmpty());
    EXPECT_EQ(Boxes(), (std::vector{Box("The SD card did not keep the data written to sys\\big.db. The card may be failing."),
                                    Box("Update failed", MessageBoxIcon::Warning)}));
    // Files completed before the fault stay in their new form. What is held back is the faulted
    // file and the two records, ver.dat and pass.ini, which an aborted pass does not write.
    EXPECT_EQ(m_card.Read("a.bin"), "alpha");
    EXPECT_EQ(m_card.Read("sys/big.db"), "old contents");
    EXPECT_FALSE(QFile::exists(m_card.Path("ver.dat")));
    EXPECT_FALSE(QFile::exists(m_card.Path("pass.ini")));
    EXPECT_EQ(QDir(m_card.Root()).entryList(QDir::Files), QStringList{"a.bin"});
    EXPECT_FALSE(QFile::exists(faulted));

    Run();
    EXPECT_EQ(m_card.Read("sys/big.db"), big);
    // The list of the first pass serves for the second as well, because nothing was published in
    // between.
    const char* records = answer.constData() + kFileListHeaderSize;
    EXPECT_EQ(m_card.Read("ver.dat"), VerDatRecord(QByteArray(records, kFileEntrySize), "alpha")
                                          + VerDatRecord(QByteArray(records + kFileEntrySize, kFileEntrySize), big));
}

TEST_P(DownloadPipelineOnCard, ChangedByteForcesDownload)
{
    Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}});
    ASSERT_TRUE(m_card.Write("a.bin", "alpha"));
    ASSERT_TRUE(m_card.Write("b.bin", "brave"));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=1", "f=-1"}));
    EXPECT_EQ(m_card.Read("b.bin"), "bravo");
}

TEST_F(DownloadPipeline, EachAbortKeepsTheCardAsItWas)
{
    struct AbortCase {
        const char* label;
        std::function<void(DownloadPipeline&)> arrange;     // before the check
        std::function<void(DownloadPipeline&)> afterCheck;  // between check and pass
        const char* message;
    };
    // The number in the message tells the causes apart: 1 for a failed transfer, 2 for an answer
    // too short to hold a file, 3 for a missing marker, and 1002 for a path that is refused or
    // blocked by a file.
    const AbortCase cases[] = {
        {"empty file: answer is the marker alone",
         [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}, {"b.bin", ""}, {"c.bin", "c"}}); },
         {}, "Download cannot be completed (2)"},
        {"answer without the marker",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}, {"c.bin", "c"}});
             // With a.bin already held, the pass begins with f=1, the entry that the republished
             // list no longer has.
             ASSERT_TRUE(t.m_card.Write("a.bin", "alpha"));
         },
         // Republishing drops the files of the earlier list: the server answers without the marker.
         [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}}); }, "Download cannot be completed (3)"},
        {"folder blocked by a file",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b/b.bin", "bravo"}, {"c.bin", "c"}});
             // The folder is only needed once the file has arrived, so f=1 is still among the
             // expected requests.
             ASSERT_TRUE(t.m_card.Write("b", "a file where a folder belongs"));
         },
         {}, "Cannot create file (1002)"},
        {"file cannot be created",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}, {"c.bin", "c"}});
             // A folder with something in it stands under the file's own name, so the received
             // file cannot take its place.
             ASSERT_TRUE(QDir().mkpath(t.m_card.Path("b.bin/inside")));
         },
         {}, "Cannot create file (2)"},
        {"transfer fails", [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}}); },
         [](DownloadPipeline&) {}, "Download cannot be completed (1)"},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases share one card, so each starts from an empty one with marked ver.dat and
        // pass.ini files, which show any write by an aborted pass.
        m_card.Clear();
        ASSERT_TRUE(m_card.Write("ver.dat", QByteArray(kFileEntrySize, 'v')));
        ASSERT_TRUE(m_card.Write("pass.ini", "serial=OLD\r\npass=old\r\n"));
        c.arrange(*this);
        const bool transferFails = std::string(c.label) == "transfer fails";
        Run(1, [&] {
            if (c.afterCheck)
                c.afterCheck(*this);
            if (transferFails) {
                // Set after the check, so the list still comes from the real server and only the
                // file transfer finds nobody listening. Holding a.bin makes b.bin the first file
                // to be fetched and lets the check on a.bin below apply to this case too.
                SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));
                ASSERT_TRUE(m_card.Write("a.bin", "alpha"));
            }
        });
        SetServerBaseUrl(m_server.BaseUrl());

        EXPECT_EQ(Boxes(), (std::vector{Box(c.message), Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("a.bin"), "alpha");
        // When the transfer fails, the requests never reach the reference server, so there are
        // none to compare.
        if (!transferFails) {
            const bool firstHeld = std::string(c.label) == "answer without the marker";
            const QList<QByteArray> expected = firstHeld ? QList<QByteArray>{"f=1", "f=-1"} : QList<QByteArray>{"f=0", "f=1", "f=-1"};
            EXPECT_EQ(FileRequests(), expected);
        }
        // The third entry is never reached, since the pass stops at the first failure.
        EXPECT_FALSE(m_card.Exists("c.bin"));
        EXPECT_EQ(m_card.Read("ver.dat"), QByteArray(kFileEntrySize, 'v'));
        EXPECT_EQ(m_card.Read("pass.ini"), "serial=OLD\r\npass=old\r\n");
    }
}

// A cut transfer leaves the old file, no temporary file by the time the
// owner is told, and no folder that the pass made.
TEST_P(DownloadPipelineOnCard, BrokenConnectionLeavesTheOldFile)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Truncated, "BF" + QByteArray(5000, 'n'));
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));
    ASSERT_TRUE(m_card.Write("a.bin", "old contents"));
    for (const QByteArray& name : {QByteArray("a.bin"), QByteArray("new\\deep\\a.bin")}) {
        SCOPED_TRACE(name.constData());
        const auto window = std::make_shared<CardWatchingWindow>();
        RunList({ListRecord(name, QByteArray(6000, 'n'))}, window);

        EXPECT_EQ(m_card.Read("a.bin"), "old contents");
        EXPECT_EQ(QDir(m_card.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.bin"});
        EXPECT_EQ(window->Temporaries(), QStringList());
        EXPECT_EQ(Boxes(), (std::vector{Box("Download cannot be completed (1)"), Box("Update failed", MessageBoxIcon::Warning)}));
    }
    ASSERT_EQ(peer.RequestHeads().size(), 4);
    EXPECT_TRUE(peer.RequestHeads().at(1).startsWith("POST /script/get.php"));
}

TEST_F(DownloadPipeline, HostileNamesWriteNothingOutsideTheCard)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));
    QTemporaryDir outside;
    // A link on the card that leads out of it: names through it look harmless as text and have to
    // be judged by where they end up.
    ASSERT_TRUE(QFile::link(outside.path(), m_card.Path("link")));
    // The way from the card to the other folder in the list's notation: for /tmp/card and
    // /tmp/other it is ..\other.
    const QByteArray escape = QDir(m_card.Root()).relativeFilePath(outside.path()).replace('/', '\\').toUtf8();

    for (const QByteArray& name : {QByteArray("..\\escaped.bin"), escape + "\\escaped.bin", QByteArray("\\escaped.bin"),
                                   QByteArray("C:\\escaped.bin"), QByteArray("a\\.\\escaped.bin"),
                                   QByteArray("a\\\\escaped.bin"), QByteArray("a/../../escaped.bin"),
                                   QByteArray("link\\escaped.bin"), QByteArray("link\\made\\escaped.bin")}) {
        SCOPED_TRACE(name.constData());
        // The ordinary entry comes first and shows that the pass was working until it met the
        // refused name. From the second round on it is already held.
        RunList({ListRecord("ok.bin", "payload"), ListRecord(name, "payload")});
        EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1002)"), Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("ok.bin"), "payload");
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        EXPECT_FALSE(QFile::exists(QDir(m_card.Root()).filePath("../escaped.bin")));
    }
}

// Leftovers of every kind under a temporary name are removed without being
// followed, and none stands in the way of the update.
TEST_F(DownloadPipeline, LeftoversOfACrashAreRemoved)
{
    Publish({{"a.bin", "alpha"}});
    ASSERT_TRUE(m_card.Write("a.bin", "older"));
    QTemporaryDir outside;
    const QString outsideFile = QDir(outside.path()).filePath("kept");
    {
        QFile kept(outsideFile);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("outside");
    }
    // One leftover of each kind: a folder with contents, a link to a file, a plain file and a link
    // to a folder. Writing through the first link would change the file outside, and deleting
    // through the second would empty the folder there.
    ASSERT_TRUE(m_card.Write("a.bin.qtrtmp/inside/half", "half"));
    ASSERT_TRUE(QFile::link(outsideFile, m_card.Path("ver.dat.qtrtmp")));
    ASSERT_TRUE(m_card.Write("pass.ini.qtrtmp", "half"));
    ASSERT_TRUE(QFile::link(outside.path(), m_card.Path("receiving.qtrtmp")));

    Run();

    EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
    EXPECT_EQ(m_card.Read("a.bin"), "alpha");
    // The listing is sorted by name and takes in folders, so this also shows that no leftover
    // remains.
    EXPECT_EQ(QDir(m_card.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"a.bin", "pass.ini", "ver.dat"}));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"kept"});
    QFile kept(outsideFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "outside");
}


// A card of 64 KiB in 4 KiB blocks that holds a.bin of 40 KiB, so 24 KiB
// are left: a tmpfs of that size, or an image filled until as much is left.
std::unique_ptr<CardFolder> NearlyFullCard(CardFormat format)
{
    std::unique_ptr<CardFolder> card;
    if (format == CardFormat::Folder) {
        auto tmpfs = std::make_unique<MountedCard>(kSmallCardBytes);
        if (!tmpfs->IsMounted() || !tmpfs->Write("a.bin", kOld40KiB))
            return nullptr;
        card = std::move(tmpfs);
    } else {
        auto image = std::make_unique<TempCard>(format, CardMount::SmallestBytes(format));
        if (!image->IsReady() || !image->Write("a.bin", kOld40KiB) || !image->Mount().LeaveFree(kSmallCardBytes - kOld40KiB.size()))
            return nullptr;
        card = std::move(image);
    }
    return card;
}

// FAT32 through fusefat reports no size: what fits is known only by writing.
bool TellsItsRoom(CardFormat format)
{
    return format != CardFormat::Fat32;
}

// The first box of a pass that found the card too small while writing; the
// amount missing is not known then.
bool SaysTheCardIsFull(const std::vector<ShownMessageBox>& boxes)
{
    return !boxes.empty() && boxes.front().text.startsWith("Not enough space on the SD card");
}

// The card has room for the result but not for a second copy of the file:
// the old copy goes once the answer has proved to be a file. A card that does
// not tell its room keeps the old copy and says that it is full.
TEST_P(DownloadPipelineOnCard, NearlyFullCardIsUpdatedInPlace)
{
    const QByteArray fresh(40 * 1024, 'n');
    Publish({{"a.bin", fresh}});
    const std::unique_ptr<CardFolder> card = NearlyFullCard(GetParam());
    ASSERT_TRUE(card);

    Run();

    if (TellsItsRoom(GetParam())) {
        EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
        EXPECT_EQ(card->Read("a.bin"), fresh);
        EXPECT_EQ(card->Read("pass.ini"), kPassIni);
        EXPECT_EQ(card->Read("ver.dat").size(), kFileEntrySize);
        EXPECT_EQ(QDir(card->Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"a.bin", "pass.ini", "ver.dat"}));
    } else {
        EXPECT_TRUE(SaysTheCardIsFull(Boxes())) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(Boxes().back(), Box("Update failed", MessageBoxIcon::Warning));
        EXPECT_EQ(card->Read("a.bin"), kOld40KiB);
        EXPECT_EQ(QDir(card->Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.bin"});
    }
}

// Without room for the result nothing is requested and nothing written; a
// card that does not tell its room finds out while writing, and keeps the
// old file.
TEST_P(DownloadPipelineOnCard, CardTooSmallForTheResultIsUntouched)
{
    Publish({{"a.bin", QByteArray(60 * 1024, 'n')}});
    const std::unique_ptr<CardFolder> card = NearlyFullCard(GetParam());
    ASSERT_TRUE(card);

    Run();

    if (TellsItsRoom(GetParam())) {
        EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
        // 6 blocks free and 10 of the old file, which may go first: 15 for the
        // new file leave 1, for pass.ini; ver.dat lacks 4 KiB, shown rounded up.
        EXPECT_EQ(Boxes(), (std::vector{Box("Not enough space on the SD card: 0.1 MB more is needed."),
                                        Box("Update failed", MessageBoxIcon::Warning)}));
    } else {
        EXPECT_TRUE(SaysTheCardIsFull(Boxes())) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(Boxes().back(), Box("Update failed", MessageBoxIcon::Warning));
    }
    EXPECT_EQ(card->Read("a.bin"), kOld40KiB);
    EXPECT_EQ(QDir(card->Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.bin"});
}

// On a nearly full card a transfer that breaks leaves the file missing,
// never half-written under its name; the next run fetches it. Where the
// card does not tell its room, the old file was never removed.
TEST_P(DownloadPipelineOnCard, BrokenTransferOnANearlyFullCardLeavesTheFileMissing)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Truncated, "BF" + QByteArray(5000, 'n'));
    SetServerBaseUrl(peer.BaseUrl());
    const std::unique_ptr<CardFolder> card = NearlyFullCard(GetParam());
    ASSERT_TRUE(card);
    RunList({ListRecord("a.bin", QByteArray(40 * 1024, 'n'))});

    EXPECT_EQ(Boxes(), (std::vector{Box("Download cannot be completed (1)"), Box("Update failed", MessageBoxIcon::Warning)}));
    if (TellsItsRoom(GetParam())) {
        EXPECT_TRUE(QDir(card->Root()).isEmpty());
    } else {
        EXPECT_EQ(QDir(card->Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.bin"});
        EXPECT_EQ(card->Read("a.bin"), kOld40KiB);
    }
}

// A folder that cannot be made after another one was: the aborted pass
// leaves neither, nor the received file.
TEST_F(DownloadPipeline, AbortedPassLeavesNoFolderItMade)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(peer.BaseUrl());
    // Room for three names: the card's root, the received file, one folder.
    MountedCard card(kSmallCardBytes, 3);
    ASSERT_TRUE(card.IsMounted());

    // The received file and the folder new use up the names that remain, so making blocked fails.
    // That gives 1001, where a refused path gives 1002.
    RunList({ListRecord("new\\blocked\\x.bin", "payload")});

    EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1001)"), Box("Update failed", MessageBoxIcon::Warning)}));
    EXPECT_TRUE(QDir(card.Root()).isEmpty());
}

// Names that the file list may never write, refused like names that leave
// the card, whatever their case and whichever link leads to them (links only
// on a plain folder: FAT and exFAT have none).
TEST_P(DownloadPipelineOnCard, ReservedNamesAreRefused)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(peer.BaseUrl());
    ASSERT_TRUE(m_card.Write("qtr5800.exe", "the running updater"));
    QList<QByteArray> names{"qtr5800.exe", "NEW_QTR5800.EXE", "Old_Qtr5800.exe", "ver.dat", "PASS.INI", "x.qtrtmp",
                            "sys\\x.QTRTMP", "maps\\x.qtrtmp\\y.bin", "receiving.qtrtmp", "logs\\device.log",
                            "Logs\\sub\\x.log", "old_qtr5800.exe\\dm\\x.bin", "Pass.ini\\x.bin",
                            // as FAT and exFAT resolve names: trailing dots and spaces, short
                            // aliases, device names and the characters they refuse
                            "pass.ini. .", "old_qt~2.exe", "NE1F3A~1.EXE", "RECEIV~1.QTR", "qtr5800.lock", "CON",
                            "Resume.qtrpart", "RESUME.QTRREC.", "RESUME~1.QTR",
                            "sub\\aux.txt", "lpt9.bin", "a<b.bin", "sub\\a?.bin", "a\x01.bin", "...\\x.bin"};
    if (GetParam() == CardFormat::Folder) {
        ASSERT_TRUE(QFile::link(m_card.Root(), m_card.Path("root")));
        ASSERT_TRUE(QFile::link(m_card.Path("qtr5800.exe"), m_card.Path("alias.bin")));
        names << "root\\qtr5800.exe" << "alias.bin";
    }

    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.constData());
        RunList({ListRecord("ok.bin", "payload"), ListRecord(name, "payload")});

        EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1002)"), Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("qtr5800.exe"), "the running updater");
        EXPECT_FALSE(m_card.Exists("new_qtr5800.exe") || m_card.Exists("ver.dat") || m_card.Exists("pass.ini"));
        EXPECT_EQ(QDir(m_card.Root()).entryList({"*.qtrtmp"}, QDir::AllEntries | QDir::Hidden), QStringList());
        EXPECT_FALSE(m_card.Exists("sys") || m_card.Exists("old_qtr5800.exe") || m_card.Exists("Pass.ini"));
    }
}

// Space is judged in the order of the pass: a file that grows before
// another shrinks must fit at its own moment, not only in the end.
TEST_F(DownloadPipeline, GrowingEntryBeforeAShrinkingOneIsCheckedAtItsPeak)
{
    Publish({{"b.bin", QByteArray(32 * 1024, 'b')}, {"c.bin", QByteArray(4 * 1024, 'c')}});
    MountedCard card(kSmallCardBytes);
    ASSERT_TRUE(card.IsMounted());
    ASSERT_TRUE(card.Write("b.bin", QByteArray(4 * 1024, 'o')));
    ASSERT_TRUE(card.Write("c.bin", QByteArray(36 * 1024, 'o')));

    Run();

    // 6 blocks free and 1 of the old b.bin that may go first: 8 for the new b.bin lack one.
    EXPECT_EQ(FileRequests(), QList<QByteArray>{"f=-1"});
    EXPECT_EQ(Boxes(), (std::vector{Box("Not enough space on the SD card: 0.1 MB more is needed."),
                                    Box("Update failed", MessageBoxIcon::Warning)}));
    EXPECT_EQ(card.Read("b.bin"), QByteArray(4 * 1024, 'o'));
    EXPECT_EQ(card.Read("c.bin"), QByteArray(36 * 1024, 'o'));
}

// Whatever its framing, a received file takes its place only when its size
// and digest are those of its list entry; the old file stays otherwise.
TEST_F(DownloadPipeline, ReceivedFileMustMatchItsListEntry)
{
    const QByteArray listed(6000, 'n');
    struct Case {
        const char* name;
        LoopbackPeer::Answer answer;
        const char* box;
    };
    const char* const mismatch = "The file a.bin from the server does not match the server's list.";
    const Case cases[] = {
        {"HTTP/1.0 without length, closed early", {200, "BF" + listed.left(3000), false, true},
         "Download cannot be completed (1)"},
        {"right size, wrong bytes", {200, "BF" + QByteArray(6000, 'x')}, nullptr},
        {"more bytes than listed", {200, "BF" + listed + "n"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer([&](const QByteArray&) { return c.answer; });
        SetServerBaseUrl(peer.BaseUrl());
        ASSERT_TRUE(m_card.Write("a.bin", "old contents"));
        const auto window = std::make_shared<CardWatchingWindow>();
        RunList({ListRecord("a.bin", listed)}, window);

        EXPECT_EQ(Boxes(), (std::vector{Box(c.box ? c.box : mismatch),
                                        Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("a.bin"), "old contents");
        EXPECT_EQ(QDir(m_card.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.bin"});
    }
}

// A versioned entry that gives no digest is held to its size alone.
TEST_F(DownloadPipeline, VersionedEntryWithoutDigestIsCheckedForItsSize)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(peer.BaseUrl());
    QByteArray record = ListRecord("a.bin", "payload", true);
    record.replace(268, kFileDigestSize, QByteArray(kFileDigestSize, '\0'));
    RunList({record});
    EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
    EXPECT_EQ(m_card.Read("a.bin"), "payload");
}

// The card's own files keep their modes; a password that serves the run
// only never reaches the card.
TEST_F(DownloadPipeline, CardFilesKeepModesAndRunOnlyPasswordsStayOff)
{
    Publish({{"a.bin", "alpha"}});
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=QTR000001\r\npass=older\r\n"));
    ASSERT_TRUE(QFile::setPermissions(m_card.Path("pass.ini"), QFile::ReadOwner | QFile::WriteOwner));
    Run();
    EXPECT_EQ(m_card.Read("pass.ini"), kPassIni);
    // Owner, group and others: read and write for the owner alone, as before.
    constexpr int kModeBits = 0x7077;
    EXPECT_EQ(QFileInfo(m_card.Path("pass.ini")).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);

    Publish({{"a.bin", "beta"}});
    m_passwordForRunOnly = true;
    Run();
    EXPECT_EQ(m_card.Read("a.bin"), "beta");
    EXPECT_EQ(m_card.Read("pass.ini"), kPassIni);
    ASSERT_TRUE(QFile::remove(m_card.Path("pass.ini")));
    Publish({{"a.bin", "gamma"}});
    Run();
    EXPECT_EQ(m_card.Read("a.bin"), "gamma");
    EXPECT_FALSE(m_card.Exists("pass.ini"));
}

// Names that a FAT card resolves to the card's own files (a trailing dot or
// space dropped, a short name) are refused on every card, and the card's
// own files stay byte for byte as they were.
TEST_P(DownloadPipelineOnCard, FatAliasesOfTheCardsOwnFilesAreRefused)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(peer.BaseUrl());
    const QMap<QString, QByteArray> own{{"qtr5800.exe", "the running updater"},
                                       {"new_qtr5800.exe", "the verified new updater"},
                                       {"pass.ini", kPassIni},
                                       {"ver.dat", QByteArray(kFileEntrySize, 'v')}};
    for (auto it = own.begin(); it != own.end(); ++it)
        ASSERT_TRUE(m_card.Write(it.key(), it.value()));

    for (const QByteArray& name : {QByteArray("qtr5800.exe."), QByteArray("QTR5800.EXE "), QByteArray("NEW_QT~1.EXE"),
                                   QByteArray("pass.ini."), QByteArray("ver.dat "), QByteArray("logs.\\device.log")}) {
        SCOPED_TRACE(name.constData());
        RunList({ListRecord("ok.bin", "payload"), ListRecord(name, "payload")});

        EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1002)"), Box("Update failed", MessageBoxIcon::Warning)}));
        QMap<QString, QByteArray> files = m_card.Files();
        files.remove("ok.bin");
        EXPECT_EQ(files, own);
    }
}

// Two entries that a FAT card takes for one file are refused as a pair
// before anything is requested.
TEST_P(DownloadPipelineOnCard, EntriesThatFatTakesForOneFileAreRefused)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(peer.BaseUrl());

    RunList({ListRecord("Maps\\a.bin", "payload"), ListRecord("maps\\A.BIN", "payload")});

    EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1002)"), Box("Update failed", MessageBoxIcon::Warning)}));
    EXPECT_TRUE(QDir(m_card.Root()).isEmpty());
    for (const QByteArray& request : peer.Requests())
        EXPECT_FALSE(request.endsWith("f=0") || request.endsWith("f=1")) << request.constData();
}

// The updater's name and ver.dat are reserved only in the card's root. Temporary names are
// different: the test above has sys\x.QTRTMP refused in a subfolder too.
TEST_F(DownloadPipeline, ReservedNamesInASubfolderAreOrdinaryFiles)
{
    Publish({{"sys/qtr5800.exe", "device program"}, {"sys/ver.dat", "device data"}});
    Run();
    EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
    EXPECT_EQ(m_card.Read("sys/qtr5800.exe"), "device program");
    EXPECT_EQ(m_card.Read("sys/ver.dat"), "device data");
}

struct ShortAnswerCase {
    const char* name;
    QByteArray answer;
    const char* message;
    bool handedOver; // whether the entry's status line reached the window
};

// GoogleTest finds this by its name and argument type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ShortAnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class DownloadPipelineShortAnswer : public DownloadPipeline, public ::testing::WithParamInterface<ShortAnswerCase> {};

// XY has neither the length nor the marker and gets code 2, so the length decides first. XYZ is
// one byte longer, passes that test and fails on the marker with code 3.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadPipelineShortAnswer,
    ::testing::Values(ShortAnswerCase{"TwoBytesWithoutMarker", "XY", "Download cannot be completed (2)", false},
                      ShortAnswerCase{"OneByte", "B", "Download cannot be completed (2)", false},
                      ShortAnswerCase{"MarkerAlone", "BF", "Download cannot be completed (2)", false},
                      ShortAnswerCase{"ThreeBytesWithoutMarker", "XYZ", "Download cannot be completed (3)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The length test comes before the marker test, and before the hand-over.
TEST_P(DownloadPipelineShortAnswer, IsJudgedByItsLengthFirst)
{
    const ShortAnswerCase& c = GetParam();
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, c.answer);
    SetServerBaseUrl(peer.BaseUrl());
    RunList({ListRecord("a.bin", "alpha")});

    EXPECT_EQ(Boxes(), (std::vector{Box(c.message), Box("Update failed", MessageBoxIcon::Warning)}));
    const std::vector<ProgressSnapshot> copies = m_window->StatusCopies();
    // The window gets a series of snapshots, so the line counts as handed over if any one of them
    // has it.
    const bool handedOver = std::any_of(copies.begin(), copies.end(), [](const ProgressSnapshot& copy) {
        return copy.text.contains("Downloading file: a.bin");
    });
    EXPECT_EQ(handedOver, c.handedOver);
    // Holds for both codes: a rejected answer leaves no file, no temporary file and no ver.dat or
    // pass.ini.
    EXPECT_TRUE(QDir(m_card.Root()).isEmpty());
}
