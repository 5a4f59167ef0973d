/*
 * Covers the start of the program up to the point where its working directory is the card: first
 * taking --card out of the arguments, then EnterCard with its folder chooser and message boxes.
 * EnterCard blocks while a dialog is open, so each test queues its answers beforehand, in the
 * order in which the dialogs will appear, and a timer gives them from inside the dialog's event
 * loop. The tests then look at the result, the recorded dialogs and the working directory.
 */
#include "app/card_option.h"
#include "app/card_startup.h"
#include "app/command_line.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct CardOptionCase {
    const char* name;
    QStringList arguments;
    // No value means that --card wasn't given; an empty string means it was given without a
    // folder.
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
    // A copy, because TakeCardOption removes what it has used and the parameter must stay as it
    // is.
    QStringList arguments = c.arguments;

    const std::optional<QString> card = TakeCardOption(arguments);

    EXPECT_EQ(card, c.card);
    EXPECT_EQ(arguments, c.rest);
    // What is left goes through the real parser, to show that a card's name is never read as a
    // switch.
    CommandLine commandLine;
    commandLine.ParseCommandLine(arguments);
    EXPECT_EQ(commandLine.Options().batch, c.batch);
}

// In CardNamedB the "b" is the folder's name, so batch stays off; in CardThenSwitch the "/b" after
// the folder still turns it on. When --card comes twice both pairs are removed and the later
// folder counts.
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
        // Opening the file for writing is enough to create it. It stays empty, so only its
        // presence can count.
        QFile credentials(Path("media/owner/SD/pass.ini"));
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
        m_previous = QDir::currentPath();
        // The start is a folder apart from both volumes, so a test can tell an entered card from a
        // program that stayed where it was.
        ASSERT_TRUE(QDir::setCurrent(Path("elsewhere")));
    }

    // Leaves the temporary tree before m_dir, destroyed after this, deletes it.
    void TearDown() override { QDir::setCurrent(m_previous); }

    QString Path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    CardLocationFacts Installed(std::optional<QString> cardOption = std::nullopt) const
    {
        // The first two folders are the same, which is what makes the program an installed one;
        // ProgramOnTheCardWorksOnItsOwnFolder passes two different ones.
        return {cardOption, Path("usr/bin"), Path("usr/bin"), {Path("media/owner/SD"), Path("media/owner/USB")}};
    }

    // Answers the folder chooser when it shows: chooses `folder`, or cancels
    // when it is empty. Records where the chooser started.
    void AnswerChooser(const QString& folder) { Queue({Step::Kind::Chooser, folder}); }
    // Clicks the button of that text in the next message box, and records the box's text.
    void AnswerBox(const QString& button) { Queue({Step::Kind::Box, button}); }

    QTemporaryDir m_dir;
    QString m_previous;
    int m_choosers = 0;
    QString m_chooserStart;
    QStringList m_boxTexts;

private:
    // One expected dialog. The answer is a folder for a chooser and a button's text for a message
    // box.
    struct Step {
        enum class Kind { Chooser, Box } kind;
        QString answer;
    };

    void Queue(const Step& step)
    {
        m_steps.push_back(step);
        // Only the first step starts the timer. Later ones are picked up by AnswerWhenShown, so a
        // single chain of timers works through the queue.
        if (m_steps.size() == 1)
            QTimer::singleShot(10, [this] { AnswerWhenShown(); });
    }

    void AnswerWhenShown()
    {
        if (m_steps.empty())
            return;
        // A copy, as the step is still needed after it has left the queue.
        const Step step = m_steps.front();
        QWidget* modal = QApplication::activeModalWidget();
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The kind must match as well: a message box that comes up while a chooser is expected is
        // left alone, and the step goes on waiting.
        const bool shown = modal && modal->isVisible()
                           && (step.kind == Step::Kind::Chooser ? chooser != nullptr : box != nullptr);
        if (!shown) {
            QTimer::singleShot(10, [this] { AnswerWhenShown(); });
            return;
        }
        m_steps.pop_front();
        // Started before the answer is given, because the branches below return as soon as they
        // have answered.
        if (!m_steps.empty())
            QTimer::singleShot(10, [this] { AnswerWhenShown(); });
        if (box) {
            m_boxTexts << box->text();
            for (QAbstractButton* button : box->buttons()) {
                // The text is compared exactly, so a shortcut mark belongs to it, as in "&No".
                if (button->text() == step.answer) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            // The failure is recorded and the box closed all the same, or EnterCard would wait in
            // it for good.
            ADD_FAILURE() << "no button " << step.answer.toStdString();
            box->reject();
            return;
        }
        ++m_choosers;
        // Read before setDirectory below replaces it.
        m_chooserStart = chooser->directory().absolutePath();
        if (step.answer.isEmpty()) {
            chooser->reject();
            return;
        }
        chooser->setDirectory(step.answer);
        // QFileDialog hides accept(); the dialog's own takes the chosen folder.
        static_cast<QDialog*>(chooser)->accept();
    }

    std::deque<Step> m_steps;
};

} // namespace

