/*
 * Drives the registration form by key and mouse and checks its layout, captions, input rules,
 * submission and the message that follows. Controls are found by number: 1 is OK, 2 is Cancel, and
 * the edits and labels have the ids listed below. One fixture resets the language; others build on
 * it, adding a form whose sending would be noticed or a reference server that receives the
 * registration. A modal blocks its caller, so a test arranges the reply to a box or dialog before
 * the action that opens it.
 */
#include "ui/registration_dialog.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "ui/control_texts.h"
#include "ui/registration_form.h"
#include "text/ui_language.h"
#include "update/update_check.h"

#include "gui_probes.h"
#include "loopback_peer.h"
#include "reference_server.h"
#include "window_checks.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>

namespace {

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;
constexpr char kSerial[] = "QTR000003";
constexpr char kPassword[] = "pw0815";
// Differs from 0, the result of a successful submission, so a test can tell that nothing was
// written to the result.
constexpr int kUntouched = 99;

// The edits in tab order, which is also the order of the values in a stored registration. It is
// not numeric: 1013 and 1011 come before 1006.
constexpr int kEditIds[] = {1004, 1005, 1013, 1011, 1006, 1007, 1008, 1009, 1010};
// Eight labels serve nine edits, because 1035 stands for both address lines. The postal mark has
// the id -1.
constexpr int kLabelIds[] = {1033, 1034, 1039, 1035, -1, 1036, 1037, 1038};

// If no box opens, shown stays false, which tells that case from a box with an empty text.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
};

// Notes the next message box and presses its OK button.
void AnswerNextBox(SeenBox* seen)
{
    // The box is copied before the click, since the click closes it. The pointer is kept until a
    // box opens, so the target must live that long.
    WhenModalOpens<QMessageBox>([seen](QMessageBox* box) {
        *seen = {box->windowTitle(), box->text(), box->icon(), true};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
}

// Gives null when the id is missing or belongs to another kind of control, which the template test
// relies on for its checks.
QLineEdit* Edit(QWidget* form, int id)
{
    return qobject_cast<QLineEdit*>(FindControl(form, id));
}

QPushButton* Button(QWidget* form, int id)
{
    return qobject_cast<QPushButton*>(FindControl(form, id));
}

// The edits' values by control id; typed into the form key by key.
using FormValues = std::map<int, QString>;

// Fills all nine edits with values that pass the form's checks. No two are equal, so a value that
// lands in the wrong field shows up in a comparison.
FormValues FilledValues()
{
    return {{1004, "Ann Lee"},     {1005, "Lee Tools"}, {1013, "Kei Parts"},
            {1011, "150-0001"},     {1006, "1-2 Main St"}, {1007, "Suite 3"},
            {1008, "03-1234"},     {1009, "03-5678"},   {1010, "ann@example.jp"}};
}

// Key clicks add to what an edit already holds, so the form must be empty for the values to come
// out as given. They also obey the edit's maximum length, as an owner's typing does.
void Type(QWidget* form, const FormValues& values)
{
    for (const auto& [id, value] : values)
        QTest::keyClicks(Edit(form, id), value);
}

// The result has all nine ids as keys, with an empty string for an empty edit, so it can be
// compared directly with the map that was typed.
FormValues Read(QWidget* form)
{
    FormValues values;
    for (int id : kEditIds)
        values[id] = Edit(form, id)->text();
    return values;
}

// The language is an override that outlasts a test. Setting English again at the end keeps a
// Japanese row from changing the captions that later tests see.
class RegistrationDialogTest : public ::testing::Test {
protected:
    void SetUp() override { SetUiLanguageIdForTesting(kEnglish); }
    void TearDown() override { SetUiLanguageIdForTesting(kEnglish); }
};

} // namespace

TEST_F(RegistrationDialogTest, KeepsTheTemplatesControlsAndTabOrder)
{
    RegistrationDialog form;
    form.show();
    for (int id : kEditIds)
        EXPECT_NE(Edit(&form, id), nullptr) << "edit " << id;
    for (int id : kLabelIds)
        EXPECT_NE(qobject_cast<QLabel*>(FindControl(&form, id)), nullptr) << "label " << id;
    ASSERT_NE(Button(&form, 1), nullptr);
    ASSERT_NE(Button(&form, 2), nullptr);
    EXPECT_TRUE(Button(&form, 1)->isDefault());

    // Follows the focus chain, which is a ring, for one full turn from the OK button. Widgets that
    // do not take focus by Tab, such as labels, are in the ring too and are passed over. The
    // expected list begins with 1 only because the walk starts there.
    std::vector<int> order;
    QWidget* widget = Button(&form, 1);
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.push_back(widget->property("controlId").toInt());
        widget = widget->nextInFocusChain();
    } while (widget != Button(&form, 1));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1004, 1005, 1013, 1011, 1006, 1007, 1008, 1009, 1010}));

    EXPECT_LT(FindControl(&form, -1)->geometry().right(), Edit(&form, 1011)->geometry().left())
        << "the postal mark stands before the postal code";
    EXPECT_LT(Edit(&form, 1004)->geometry().right(), Edit(&form, 1008)->geometry().left())
        << "name and phone side by side";
}

