/*
 * Checks that a card file is replaced by way of a temporary, so that the old contents stay
 * readable until Commit and outlast the failures tried here. The tests stream bytes through Open,
 * Write and Commit, then look at the card itself: the target, the temporary's name and whatever a
 * link under that name leads to. A temporary normally goes when its CardSafeFile ends without a
 * Commit; a part kept for resuming stays, and OpenKept takes it up again at a given length.
 */
#include "card/card_safe_file.h"

#include "mounted_card.h"
#include "temp_card.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kOldBytes("old contents\r\n");

} // namespace

TEST(CardSafeFile, CommitReplacesTheFileWithTheStreamedBytes)
{
    TempCard card;
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    // Open has to start from an empty temporary: were these bytes kept, they would turn up in the
    // comparison after Commit.
    ASSERT_TRUE(card.Write("data.bin.qtrtmp", "stale bytes from a crash that are longer"));

    CardSafeFile file(card.Path("data.bin"));
    ASSERT_TRUE(file.Open());
    const QByteArray chunk(4096, '\x5A');
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(file.Write(chunk.constData(), chunk.size()));
    ASSERT_TRUE(file.Write(QByteArray("end")));
    // 8 * 4096 + 3 = 32771 bytes have been handed over by now, yet a reader still finds the old
    // file, since the switch happens in Commit.
    EXPECT_EQ(card.Read("data.bin"), kOldBytes);
    ASSERT_TRUE(file.Commit());

    EXPECT_EQ(card.Read("data.bin"), chunk.repeated(8) + "end");
    EXPECT_FALSE(card.Exists("data.bin.qtrtmp"));
}

