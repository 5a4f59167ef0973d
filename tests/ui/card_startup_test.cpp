#include "app/card_option.h"
#include "app/card_startup.h"
#include "app/command_line.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct CardOptionCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> card;
    QStringList rest;
    bool batch;
};

void PrintTo(const CardOptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class CardOptionArguments : public ::testing::TestWithParam<CardOptionCase> {};

} // namespace

TEST_P(CardOptionArguments, AreTakenBeforeTheSwitches)
{
    const CardOptionCase& c = GetParam();
    QStringList arguments = c.arguments;

    const std::optional<QString> card = TakeCardOption(arguments);

    EXPECT_EQ(card, c.card);
    EXPECT_EQ(arguments, c.rest);
    CommandLine commandLine;
    commandLine.ParseCommandLine(arguments);
    EXPECT_EQ(commandLine.Options().batch, c.batch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardOptionArguments,
    ::testing::Values(CardOptionCase{"None", {"/b"}, std::nullopt, {"/b"}, true},
                      CardOptionCase{"CardNamedB", {"--card", "b"}, "b", {}, false},
                      CardOptionCase{"CardThenSwitch", {"--card", "/media/sd", "/b"}, "/media/sd", {"/b"}, true},
                      CardOptionCase{"SwitchThenCard", {"-b", "--card", "sd"}, "sd", {"-b"}, true},
                      CardOptionCase{"LastOneHolds", {"--card", "a", "--card", "b"}, "b", {}, false},
                      CardOptionCase{"NoValue", {"/e", "--card"}, QString(), {"/e"}, false}),
    [](const ::testing::TestParamInfo<CardOptionCase>& info) { return std::string(info.param.name); });

namespace {

// An installed program's start-up with two volumes, one of which holds
// pass.ini; the folder chooser is answered by the test.
class EnteringTheCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"usr/bin", "media/owner/SD", "media/owner/USB", "elsewhere"})
            ASSERT_TRUE(QDir().mkpath(Path(folder)));
        QFile credentials(Path("media/owner/SD/pass.ini"));
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(Path("elsewhere")));
    }

    void TearDown() override { QDir::setCurrent(m_previous); }

    QString Path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    CardLocationFacts Installed(std::optional<QString> cardOption = std::nullopt) const
    {
        return {cardOption, Path("usr/bin"), Path("usr/bin"), {Path("media/owner/SD"), Path("media/owner/USB")}};
    }

    // Answers the folder chooser when it shows: chooses `folder`, or cancels
    // when it is empty. Records where the chooser started.
    void AnswerChooser(const QString& folder)
    {
        QTimer::singleShot(10, [this, folder] { AnswerWhenShown(folder); });
    }

    QTemporaryDir m_dir;
    QString m_previous;
    int m_choosers = 0;
    QString m_chooserStart;

private:
    void AnswerWhenShown(const QString& folder)
    {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible()) {
            QTimer::singleShot(10, [this, folder] { AnswerWhenShown(folder); });
            return;
        }
        ++m_choosers;
        m_chooserStart = chooser->directory().absolutePath();
        if (folder.isEmpty()) {
            chooser->reject();
            return;
        }
        chooser->setDirectory(folder);
        // QFileDialog hides accept(); the dialog's own takes the chosen folder.
        static_cast<QDialog*>(chooser)->accept();
    }
};

} // namespace

TEST_F(EnteringTheCard, InstalledProgramAsksStartingAtTheVolumeWithPassIni)
{
    AnswerChooser(Path("media/owner/SD"));

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 1);
    EXPECT_EQ(m_chooserStart, Path("media/owner/SD"));
    EXPECT_TRUE(start.entered);
    EXPECT_TRUE(start.installed);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/SD")).canonicalPath());
}

TEST_F(EnteringTheCard, CancelEndsTheProgramWhereItWas)
{
    AnswerChooser(QString());

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 1);
    EXPECT_FALSE(start.entered);
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("elsewhere")).canonicalPath());
}

TEST_F(EnteringTheCard, NamedCardIsEnteredWithoutAsking)
{
    const CardStart start = EnterCard(Installed(Path("media/owner/USB")));

    EXPECT_EQ(m_choosers, 0);
    EXPECT_TRUE(start.entered);
    EXPECT_TRUE(start.installed);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/USB")).canonicalPath());
}

TEST_F(EnteringTheCard, MissingNamedCardEndsTheProgramWithUsageError)
{
    const CardStart start = EnterCard(Installed(Path("media/owner/gone")));

    EXPECT_FALSE(start.entered);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("elsewhere")).canonicalPath());
}

TEST_F(EnteringTheCard, ProgramOnTheCardWorksOnItsOwnFolder)
{
    const CardStart start = EnterCard({std::nullopt, Path("media/owner/USB"), Path("usr/bin"), {}});

    EXPECT_EQ(m_choosers, 0);
    EXPECT_TRUE(start.entered);
    EXPECT_FALSE(start.installed);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/USB")).canonicalPath());
}