namespace {

struct FormTexts {
    const char* name;
    quint16 languageId;
    const char* title;
    std::map<int, const char*> captions;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FormTexts& row, std::ostream* out)
{
    *out << row.name;
}

class RegistrationDialogLanguage : public RegistrationDialogTest, public ::testing::WithParamInterface<FormTexts> {
};

} // namespace

TEST_P(RegistrationDialogLanguage, CaptionsComeFromTheCatalogueAndFit)
{
    // Replaces the English set by the fixture, and does so before the form is built, so that the
    // form is created in the row's language.
    SetUiLanguageIdForTesting(GetParam().languageId);
    RegistrationDialog form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(GetParam().title));
    for (const auto& [id, caption] : GetParam().captions) {
        QWidget* control = FindControl(&form, id);
        // A caption sits on a label or, for the ids 1 and 2, on a push button, so the control's
        // type decides how the text is read.
        const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                            : qobject_cast<QPushButton*>(control)->text();
        EXPECT_EQ(text, QString::fromUtf8(caption)) << "control " << id;
    }
    EXPECT_EQ(ClippedControls(form), std::vector<std::string>{});
    EXPECT_LE(form.width(), kSmallScreenWidth);
    EXPECT_LE(form.height(), kSmallScreenHeight);
    EXPECT_EQ(UnnamedControls(form), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RegistrationDialogLanguage,
    ::testing::Values(FormTexts{"English",
                                kEnglish,
                                "User registration",
                                {{1, "OK"},
                                 {2, "Cancel"},
                                 {1033, "Name"},
                                 {1034, "Company"},
                                 {1035, "Address"},
                                 {1036, "Phone"},
                                 {1037, "Fax"},
                                 {1038, "Email"},
                                 {1039, "Distributor"},
                                 {-1, "P.C."}}},
                      FormTexts{"Japanese",
                                kJapanese,
                                "ユーザー登録",
                                {{1, "送信"},
                                 {2, "中止"},
                                 {1033, "お名前"},
                                 {1034, "会社名"},
                                 {1035, "住所"},
                                 {1036, "電話"},
                                 {1037, "ファックス"},
                                 {1038, "メールアドレス"},
                                 {1039, "購入店名"},
                                 {-1, "  〒"}}}),
    [](const ::testing::TestParamInfo<FormTexts>& info) { return info.param.name; });

