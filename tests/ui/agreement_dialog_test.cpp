/*
 * Drives the real dialog through its buttons, keys and scroll bars and checks its result, texts,
 * layout and focus order. Tests that call exec() first queue an action by timer, because exec()
 * returns only when something inside its own event loop closes the dialog. Tests that only look at
 * the dialog use show() instead. The interface language is shared by all of them, and the base
 * fixture sets it to English before and after each test.
 */
#include "ui/agreement_dialog.h"

#include "ui/control_texts.h"
#include "text/ui_language.h"

#include "window_checks.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>

namespace {

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;

// Runs the action on the agreement dialog once it is the active modal
// window, so that exec() never waits for a person.
void WhenDialogOpens(std::function<void(AgreementDialog*)> action)
{
    // The timer fires inside the event loop that exec() starts. If the dialog isn't up yet, the
    // function queues itself again, so it may be called before exec() and has no time limit of its
    // own.
    QTimer::singleShot(10, [action] {
        if (auto* dialog = qobject_cast<AgreementDialog*>(QApplication::activeModalWidget()))
            action(dialog);
        else
            WhenDialogOpens(action);
    });
}

// Gives null when the control is not a push button. The ids used here are 1 for accept and 2 for
// deny.
QPushButton* Button(QWidget* dialog, int id)
{
    return qobject_cast<QPushButton*>(FindControl(dialog, id));
}

QTextBrowser* Policy(QWidget* dialog)
{
    return qobject_cast<QTextBrowser*>(FindControl(dialog, 1029));
}

class AgreementDialogTest : public ::testing::Test {
protected:
    void SetUp() override { SetUiLanguageIdForTesting(kEnglish); }
    void TearDown() override { SetUiLanguageIdForTesting(kEnglish); }
};

// One way for a user to end the dialog, and the result exec() must then return.
struct WayOut {
    const char* name;
    std::function<void(AgreementDialog*)> press;
    int expected;
};

void PrintTo(const WayOut& row, std::ostream* out)
{
    *out << row.name;
}

// Takes its parameter through WithParamInterface so that it can still derive from the fixture that
// resets the language.
class AgreementDialogWayOut : public AgreementDialogTest, public ::testing::WithParamInterface<WayOut> {
};

} // namespace

TEST_P(AgreementDialogWayOut, EndsWithTheButtonsMeaning)
{
    AgreementDialog dialog;
    // Must come before exec(), which blocks until this action has closed the dialog.
    WhenDialogOpens(GetParam().press);
    EXPECT_EQ(dialog.exec(), GetParam().expected);
}

