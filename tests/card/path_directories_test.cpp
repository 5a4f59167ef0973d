/*
 * Checks that CreatePathDirectories creates, below the card's root, the directory that ends before
 * each backslash of a path, and returns 0, or 1 when one cannot be made.
 */
#include "card/path_directories.h"

#include "temp_card.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* label;
    // Separated by backslashes and relative to the card; the other fields use "/".
    QString path;
    QStringList existingDirs;
    QString existingFile;
    int result;
    QStringList dirsAfter;
    QStringList missingAfter;
};

// Together with "d\" this puts the second backslash at character 248, the last one that counts;
// kLongName250 puts it at 253, so that directory is not created although the result is 0.
const QString kLongName245(245, QLatin1Char('x'));
const QString kLongName250(250, QLatin1Char('y'));

} // namespace

TEST(PathDirectories, CreatesTheDirectoriesBeforeEachBackslash)
{
    const PathCase cases[] = {
        {"two levels", "a\\b\\c.bin", {}, {}, 0, {"a", "a/b"}, {"a/b/c.bin"}},
        {"both exist", "a\\b\\c.bin", {"a/b"}, {}, 0, {"a", "a/b"}, {"a/b/c.bin"}},
        {"leading backslash", "\\a\\b.bin", {}, {}, 1, {}, {"a"}},
        {"no backslash", "c.bin", {}, {}, 0, {}, {"c.bin"}},
        {"last walked backslash", "d\\" + kLongName245 + "\\f.bin", {}, {}, 0, {"d", "d/" + kLongName245}, {}},
        {"backslash beyond 248 characters", "d\\" + kLongName250 + "\\f.bin", {}, {}, 0, {"d"},
         {"d/" + kLongName250}},
        {"blocked by a file", "a\\b.bin", {}, "a", 1, {}, {}},
        {"blocked further down", "a\\f\\g.bin", {"a"}, "a/f", 1, {"a"}, {}},
        {"path ending in a backslash", "a\\b\\", {}, {}, 0, {"a", "a/b"}, {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempCard card;
        for (const QString& dir : c.existingDirs) {
            ASSERT_TRUE(QDir().mkpath(card.Path(dir)));
        }
        if (!c.existingFile.isEmpty()) {
            ASSERT_TRUE(card.Write(c.existingFile, "file"));
        }

        EXPECT_EQ(CreatePathDirectories(c.path), c.result);
        for (const QString& dir : c.dirsAfter) {
            EXPECT_TRUE(QFileInfo(card.Path(dir)).isDir()) << dir.toStdString();
        }
        for (const QString& name : c.missingAfter) {
            EXPECT_FALSE(card.Exists(name)) << name.toStdString();
        }
        // For a card that was empty at the start and must stay so, this also catches directories
        // the case does not name.
        if (c.dirsAfter.isEmpty() && c.existingDirs.isEmpty() && c.existingFile.isEmpty()) {
            EXPECT_TRUE(QDir(card.Root()).isEmpty());
        }
    }
}
