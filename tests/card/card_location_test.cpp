/*
 * Checks how LocateCard turns a --card option, the program's folder, the installation's bin folder
 * and the removable volumes into a kind, a folder and an installed flag. Each table case gets a
 * fresh folder tree in a temporary folder, fills a CardLocationFacts from it and compares the
 * three results. An option decides the matter alone; without one, a program started outside the
 * installation takes its own folder as the card, and otherwise the answer is Ask with a suggested
 * folder. The last test covers RemovableVolumesAmong, which filters mount points by user name.
 */
#include "card/card_location.h"
#include "card/removable_volumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Folders that stand for the card, the program's own folder, the
// installation's bin folder and three removable volumes, as a case names
// them; "-" stands for no folder at all.
struct LocationCase {
    // Ends up in the GoogleTest name, so it must be unique in the table and hold no spaces or
    // dashes.
    const char* name;
    // A leading "=" passes the rest on as it stands, without the temporary folder in front: "=" is
    // an option that is present but empty.
    const char* cardOption;      // nullptr: no --card
    const char* programFolder;
    // These get a pass.ini on disk, while LocateCard is told of the folders in volumes only.
    QStringList volumesWithCredentials;
    QStringList volumes;
    CardLocationKind kind;
    const char* folder;          // relative to the temporary folder, "" for none
    bool installed;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside LocationCase.
void PrintTo(const LocationCase& c, std::ostream* out)
{
    *out << c.name;
}

class CardLocationRule : public ::testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"card", "program", "usr/bin", "media/owner/A", "media/owner/B", "media/owner/C"})
            ASSERT_TRUE(QDir().mkpath(Path(folder)));
        // InstalledThroughALink starts from this link and must still count as installed, which a
        // plain comparison of path texts would miss.
        ASSERT_TRUE(QFile::link(Path("usr/bin"), Path("bin")));
        QFile file(Path("card/file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // An empty name stays empty instead of naming the temporary folder, so a case can say "no
    // folder".
    QString Path(const QString& relative) const
    {
        return relative.isEmpty() ? QString() : QDir(m_dir.path()).filePath(relative);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_P(CardLocationRule, FindsTheCardOrAsks)
{
    const LocationCase& c = GetParam();
    for (const QString& volume : c.volumesWithCredentials) {
        // Opening for writing creates an empty pass.ini; its presence is enough for these cases.
        QFile credentials(Path(volume + "/pass.ini"));
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
    }
    CardLocationFacts facts;
    if (c.cardOption)
        facts.cardOption = QString::fromUtf8(c.cardOption).startsWith('=') ? QString::fromUtf8(c.cardOption + 1)
                                                                         : Path(c.cardOption);
    facts.programFolder = Path(c.programFolder);
    facts.installedFolder = Path("usr/bin");
    for (const QString& volume : c.volumes)
        facts.removableVolumes.append(Path(volume));

    const CardLocation location = LocateCard(facts);

    EXPECT_EQ(location.kind, c.kind);
    // A folder that was not found is reported as the option gave it: "nowhere" comes back as its
    // full path, "=" as empty text.
    const QString expectedFolder = c.kind == CardLocationKind::NoSuchFolder && facts.cardOption ? *facts.cardOption
                                                                                               : Path(c.folder);
    EXPECT_EQ(location.folder, expectedFolder);
    EXPECT_EQ(location.installed, c.installed);
}

// The Ask cases fix the suggestion: exactly one volume with pass.ini is suggested itself; with
// none or two of them it is the parent, media/owner; without volumes it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardLocationRule,
    ::testing::Values(
        LocationCase{"OptionNamesTheCard", "card", "program", {}, {}, CardLocationKind::Found, "card", false},
        LocationCase{"OptionWinsOverTheInstallation", "card", "usr/bin", {"media/owner/A"}, {"media/owner/A"},
                     CardLocationKind::Found, "card", true},
        LocationCase{"OptionFolderMissing", "nowhere", "program", {}, {}, CardLocationKind::NoSuchFolder, "", false},
        LocationCase{"OptionNamesAFile", "card/file", "program", {}, {}, CardLocationKind::NoSuchFolder, "", false},
        LocationCase{"OptionWithoutValue", "=", "usr/bin", {}, {}, CardLocationKind::NoSuchFolder, "", true},
        LocationCase{"StartedFromTheCard", nullptr, "card", {"media/owner/A"}, {"media/owner/A"},
                     CardLocationKind::Found, "card", false},
        LocationCase{"InstalledOneVolumeHoldsPassIni", nullptr, "usr/bin", {"media/owner/B"},
                     {"media/owner/A", "media/owner/B", "media/owner/C"}, CardLocationKind::Ask, "media/owner/B",
                     true},
        LocationCase{"InstalledNoVolumeHoldsPassIni", nullptr, "usr/bin", {}, {"media/owner/A", "media/owner/B"},
                     CardLocationKind::Ask, "media/owner", true},
        LocationCase{"InstalledTwoVolumesHoldPassIni", nullptr, "usr/bin", {"media/owner/A", "media/owner/C"},
                     {"media/owner/A", "media/owner/B", "media/owner/C"}, CardLocationKind::Ask, "media/owner",
                     true},
        LocationCase{"InstalledNoVolume", nullptr, "usr/bin", {}, {}, CardLocationKind::Ask, "", true},
        LocationCase{"InstalledThroughALink", nullptr, "bin", {}, {"media/owner/A"}, CardLocationKind::Ask,
                     "media/owner", true},
        LocationCase{"ProgramFolderUnknown", nullptr, "", {}, {"media/owner/A"}, CardLocationKind::Ask,
                     "media/owner", true}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(CardLocationRule, RelativeOptionIsTakenFromTheWorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("cards/sd"));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before dir deletes the folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    const CardLocation location = LocateCard({QStringLiteral("cards/sd"), QStringLiteral("/opt/x/bin"),
                                              QStringLiteral("/usr/bin"), {}});

    QDir::setCurrent(previous);
    EXPECT_EQ(location.kind, CardLocationKind::Found);
    // The folder comes back absolute; canonicalPath resolves links on the way to the temporary
    // folder, which would otherwise make equal folders differ as text.
    EXPECT_EQ(location.folder, QDir(dir.path()).canonicalPath() + "/cards/sd");
}

TEST(RemovableVolumes, KeepsTheMountPointsOfRemovableMedia)
{
    const QStringList mounted = {"/",          "/home",           "/media/owner/SDCARD", "/media/other/USB",
                                 "/media/owner", "/run/media/owner/CARD", "/run/user/0", "/mnt",
                                 "/mnt/sd",    "/mnt/sd/",        "/mntx",               "/boot/efi"};
    // Dropped are another user's volume, the bare /media/owner and /mntx, which merely begins like
    // /mnt. "/mnt/sd" and "/mnt/sd/" give one entry.
    EXPECT_EQ(RemovableVolumesAmong(mounted, "owner"),
              QStringList({"/media/owner/SDCARD", "/run/media/owner/CARD", "/mnt", "/mnt/sd"}));
    // Without a user name nothing below /media or /run/media qualifies.
    EXPECT_EQ(RemovableVolumesAmong(mounted, ""), QStringList({"/mnt", "/mnt/sd"}));
}