TEST(CardSafeFile, CommitCreatesAMissingFile)
{
    TempCard card;
    CardSafeFile file(card.Path("new.bin"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("abc")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(card.Read("new.bin"), "abc");
    EXPECT_FALSE(card.Exists("new.bin.qtrtmp"));
}

TEST(CardSafeFile, AbandonedWriteLeavesTheOldFileAndNoTemporary)
{
    TempCard card;
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    {
        // The inner block ends the object without a Commit, so its destructor has to do the
        // cleaning up.
        CardSafeFile file(card.Path("data.bin"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(QByteArray("half of the new")));
        // Shows that there was a temporary to remove; without this the last check could pass for
        // nothing.
        EXPECT_TRUE(card.Exists("data.bin.qtrtmp"));
    }
    EXPECT_EQ(card.Read("data.bin"), kOldBytes);
    EXPECT_FALSE(card.Exists("data.bin.qtrtmp"));
}

TEST(CardSafeFile, TemporaryThatCannotBeCreatedLeavesTheOldFile)
{
    MountedCard card;
    ASSERT_TRUE(card.IsMounted());
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    ASSERT_TRUE(card.MakeReadOnly());

    CardSafeFile file(card.Path("data.bin"));
    EXPECT_FALSE(file.Open());
    // After a failed Open the later calls must fail as well, so a caller that looks at Commit
    // alone still learns that nothing was replaced.
    EXPECT_FALSE(file.Write(QByteArray("new")));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(card.Read("data.bin"), kOldBytes);
}

TEST(CardSafeFile, FailedRenameRemovesTheTemporary)
{
    TempCard card;
    // This makes data.bin a folder. A file cannot be renamed over a folder, so Open and Write
    // succeed and the failure comes in Commit, at the rename.
    ASSERT_TRUE(card.Write("data.bin/inside", kOldBytes));

    CardSafeFile file(card.Path("data.bin"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("new")));
    EXPECT_FALSE(file.Commit());
    // The object is still alive here, so it is the failed Commit that removed the temporary and
    // not the destructor.
    EXPECT_FALSE(card.Exists("data.bin.qtrtmp"));
    EXPECT_EQ(card.Read("data.bin/inside"), kOldBytes);
}

TEST(CardSafeFile, RemoveStaleCardTemporaryRemovesOnlyTheTemporary)
{
    TempCard card;
    ASSERT_TRUE(card.Write("dir/data.bin", kOldBytes));
    ASSERT_TRUE(card.Write("dir/data.bin.qtrtmp", "stale"));

    RemoveStaleCardTemporary(card.Path("dir/data.bin"));
    EXPECT_FALSE(card.Exists("dir/data.bin.qtrtmp"));
    EXPECT_EQ(card.Read("dir/data.bin"), kOldBytes);

    // A second call finds no temporary, which must be harmless: the target stays as it is.
    RemoveStaleCardTemporary(card.Path("dir/data.bin"));
    EXPECT_EQ(card.Read("dir/data.bin"), kOldBytes);
}

// What a crash or a stranger may have left under the temporary name.
enum class Leftover { File, LinkToFile, LinkToFolder, DanglingLink, EmptyFolder, FolderWithContents };

void PrintTo(Leftover leftover, std::ostream* out)
{
    // Indexed by the enumerator's value, so the names have to stay in the order of Leftover.
    static const char* const names[] = {"File", "LinkToFile", "LinkToFolder", "DanglingLink", "EmptyFolder",
                                        "FolderWithContents"};
    *out << names[static_cast<int>(leftover)];
}

class CardSafeFileLeftover : public ::testing::TestWithParam<Leftover> {};

// A new kind needs an entry here as well as a case in the switch below, or it is not tested.
INSTANTIATE_TEST_SUITE_P(Kinds, CardSafeFileLeftover,
                         ::testing::Values(Leftover::File, Leftover::LinkToFile, Leftover::LinkToFolder,
                                           Leftover::DanglingLink, Leftover::EmptyFolder, Leftover::FolderWithContents));

// The leftover goes without being followed: nothing it leads to changes, and
// the new file is a plain file of its own.
TEST_P(CardSafeFileLeftover, IsRemovedWithoutFollowingIt)
{
    TempCard card;
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath("kept.txt");
    {
        // The block closes the file, so its bytes are written out before the code under test runs.
        QFile kept(outsideFile);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("outside the card");
    }
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    const QString temporary = card.Path("data.bin.qtrtmp");
    switch (GetParam()) {
    case Leftover::File:
        ASSERT_TRUE(card.Write("data.bin.qtrtmp", "half"));
        break;
    case Leftover::LinkToFile:
        ASSERT_TRUE(QFile::link(outsideFile, temporary));
        break;
    case Leftover::LinkToFolder:
        ASSERT_TRUE(QFile::link(outside.path(), temporary));
        break;
    // The link's target does not exist. An Open that followed the link would create "missing"
    // outside the card, which the listing of that folder below would show.
    case Leftover::DanglingLink:
        ASSERT_TRUE(QFile::link(outside.filePath("missing"), temporary));
        break;
    case Leftover::EmptyFolder:
        ASSERT_TRUE(QDir().mkdir(temporary));
        break;
    case Leftover::FolderWithContents:
        ASSERT_TRUE(card.Write("data.bin.qtrtmp/deeper/half", "half"));
        // A link inside the leftover folder: clearing the folder has to remove the link itself and
        // not descend into the folder outside.
        ASSERT_TRUE(QFile::link(outside.path(), card.Path("data.bin.qtrtmp/outside")));
        break;
    }

    CardSafeFile file(card.Path("data.bin"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("new")));
    ASSERT_TRUE(file.Commit());

    EXPECT_EQ(card.Read("data.bin"), "new");
    EXPECT_FALSE(QFileInfo(card.Path("data.bin")).isSymLink());
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too.
    EXPECT_FALSE(QFileInfo(temporary).exists() || QFileInfo(temporary).isSymLink());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"kept.txt"});
    QFile kept(outsideFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "outside the card");
}

// A part kept for resuming: it survives an uncommitted end, goes on cut back
// to the length asked, and is never opened through a link or when too short.
TEST(CardSafeFile, KeptPartGoesOnFromTheLengthAsked)
{
    TempCard card;
    {
        CardSafeFile file(card.Path("data.bin"), card.Path("part"));
        // Without this the end of the block would remove the part, as it does with an abandoned
        // write.
        file.KeepUncommitted();
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(QByteArray("0123456789")));
        ASSERT_TRUE(file.Sync());
    }
    EXPECT_EQ(card.Read("part"), "0123456789");
    {
        CardSafeFile tooLong(card.Path("data.bin"), card.Path("part"));
        // The part holds 10 bytes, so it cannot go on from byte 11 and is refused.
        EXPECT_FALSE(tooLong.OpenKept(11));
    }
    CardSafeFile file(card.Path("data.bin"), card.Path("part"));
    // Cuts the part from 10 bytes to "0123"; "abc" then follows at byte 4, and the old "456789" is
    // gone from the result.
    ASSERT_TRUE(file.OpenKept(4));
    ASSERT_TRUE(file.Write(QByteArray("abc")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(card.Read("data.bin"), "0123abc");
    EXPECT_FALSE(card.Exists("part"));

    ASSERT_TRUE(card.Write("elsewhere", "not a part"));
    ASSERT_TRUE(QFile::link(card.Path("elsewhere"), card.Path("part")));
    CardSafeFile linked(card.Path("data.bin"), card.Path("part"));
    // The file behind the link has 10 bytes, enough for a length of 2, so the refusal is due to
    // the link. Had it been followed, the file would have been cut to "no".
    EXPECT_FALSE(linked.OpenKept(2));
    EXPECT_EQ(card.Read("elsewhere"), "not a part");
}