// Only accept and Enter agree. Escape and the close box count as a refusal, so leaving the dialog
// without a choice never passes for consent.
INSTANTIATE_TEST_SUITE_P(
    Ways, AgreementDialogWayOut,
    ::testing::Values(
        WayOut{"AcceptButton", [](AgreementDialog* d) { QTest::mouseClick(Button(d, 1), Qt::LeftButton); },
               QDialog::Accepted},
        WayOut{"EnterOnTheDefaultButton", [](AgreementDialog* d) { QTest::keyClick(d, Qt::Key_Return); },
               QDialog::Accepted},
        WayOut{"DenyButton", [](AgreementDialog* d) { QTest::mouseClick(Button(d, 2), Qt::LeftButton); },
               QDialog::Rejected},
        WayOut{"Escape", [](AgreementDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
        WayOut{"CloseBox", [](AgreementDialog* d) { d->close(); }, QDialog::Rejected}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return info.param.name; });

namespace {

// What the dialog must show for one language id; the texts are UTF-8.
struct LanguageTexts {
    const char* name;
    quint16 languageId;
    const char* title;
    const char* accept;
    const char* deny;
    const char* policyHeading;
};

void PrintTo(const LanguageTexts& row, std::ostream* out)
{
    *out << row.name;
}

class AgreementDialogLanguage : public AgreementDialogTest, public ::testing::WithParamInterface<LanguageTexts> {
};

} // namespace

TEST_P(AgreementDialogLanguage, ShowsTitleCaptionsAndPolicyOfTheInterfaceLanguage)
{
    // Set before the dialog is built, as its texts are expected in the language in force at that
    // point.
    SetUiLanguageIdForTesting(GetParam().languageId);
    AgreementDialog dialog;
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(Button(&dialog, 1)->text(), QString::fromUtf8(GetParam().accept));
    EXPECT_EQ(Button(&dialog, 2)->text(), QString::fromUtf8(GetParam().deny));
    EXPECT_TRUE(Policy(&dialog)->toPlainText().startsWith(QString::fromUtf8(GetParam().policyHeading)));

    EXPECT_TRUE(Policy(&dialog)->toPlainText().contains(PrivacyContact())) << "the contact for requests";
    // The helper lists the offending controls, so a failure prints which ones are cut off; an
    // empty list means that every text fits. The check for controls without a name below works the
    // same way.
    EXPECT_EQ(ClippedControls(dialog), std::vector<std::string>{});
    EXPECT_LE(dialog.width(), kSmallScreenWidth);
    EXPECT_LE(dialog.height(), kSmallScreenHeight);
    EXPECT_EQ(UnnamedControls(dialog), std::vector<int>{});
}

// Chinese stands for the languages without texts of their own: it must get the English ones.
INSTANTIATE_TEST_SUITE_P(Languages, AgreementDialogLanguage,
                         ::testing::Values(LanguageTexts{"English", kEnglish, "Privacy policy", "Accept", "Deny",
                                                         "Privacy policy for device registration"},
                                           LanguageTexts{"Chinese", 0x0804, "Privacy policy", "Accept", "Deny",
                                                         "Privacy policy for device registration"},
                                           LanguageTexts{"Japanese", kJapanese, "ユーザー登録につきまして",
                                                         "同意する", "同意しない",
                                                         "ユーザー登録における個人情報の取り扱いについて"}),
                         [](const ::testing::TestParamInfo<LanguageTexts>& info) { return info.param.name; });

TEST_F(AgreementDialogTest, PolicyIsReadOnlyAndWrapsAtTheViewsWidth)
{
    AgreementDialog dialog;
    dialog.show();
    QTextBrowser* policy = Policy(&dialog);
    // Stops the test here, since the lines below use the pointer.
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->isReadOnly());
    EXPECT_EQ(policy->lineWrapMode(), QTextEdit::WidgetWidth);
    // A maximum of 0 means there is nothing to scroll sideways. The ranges have meaning only once
    // the dialog is shown and laid out.
    EXPECT_EQ(policy->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(policy->verticalScrollBar()->maximum(), 0) << "the policy is longer than the view";
}

TEST_F(AgreementDialogTest, FocusStartsOnAcceptAndTabsToDenyThenThePolicy)
{
    AgreementDialog dialog;
    std::vector<QWidget*> focused;
    WhenDialogOpens([&focused](AgreementDialog* d) {
        // Key presses and focus count only in the active window, so the action waits for that
        // before it reads the first focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        focused.push_back(d->focusWidget());
        // Three tabs after the starting point give four entries, and the last must be the accept
        // button again, which proves that the ring closes. The loop ends early if nothing has the
        // focus, and the comparison then fails on the shorter list.
        for (int i = 0; i < 3 && d->focusWidget(); ++i) {
            QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
            focused.push_back(d->focusWidget());
        }
        // Lets exec() return; the list it filled is compared afterwards.
        d->reject();
    });
    dialog.exec();
    EXPECT_EQ(focused, (std::vector<QWidget*>{Button(&dialog, 1), Button(&dialog, 2), Policy(&dialog),
                                             Button(&dialog, 1)}));
}

TEST_F(AgreementDialogTest, ContactForRequestsIsALinkThatOpensOnAClick)
{
    AgreementDialog dialog;
    dialog.show();
    QTextBrowser* policy = Policy(&dialog);
    EXPECT_FALSE(PrivacyContact().isEmpty());
    EXPECT_TRUE(policy->toHtml().contains(QStringLiteral("href=\"mailto:") + PrivacyContact()))
        << "an e-mail address opens a new message";
    // With this set, Qt hands a clicked link to the desktop instead of trying to load it in the
    // view.
    EXPECT_TRUE(policy->openExternalLinks());
}

TEST_F(AgreementDialogTest, EachOpeningShowsThePolicyFromItsBeginning)
{
    AgreementDialog dialog;
    // The same dialog object is opened twice, because only the second opening can show whether an
    // earlier position was kept.
    for (int opening = 0; opening < 2; ++opening) {
        // Starts at -1, a value that neither position can have, so 0 can only come from the
        // action.
        int scrolledTo = -1;
        int cursorAt = -1;
        WhenDialogOpens([&scrolledTo, &cursorAt](AgreementDialog* d) {
            QTextBrowser* policy = Policy(d);
            scrolledTo = policy->verticalScrollBar()->value();
            cursorAt = policy->textCursor().position();
            // Leaves both the cursor and the view at the end, the state that the next opening has
            // to undo.
            policy->moveCursor(QTextCursor::End);
            policy->verticalScrollBar()->setValue(policy->verticalScrollBar()->maximum());
            d->reject();
        });
        dialog.exec();
        EXPECT_EQ(scrolledTo, 0) << "opening " << opening;
        EXPECT_EQ(cursorAt, 0) << "opening " << opening;
        // Without a real scroll the 0 found at the second opening would prove nothing.
        EXPECT_GT(Policy(&dialog)->verticalScrollBar()->value(), 0) << "the test scrolled down";
    }
}

// Writes the dialog's picture when QTR5800_SCREENSHOT_DIR names a folder; the
// Japanese one comes from the tests that run under the Japanese locale.
TEST_F(AgreementDialogTest, Screenshots)
{
    // An unset and an empty variable both skip the test.
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    AgreementDialog dialog;
    dialog.show();
    // save() returns false when the picture can't be written, for instance when the folder doesn't
    // exist.
    EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("agree-dialog-en.png"))));
}