TEST_F(RegistrationDialogTest, EditsHaveTheNamesOfTheirLabels)
{
    RegistrationDialog form;
    form.show();
    // Both address lines, 1006 and 1007, are expected to be called Address, as they share one
    // label.
    const std::map<int, const char*> names = {{1004, "Name"},  {1005, "Company"}, {1013, "Distributor"},
                                              {1011, "P.C."},  {1006, "Address"}, {1007, "Address"},
                                              {1008, "Phone"}, {1009, "Fax"},     {1010, "Email"}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(AccessibleName(Edit(&form, id)), QString::fromUtf8(name)) << "edit " << id;
}

// The peer's handler waits at the gate, which freezes the exchange between request and answer. The
// checks in between run on the GUI thread, so they can only be reached if the submission does not
// hold that thread until the server replies.
TEST_F(RegistrationDialogTest, SubmissionKeepsTheFormPaintingWithItsButtonsDisabledUntilTheServerAnswers)
{
    Gate gate;
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, " Done", [&](const QByteArray&) {
        gate.Wait();
        return true;
    });
    SetServerBaseUrl(peer.BaseUrl());
    HttpSession session;
    int result = kUntouched;
    RegistrationDialog form;
    form.SetSession(&session);
    form.SetResultLocation(&result);
    form.show();
    Type(&form, FilledValues());
    PaintCounter paints(&form);

    QTest::keyClick(Edit(&form, 1010), Qt::Key_Return);
    ASSERT_TRUE(gate.WaitUntilReached());

    EXPECT_FALSE(Button(&form, 1)->isEnabled());
    EXPECT_FALSE(Button(&form, 2)->isEnabled());
    EXPECT_TRUE(paints.Repaints());
    // While the request is under way neither Escape nor closing the window may end the form, and
    // the result must keep its starting value.
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    EXPECT_TRUE(form.isVisible()) << "the form waits for the server";
    EXPECT_EQ(result, kUntouched);

    // Once the answer is let through, the form accepts and closes by itself, and the result goes
    // from 99 to 0. A single request shows that the Return key did not submit twice.
    gate.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(peer.Requests().size(), 1);
}

TEST_F(RegistrationDialogTest, EachEditTakesUpToItsLimit)
{
    const std::map<int, int> limits = {{1004, 32}, {1005, 32}, {1006, 32}, {1007, 32}, {1013, 32},
                                       {1008, 20}, {1009, 20}, {1010, 255}, {1011, 10}};
    RegistrationDialog form;
    form.show();
    for (const auto& [id, limit] : limits) {
        // Types one character too many: the postal code, with a limit of 10, gets eleven sevens
        // and must keep ten.
        QTest::keyClicks(Edit(&form, id), QString(limit + 1, QLatin1Char('7')));
        EXPECT_EQ(Edit(&form, id)->text(), QString(limit, QLatin1Char('7'))) << "edit " << id;
    }
}

namespace {

// A form on a session whose submission, if it were ever reached, would
// fail and overwrite the result.
class RegistrationDialogUnsent : public RegistrationDialogTest {
protected:
    void SetUp() override
    {
        RegistrationDialogTest::SetUp();
        SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));
        m_form.SetSession(&m_session);
        m_form.SetResultLocation(&m_result);
        m_form.show();
    }

    // Members are destroyed in reverse order, so the form goes first. It was given the addresses
    // of the session and of the result, and both must outlive it.
    HttpSession m_session;
    int m_result = kUntouched;
    RegistrationDialog m_form;
};

class RegistrationDialogRequired : public RegistrationDialogUnsent, public ::testing::WithParamInterface<int> {
};

} // namespace

TEST_P(RegistrationDialogRequired, EmptyFieldKeepsTheFormAndSendsNothing)
{
    FormValues values = FilledValues();
    // The emptied value stays in the map as an empty string rather than being erased, so the later
    // comparison with Read() still has the same nine keys.
    values[GetParam()].clear();
    Type(&m_form, values);

    SeenBox seen;
    AnswerNextBox(&seen);
    QTest::mouseClick(Button(&m_form, 1), Qt::LeftButton);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "Please fill all the fields");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.title, "User registration");
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(Read(&m_form), values);
    EXPECT_EQ(m_result, kUntouched);
    // The focus is on the field that was refused.
    EXPECT_EQ(m_form.focusWidget(), Edit(&m_form, GetParam()));
}