TEST_F(EnteringTheCard, InstalledProgramAsksStartingAtTheVolumeWithPassIni)
{
    // Queued first, since the next statement doesn't return until the chooser has been answered.
    AnswerChooser(Path("media/owner/SD"));

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 1);
    // Both volumes are offered, but only SD holds pass.ini.
    EXPECT_EQ(m_chooserStart, Path("media/owner/SD"));
    EXPECT_TRUE(start.entered);
    EXPECT_TRUE(start.installed);
    // currentPath() has symbolic links resolved, and the temporary folder may lie behind one, so
    // the expected path is resolved too.
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/SD")).canonicalPath());
}

TEST_F(EnteringTheCard, CancelEndsTheProgramWhereItWas)
{
    AnswerChooser(QString());

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 1);
    EXPECT_FALSE(start.entered);
    // Cancelling is the user's choice and no error, unlike the missing folder below, which ends
    // with 1.
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("elsewhere")).canonicalPath());
}

TEST_F(EnteringTheCard, NamedCardIsEnteredWithoutAsking)
{
    // An empty VER.DAT makes USB count as a card. Without it the folder would be asked about, as
    // the tests further down show.
    QFile verDat(Path("media/owner/USB/VER.DAT"));
    ASSERT_TRUE(verDat.open(QIODevice::WriteOnly));
    const CardStart start = EnterCard(Installed(Path("media/owner/USB")));

    EXPECT_EQ(m_choosers, 0);
    EXPECT_TRUE(start.entered);
    EXPECT_TRUE(start.installed);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/USB")).canonicalPath());
}

TEST_F(EnteringTheCard, MissingNamedCardEndsTheProgramWithUsageError)
{
    // No answer is queued, so this has to end without a dialog.
    const CardStart start = EnterCard(Installed(Path("media/owner/gone")));

    EXPECT_FALSE(start.entered);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("elsewhere")).canonicalPath());
}

TEST_F(EnteringTheCard, ProgramOnTheCardWorksOnItsOwnFolder)
{
    // The program's folder is USB, not the installed one, and no volumes are listed. USB holds no
    // card files here, yet nothing is asked.
    const CardStart start = EnterCard({std::nullopt, Path("media/owner/USB"), Path("usr/bin"), {}});

    EXPECT_EQ(m_choosers, 0);
    EXPECT_TRUE(start.entered);
    EXPECT_FALSE(start.installed);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/USB")).canonicalPath());
}

namespace {

const QString kNotACard = QStringLiteral("This folder is not a QTR5800 SD card. Choose the card's top folder.");

} // namespace

// The owner's home folder holds none of the card's files: the chooser
// refuses it and asks again, then takes the card.
TEST_F(EnteringTheCard, ChooserRefusesAFolderThatIsNoCardAndTakesTheCard)
{
    // The three answers follow the dialogs: a wrong folder, the box that refuses it, then the
    // card.
    AnswerChooser(Path("elsewhere"));
    AnswerBox(QStringLiteral("Choose again"));
    AnswerChooser(Path("media/owner/SD"));

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 2);
    EXPECT_EQ(m_boxTexts, QStringList({kNotACard}));
    EXPECT_TRUE(start.entered);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/SD")).canonicalPath());
}

// "Use this folder" counts only after a second yes; a no asks again.
TEST_F(EnteringTheCard, FolderThatIsNoCardIsUsedAfterASecondConfirmation)
{
    // The first round ends with "No", which leads back to the chooser, and the second with "Yes".
    // Each round shows two boxes, the refusal and the confirmation, which makes the two choosers
    // and four texts expected below.
    AnswerChooser(Path("media/owner/USB"));
    AnswerBox(QStringLiteral("Use this folder"));
    AnswerBox(QStringLiteral("&No"));
    AnswerChooser(Path("media/owner/USB"));
    AnswerBox(QStringLiteral("Use this folder"));
    AnswerBox(QStringLiteral("&Yes"));

    const CardStart start = EnterCard(Installed());

    EXPECT_EQ(m_choosers, 2);
    // Has to hold before the second text is read by its index.
    ASSERT_EQ(m_boxTexts.size(), 4);
    EXPECT_TRUE(m_boxTexts[1].startsWith(QStringLiteral("Use ") + Path("media/owner/USB") + " as a new, empty SD card?"))
        << m_boxTexts[1].toStdString();
    EXPECT_TRUE(start.entered);
    EXPECT_EQ(QDir::currentPath(), QDir(Path("media/owner/USB")).canonicalPath());
}

// A named folder that is no card is asked about too; cancel ends the program.
TEST_F(EnteringTheCard, NamedFolderThatIsNoCardIsAskedAbout)
{
    // No chooser is queued: the folder came from the command line, so the box is the first thing
    // shown.
    AnswerBox(QStringLiteral("Cancel"));

    const CardStart start = EnterCard(Installed(Path("elsewhere")));

    EXPECT_EQ(m_boxTexts, QStringList({kNotACard}));
    EXPECT_FALSE(start.entered);
    // The folder exists and the user backed out, so the code is 0 and not the usage error of a
    // missing one.
    EXPECT_EQ(start.exitCode, 0);
}
