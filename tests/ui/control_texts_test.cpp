/*
 * Checks how controls are found by id and how a list of id and text key pairs is applied to a
 * window. The fixture builds the window with placeholder texts; the tests then either call
 * FindControl or run ApplyControlTexts and read the texts back. AllTexts gathers the texts of the
 * whole window, so a change to a control that should be left alone is noticed too. The interface
 * language outlives a test, so the fixture saves it and puts it back.
 */
#include "ui/control_texts.h"
#include "text/ui_language.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// Works for widgets that can be constructed from a text and a parent; the parent then owns the
// control.
template <typename Widget>
Widget* AddControl(QWidget* parent, int controlId, const QString& text)
{
    auto* control = new Widget(text, parent);
    SetControlId(control, controlId);
    return control;
}

// A dialog as a template would build it: two unnamed statics, controls nested
// in a group box, a widget without id, and a dialog of its own as a child.
class ControlTextsTest : public ::testing::Test {
protected:
    ControlTextsTest()
    {
        window.setWindowTitle("Window");
        // Created before the other two labels with id -1, which makes it the one that a lookup of
        // -1 finds.
        firstStatic = AddControl<QLabel>(&window, -1, "Static1");
        okButton = AddControl<QPushButton>(&window, 1, "Button1");
        newsCheck = AddControl<QCheckBox>(&window, 1001, "Check1");
        modeGroup = AddControl<QGroupBox>(&window, 1002, "Group1");
        clientRadio = AddControl<QRadioButton>(modeGroup, 1003, "Radio1");
        nestedStatic = AddControl<QLabel>(modeGroup, -1, "Static2");
        secondStatic = AddControl<QLabel>(&window, -1, "Static3");
        ssidEdit = AddControl<QLineEdit>(&window, 1004, "Edit1");
        // A progress bar has no constructor that takes a text, so it is built by hand, and its
        // window title serves as the text to check.
        progress = new QProgressBar(&window);
        SetControlId(progress, 1005);
        progress->setWindowTitle("Progress1");
        unnamed = new QLabel("NoId", &window);
        ownedDialog = new QDialog(&window);
        ownedDialogButton = AddControl<QPushButton>(ownedDialog, 2000, "OwnedButton");
        SetUiLanguageIdForTesting(0x0409);
    }
    ~ControlTextsTest() override { SetUiLanguageIdForTesting(savedLanguageId); }

    QStringList AllTexts() const
    {
        // The order has to match the expected list in SetsEveryListedControlAndSkipsMissingIds.
        return {window.windowTitle(),  firstStatic->text(), okButton->text(),   newsCheck->text(),
                modeGroup->title(),    clientRadio->text(), nestedStatic->text(), secondStatic->text(),
                ssidEdit->text(),      progress->windowTitle(), unnamed->text(), ownedDialogButton->text()};
    }

    // Initialised before the constructor body changes the language, so it holds the value from
    // before the test.
    const quint16 savedLanguageId = UiLanguageId();
    // Owns the controls below through Qt's parent links, so the plain pointers are never deleted
    // here.
    QDialog window;
    QLabel* firstStatic;
    QPushButton* okButton;
    QCheckBox* newsCheck;
    QGroupBox* modeGroup;
    QRadioButton* clientRadio;
    QLabel* nestedStatic;
    QLabel* secondStatic;
    QLineEdit* ssidEdit;
    QProgressBar* progress;
    QLabel* unnamed;
    QDialog* ownedDialog;
    QPushButton* ownedDialogButton;
};

TEST_F(ControlTextsTest, FindControlReturnsTheFirstControlWithTheId)
{
    EXPECT_EQ(FindControl(&window, -1), firstStatic);
    EXPECT_EQ(FindControl(&window, 1), okButton);
    EXPECT_EQ(FindControl(&window, 1003), clientRadio);
    EXPECT_EQ(FindControl(&window, 1005), progress);
    EXPECT_EQ(FindControl(&window, 4242), nullptr);
    // A widget without an id is not control 0.
    EXPECT_EQ(FindControl(&window, 0), nullptr);
    // Controls of a dialog the window owns belong to that dialog.
    EXPECT_EQ(FindControl(&window, 2000), nullptr);
    EXPECT_EQ(FindControl(ownedDialog, 2000), ownedDialogButton);
}

TEST_F(ControlTextsTest, SetsEveryListedControlAndSkipsMissingIds)
{
    // Id 9999 does not exist and is passed over without ending the list. The entry for -1 reaches
    // the first static, leaving Static2 and Static3 as they were, and 2000 lies in the owned
    // dialog, so its button keeps its text.
    const ControlTextEntry list[] = {
        {1, 0x03},    {9999, 0x02}, {-1, 0x05},   {1001, 0x07}, {1002, 0x16},
        {1003, 0x17}, {1004, 0x1D}, {1005, 0x0A}, {2000, 0x0D}, {0, 0},
    };
    ApplyControlTexts(&window, list);

    EXPECT_EQ(AllTexts(), QStringList({"Window", "Serial number", "Start update", "Receive update news",
                                       "Operation mode", "Client", "Static2", "Static3", "SSID", "WiFi settings",
                                       "NoId", "OwnedButton"}));
}

TEST_F(ControlTextsTest, UsesTheCurrentLanguage)
{
    // Japanese. Key 0x03, which gives "Start update" in English, now has to give the Japanese
    // caption.
    SetUiLanguageIdForTesting(0x0411);
    const ControlTextEntry list[] = {{1, 0x03}, {-1, 0x10}, {0, 0}};
    ApplyControlTexts(&window, list);

    EXPECT_EQ(okButton->text(), QString::fromUtf8("アップデートチェック"));
    EXPECT_EQ(firstStatic->text(), QString::fromUtf8("  〒"));
}

TEST_F(ControlTextsTest, StopsAtTheEntryWithKeyZero)
{
    const QStringList before = AllTexts();
    // The key ends the list, not the id: {1, 0} names an existing control and still stops the
    // work, so the entry for 1001 after it is not applied.
    const ControlTextEntry startsWithEnd[] = {{1, 0}, {1001, 0x07}, {0, 0}};
    const ControlTextEntry endsEarly[] = {{-1, 0}, {1, 0x03}, {0, 0}};
    const ControlTextEntry onlyEnd[] = {{0, 0}};
    ApplyControlTexts(&window, startsWithEnd);
    ApplyControlTexts(&window, endsEarly);
    ApplyControlTexts(&window, onlyEnd);

    EXPECT_EQ(AllTexts(), before);
}

} // namespace