// The fax, 1009, and the postal code, 1011, are not listed because the form may be sent without
// them.
INSTANTIATE_TEST_SUITE_P(Fields, RegistrationDialogRequired,
                         ::testing::Values(1004, 1005, 1006, 1007, 1008, 1010, 1013));

// The focus starts on the first empty field, so a space types into it and
// never presses the default button.
TEST_F(RegistrationDialogUnsent, FocusStartsOnTheFirstEmptyFieldAndASpaceSendsNothing)
{
    // QApplication::focusWidget() returns a widget only for the active window, so the form is
    // activated before the key goes to whatever has the focus.
    QApplication::setActiveWindow(&m_form);
    EXPECT_EQ(m_form.focusWidget(), Edit(&m_form, 1004));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(Edit(&m_form, 1004)->text(), " ");
    EXPECT_EQ(m_result, kUntouched);
}

// Each field shows its limit and what it expects while it is empty.
TEST_F(RegistrationDialogUnsent, EachFieldShowsWhatItExpects)
{
    EXPECT_EQ(Edit(&m_form, 1004)->placeholderText(), "Up to 32 characters");
    EXPECT_EQ(Edit(&m_form, 1011)->placeholderText(), "e.g. 100-0001, up to 10");
    EXPECT_EQ(Edit(&m_form, 1009)->placeholderText(), "Optional, up to 20");
    EXPECT_EQ(Edit(&m_form, 1010)->placeholderText(), "name@example.com");
    // A placeholder disappears as soon as the edit has text; the tool tip keeps the same hint
    // within reach.
    for (int id : kEditIds)
        EXPECT_EQ(Edit(&m_form, id)->toolTip(), Edit(&m_form, id)->placeholderText()) << id;
}

class RegistrationDialogEmail : public RegistrationDialogUnsent, public ::testing::WithParamInterface<const char*> {};

// An address without an "@" or without a dot in its domain is refused before
// anything is sent, with the focus on it.
TEST_P(RegistrationDialogEmail, AddressThatCannotBeOneIsRefusedBeforeSending)
{
    FormValues values = FilledValues();
    values[1010] = QString::fromUtf8(GetParam());
    Type(&m_form, values);

    SeenBox seen;
    AnswerNextBox(&seen);
    QTest::mouseClick(Button(&m_form, 1), Qt::LeftButton);

    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.text.startsWith("Please check the e-mail address")) << seen.text.toStdString();
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(m_result, kUntouched);
    EXPECT_EQ(m_form.focusWidget(), Edit(&m_form, 1010));
}

INSTANTIATE_TEST_SUITE_P(Addresses, RegistrationDialogEmail,
                         ::testing::Values("a@b", "ann.example.jp", "@example.jp", "ann@.jp", "ann@example."));

