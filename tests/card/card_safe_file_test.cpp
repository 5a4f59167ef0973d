#include "card/card_safe_file.h"

#include "temp_card.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kOldBytes("old contents\r\n");

} // namespace

TEST(CardSafeFile, CommitReplacesTheFileWithTheStreamedBytes)
{
    TempCard card;
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    ASSERT_TRUE(card.Write("data.bin.qtrtmp", "stale bytes from a crash that are longer"));

    CardSafeFile file(card.Path("data.bin"));
    ASSERT_TRUE(file.Open());
    const QByteArray chunk(4096, '\x5A');
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(file.Write(chunk.constData(), chunk.size()));
    ASSERT_TRUE(file.Write(QByteArray("end")));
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
        CardSafeFile file(card.Path("data.bin"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(QByteArray("half of the new")));
        EXPECT_TRUE(card.Exists("data.bin.qtrtmp"));
    }
    EXPECT_EQ(card.Read("data.bin"), kOldBytes);
    EXPECT_FALSE(card.Exists("data.bin.qtrtmp"));
}

TEST(CardSafeFile, TemporaryThatCannotBeCreatedLeavesTheOldFile)
{
    TempCard card;
    ASSERT_TRUE(card.Write("data.bin", kOldBytes));
    ASSERT_TRUE(card.Write("data.bin.qtrtmp/blocker", "x"));

    CardSafeFile file(card.Path("data.bin"));
    EXPECT_FALSE(file.Open());
    EXPECT_FALSE(file.Write(QByteArray("new")));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(card.Read("data.bin"), kOldBytes);
}

TEST(CardSafeFile, FailedRenameRemovesTheTemporary)
{
    TempCard card;
    ASSERT_TRUE(card.Write("data.bin/inside", kOldBytes));

    CardSafeFile file(card.Path("data.bin"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("new")));
    EXPECT_FALSE(file.Commit());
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

    RemoveStaleCardTemporary(card.Path("dir/data.bin"));
    EXPECT_EQ(card.Read("dir/data.bin"), kOldBytes);
}