// The fax may stay empty; the postal code takes the Japanese form whole.
TEST_F(RegistrationDialogUnsent, EmptyFaxAndAHyphenatedPostalCodeAreSent)
{
    // This is a separate form without a session, so it can be accepted although the fixture's
    // server address leads nowhere. The fixture's own form stays out of the way, since it is shown
    // but not modal.
    RegistrationDialog form;
    WhenModalOpens<RegistrationDialog>([](RegistrationDialog* shown) {
        FormValues values = FilledValues();
        // An erased key is never typed, so the fax edit is left as the form created it.
        values.erase(1009);
        values[1011] = "100-0001";
        values[1010] = "a@b.c";
        Type(shown, values);
        QTest::mouseClick(Button(shown, 1), Qt::LeftButton);
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.Details().fax, "");
    EXPECT_EQ(form.Details().zip, "100-0001");
    EXPECT_EQ(form.Details().email, "a@b.c");
}

TEST_F(RegistrationDialogUnsent, ValueBeyondItsLimitKeepsTheForm)
{
    Type(&m_form, FilledValues());
    // The edit would cut the text to its own limit of 32, so that limit is raised to 40 first. The
    // 33 characters then reach the form's check on submission, which has to refuse them by itself.
    Edit(&m_form, 1004)->setMaxLength(40);
    Edit(&m_form, 1004)->setText(QString(33, QLatin1Char('n')));

    QTest::mouseClick(Button(&m_form, 1), Qt::LeftButton);

    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(m_result, kUntouched);
    EXPECT_EQ(m_form.focusWidget(), Edit(&m_form, 1004));
}

TEST_F(RegistrationDialogUnsent, FormWithoutSessionAcceptsWithoutSending)
{
    RegistrationDialog form;
    WhenModalOpens<RegistrationDialog>([](RegistrationDialog* shown) {
        Type(shown, FilledValues());
        QTest::mouseClick(Button(shown, 1), Qt::LeftButton);
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.Details().name, "Ann Lee");
    EXPECT_EQ(form.Details().distributor, "Kei Parts");
    EXPECT_EQ(form.Details().email, "ann@example.jp");
}

namespace {

// Submit presses OK. The other three are different ways to leave the form and are all expected to
// lead to the same "registration is required" message.
enum class Ending { Submit, Cancel, Escape, CloseBox };

// One row: what is typed, how the form is left, whether the server can be reached at that moment,
// and the box the owner must then see.
struct Outcome {
    const char* name;
    FormValues typed;
    Ending ending;
    bool serverReachable;
    const char* boxText;
    QMessageBox::Icon boxIcon;
};

void PrintTo(const Outcome& row, std::ostream* out)
{
    *out << row.name;
}

// An empty postal code is allowed, and a company of three spaces counts as filled. The spaces must
// arrive at the server untrimmed, as the test compares the stored value with the typed one.
FormValues WithoutZipAndWithBlankCompany()
{
    FormValues values = FilledValues();
    values[1011].clear();
    values[1005] = "   ";
    return values;
}

// An owner window and a session that has just carried the update check of
// an unregistered device, as RunRegistrationForm receives them.
class RegistrationFormRun : public RegistrationDialogTest, public ::testing::WithParamInterface<Outcome> {
protected:
    static void SetUpTestSuite()
    {
        // One server serves all rows. A failed start is only noted here, and SetUp then stops each
        // test on it.
        s_server = std::make_unique<ReferenceServer>();
        s_started = s_server->Start();
    }

    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        RegistrationDialogTest::SetUp();
        ASSERT_TRUE(s_started);
        // Set again for every row, because a row with an unreachable server leaves another address
        // behind.
        SetServerBaseUrl(s_server->BaseUrl());
        ASSERT_TRUE(s_server->Admin({"device-add", kSerial, kPassword, "--unregistered"}));
        // The form is run only after a check answered with RegistrationRequired, so that exchange
        // is carried out for real on the same session.
        m_session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
        m_session.AddField(BuildUpdateCheckBody(kSerial, kPassword, {}));
        ASSERT_EQ(m_session.Perform(), CURLE_OK);
        ASSERT_EQ(JudgeUpdateAnswer(m_session.Response()).kind, UpdateAnswerKind::RegistrationRequired);
        // Drops the update check from the record, so that the requests counted later are those of
        // the registration alone.
        s_server->ClearRequests();
        m_owner.setWindowTitle(QStringLiteral("QTR5800 software update"));
    }

    // The serial and the nine values of the last registration the server holds.
    static QStringList LastRegistration()
    {
        QString out;
        EXPECT_TRUE(s_server->Admin({"registrations"}, &out));
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first column is skipped and the next ten are the serial and the nine values. Empty
        // parts are dropped between lines but kept between tabs; otherwise an empty postal code
        // would shift the values after it.
        return lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char('\t')).mid(1, 10);
    }

    static std::unique_ptr<ReferenceServer> s_server;
    static bool s_started;
    HttpSession m_session;
    QWidget m_owner;
};

std::unique_ptr<ReferenceServer> RegistrationFormRun::s_server;
bool RegistrationFormRun::s_started = false;

} // namespace

TEST_P(RegistrationFormRun, TellsTheOwnerTheOutcome)
{
    const Outcome& outcome = GetParam();
    // The address changes only after SetUp has finished its update check, so it is the
    // registration that fails and not the check before it.
    if (!outcome.serverReachable)
        SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));

    SeenBox seen;
    WhenModalOpens<RegistrationDialog>([&outcome, &seen](RegistrationDialog* form) {
        Type(form, outcome.typed);
        // Arranged while the form is still open, because the outcome's box appears inside
        // RunRegistrationForm, before control returns to the test.
        AnswerNextBox(&seen);
        switch (outcome.ending) {
        case Ending::Submit:
            QTest::mouseClick(Button(form, 1), Qt::LeftButton);
            break;
        case Ending::Cancel:
            QTest::mouseClick(Button(form, 2), Qt::LeftButton);
            break;
        case Ending::Escape:
            QTest::keyClick(form, Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            form->close();
            break;
        }
    });
    RunRegistrationForm(&m_owner, m_session);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QString::fromUtf8(outcome.boxText));
    EXPECT_EQ(seen.icon, outcome.boxIcon);
    EXPECT_EQ(seen.title, m_owner.windowTitle());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A cancelled form must send nothing even though the server could be reached, so the count is
    // 0 for every row but the two accepted ones.
    const bool registered = outcome.ending == Ending::Submit && outcome.serverReachable;
    EXPECT_EQ(s_server->Requests().size(), registered ? 1u : 0u);
    if (registered) {
        const FormValues& v = outcome.typed;
        // The stored order is serial, name, company, distributor, postal code, two address lines,
        // phone, fax and email, which explains why 1013 and 1011 precede 1006.
        EXPECT_EQ(LastRegistration(), (QStringList{kSerial, v.at(1004), v.at(1005), v.at(1013), v.at(1011),
                                                   v.at(1006), v.at(1007), v.at(1008), v.at(1009), v.at(1010)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RegistrationFormRun,
    ::testing::Values(
        Outcome{"Accepted", FilledValues(), Ending::Submit, true,
                "Please check your email for confirmation message and try again", QMessageBox::Information},
        Outcome{"AcceptedWithoutZipAndWithBlanks", WithoutZipAndWithBlankCompany(), Ending::Submit, true,
                "Please check your email for confirmation message and try again", QMessageBox::Information},
        Outcome{"TransferFailed", FilledValues(), Ending::Submit, false,
                "User registration cannot be completed, please check your internet connection and try again",
                QMessageBox::Warning},
        Outcome{"Cancelled", FilledValues(), Ending::Cancel, true,
                "User registration is required before software update", QMessageBox::Critical},
        Outcome{"Escaped", {}, Ending::Escape, true, "User registration is required before software update",
                QMessageBox::Critical},
        Outcome{"Closed", {}, Ending::CloseBox, true, "User registration is required before software update",
                QMessageBox::Critical}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

TEST_F(RegistrationDialogTest, EveryFormStartsEmpty)
{
    // The second run is the telling one: the first has typed and submitted a full set of values,
    // and a new form must show none of them.
    for (int run = 0; run < 2; ++run) {
        RegistrationDialog form;
        FormValues seen;
        WhenModalOpens<RegistrationDialog>([&seen](RegistrationDialog* shown) {
            // Read before typing, so it holds what the form showed on opening.
            seen = Read(shown);
            Type(shown, FilledValues());
            QTest::mouseClick(Button(shown, 1), Qt::LeftButton);
        });
        form.exec();
        for (const auto& [id, value] : seen)
            EXPECT_TRUE(value.isEmpty()) << "edit " << id << " run " << run;
    }
}

// Writes the form's picture when QTR5800_SCREENSHOT_DIR names a folder; the
// Japanese one comes from the tests that run under the Japanese locale.
TEST_F(RegistrationDialogTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    RegistrationDialog form;
    form.show();
    // The values are set directly, not typed, as only the finished picture matters here.
    for (const auto& [id, value] : FilledValues())
        Edit(&form, id)->setText(value);
    EXPECT_TRUE(form.grab().save(QDir(folder).filePath(QStringLiteral("registration-form-en.png"))));
}
