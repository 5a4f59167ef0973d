/*
 * Tests the WiFi settings dialog through its widgets and through the bytes it leaves on a
 * temporary card. A test usually writes a settings file made by SettingsBytes, opens the dialog,
 * acts on controls by number, then checks the widgets or compares the saved file with a second
 * SettingsBytes. The file has to be on the card before the dialog is opened, because the dialog
 * loads it at that point. The fixture owns the card, the message box record and the dialog, and
 * starts each test in English. Parameterized suites cover enabling, successful saves and refused
 * saves; single tests cover the rest.
 */
#include "ui/wifi_settings_dialog.h"

#include "card/mac_address_file.h"
#include "ui/control_texts.h"
#include "ui/dialog_units.h"
#include "text/ui_language.h"

#include "modal_script.h"
#include "temp_card.h"
#include "window_checks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;
constexpr char kSerial[] = "12345678";
// Built from kSerial with "QVS-X-" in front, so the two constants have to change together.
constexpr char kDefaultName[] = "QVS-X-12345678";
constexpr char kSettingsFile[] = "wifi/wifisettings.dat";

// Field offsets of the 284-byte settings file.
constexpr int kMode = 0;
// Text fields take 64 bytes and numbers take 4: this name fills bytes 4 to 67, so the password
// starts at 68 and, after its own 64 bytes, the security value at 132.
constexpr int kStandaloneName = 4;
constexpr int kStandalonePassword = 68;
constexpr int kStandaloneSecurity = 132;
constexpr int kClientName = 136;
constexpr int kClientPassword = 200;
constexpr int kClientSecurity = 264;
constexpr int kClientIpMode = 268;
constexpr int kClientIpAddress = 272;
constexpr int kReserved = 276;
// Length of the part that the hash covers, ending after the reserved number (276 + 4). The hash
// itself follows at bytes 280 to 283.
constexpr int kRecordSize = 280;

// The settings file built byte by byte, independently of the record type.
class SettingsBytes {
public:
    SettingsBytes()
        : m_record(kRecordSize, '\0')
    {
    }

    // Changes this object and returns it so that calls chain. It is not const, so a shared
    // constant such as kClientOffice has to be copied first, as in
    // SettingsBytes(kClientOffice).Int(...).
    SettingsBytes& Int(int offset, quint32 value)
    {
        // Low byte first on any host: the address 0x0A010203 is stored as 03 02 01 0A and shown as
        // 10.1.2.3.
        qToLittleEndian(value, m_record.data() + offset);
        return *this;
    }

    // The text followed by a zero byte when shorter than its field; what
    // lies after that zero byte stays.
    SettingsBytes& Text(int offset, const QByteArray& text)
    {
        // Replaces as many bytes as it inserts, so the record keeps its length and later offsets
        // stay valid. The text must not exceed 64 bytes, or it would run into the next field. A
        // text of exactly 64 bytes fills the field and gets no zero byte.
        m_record.replace(offset, text.size(), text);
        if (text.size() < 64)
            m_record[offset + text.size()] = '\0';
        return *this;
    }

    // Works on a copy and leaves the record unchanged, so the same object can give a file again or
    // be altered further.
    QByteArray File() const
    {
        quint32 hash = 5381;
        // Starts from 5381 and wraps modulo 2^32. A first byte of 0 gives 5381 * 33 + 0 = 177573.
        // The cast matters where char is signed: 0xE9 has to add 233, not -23, and the Latin-1
        // name case saves such bytes.
        for (char byte : m_record)
            hash = hash * 33 + static_cast<unsigned char>(byte);
        QByteArray file = m_record;
        file.resize(kRecordSize + 4);
        qToLittleEndian(hash, file.data() + kRecordSize);
        return file;
    }

private:
    QByteArray m_record;
};

// What the dialog is expected to start from when there is no settings file: all numbers zero,
// which means standalone, open and automatic address, and all texts empty except the standalone
// name.
SettingsBytes Defaults()
{
    return SettingsBytes().Text(kStandaloneName, kDefaultName);
}

template <typename T = QWidget>
T* Control(QWidget* dialog, int id)
{
    // The cast gives null for a control of another class. The helpers below use the result
    // unchecked, so the number passed must belong to a control of type T.
    return qobject_cast<T*>(FindControl(dialog, id));
}

QLineEdit* Edit(QWidget* dialog, int id)
{
    return Control<QLineEdit>(dialog, id);
}

void Click(QWidget* dialog, int id)
{
    // click() runs the connected handlers before it returns, so the effects can be checked on the
    // next line. On a disabled button it does nothing.
    Control<QAbstractButton>(dialog, id)->click();
}

bool Checked(QWidget* dialog, int id)
{
    return Control<QAbstractButton>(dialog, id)->isChecked();
}

bool Enabled(QWidget* dialog, int id)
{
    // Also false when a parent of the control is disabled, since Qt passes the disabled state down
    // to children.
    return FindControl(dialog, id)->isEnabled();
}

using Action = std::function<void(QWidget*)>;

class WiFiSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before a dialog is created, because the tests expect its texts in the
        // language set at that time. TearDown sets English again for tests that changed it.
        SetUiLanguageIdForTesting(kEnglish);
        QDir().mkpath(card.Path("wifi"));
    }
    void TearDown() override { SetUiLanguageIdForTesting(kEnglish); }

    // A failed ASSERT in a helper returns from the helper alone; the failure is recorded, but the
    // calling test goes on.
    void WriteSettings(const SettingsBytes& settings) { ASSERT_TRUE(card.Write(kSettingsFile, settings.File())); }

    // Opens the dialog as OnInitDialog does, without a modal loop.
    WiFiSettingsDialog& Open()
    {
        // emplace destroys the dialog of an earlier call before it builds the new one. Loops can
        // therefore call Open() each round, but a reference from the previous round is no longer
        // valid.
        dialog.emplace(QByteArray(kSerial));
        dialog->show();
        return *dialog;
    }

    // Declared first and so destroyed last: the dialog goes before the message box record and the
    // card folder it was used with.
    TempCard card;
    ModalScript script;
    std::optional<WiFiSettingsDialog> dialog;
};

TEST_F(WiFiSettingsDialogTest, OpensWithDefaultsWithoutSettingsFile)
{
    WiFiSettingsDialog& d = Open();
    EXPECT_EQ(Edit(&d, 1015)->text(), kDefaultName);
    EXPECT_EQ(Edit(&d, 1003)->text(), "");
    EXPECT_EQ(Edit(&d, 1003)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Checked(&d, 1010));
    EXPECT_TRUE(Checked(&d, 1012));
    EXPECT_TRUE(Checked(&d, 1017));
    // Standalone with open security needs neither a password nor an address, so the password edit,
    // its show box and the address controls are off, although Automatic is still the checked
    // button.
    for (int id : {1003, 1021, 1017, 1018, 1019})
        EXPECT_FALSE(Enabled(&d, id)) << id;
    for (int id : {1, 2, 1007, 1010, 1011, 1012, 1013, 1014, 1015})
        EXPECT_TRUE(Enabled(&d, id)) << id;
    EXPECT_TRUE(Edit(&d, 1023)->isReadOnly());
    EXPECT_EQ(Edit(&d, 1023)->text(), "");
    // The size is given in dialog units and converted for this dialog, so 245 by 191 are not
    // pixels.
    EXPECT_EQ(d.size(), DialogUnitsSize(&d, 245, 191));
    // Opening with defaults must not create the settings file; that is left to Save.
    EXPECT_FALSE(card.Exists(kSettingsFile));
}

// The tab stops in focus-chain order from Save.
std::vector<int> TabStops(QWidget& d)
{
    std::vector<int> order;
    QWidget* first = FindControl(&d, 1);
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends on coming back to Save. The test stands at the
    // end because the walk also begins there.
    do {
        const QVariant id = widget->property("controlId");
        // Widgets without a control number, such as the dialog itself, are passed over, as are
        // those that Tab does not reach. Being enabled is not asked for, which is why the disabled
        // password edit 1003 is in the expected order.
        if (id.isValid() && widget->focusPolicy() & Qt::TabFocus)
            order.push_back(id.toInt());
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return order;
}

TEST_F(WiFiSettingsDialogTest, ControlsFollowTemplateTabOrder)
{
    WiFiSettingsDialog& d = Open();
    // Template order; a radio group is one tab stop, on its selected button.
    EXPECT_EQ(TabStops(d), (std::vector<int>{1, 2, 1010, 1012, 1015, 1003, 1017, 1019, 1007, 1021, 1023}));
    EXPECT_EQ(FindControl(&d, 1)->geometry(), DialogUnitsRect(&d, 7, 170, 90, 14));
    EXPECT_EQ(FindControl(&d, 1019)->geometry(), DialogUnitsRect(&d, 57, 137, 101, 14));
}

TEST_F(WiFiSettingsDialogTest, ShowsCaptionsInBothLanguages)
{
    struct Caption {
        int id;
        const char* english;
        const char* japanese;
    };
    const Caption captions[] = {
        {1, "Save", "保存"},
        {2, "Cancel", "キャンセル"},
        {1040, "Operation mode", "モード"},
        {1010, "Standalone", "スタンドアロン"},
        {1011, "Client", "クライアント"},
        {1041, "Security", "セキュリティ"},
        {1012, "Open", "なし"},
        {1013, "WPA", "WPA"},
        {1014, "WPA2", "WPA2"},
        {1042, "SSID", "SSID"},
        {1032, "Password", "パスワード"},
        {1043, "IP Address", "IP アドレス"},
        {1017, "Automatic (DHCP)", "自動"},
        {1018, "Manual", "手動"},
        {1007, "Reset to defaults", "設定リセット"},
        {1021, "Show password", "パスワードを表示"},
        {1044, "MAC Address", "MAC アドレス"},
    };
    for (const bool japanese : {false, true}) {
        SetUiLanguageIdForTesting(japanese ? kJapanese : kEnglish);
        // A new dialog for each language, created after the language is set, instead of
        // retranslating one that is already open.
        WiFiSettingsDialog d{QByteArray(kSerial)};
        d.show();
        EXPECT_EQ(d.windowTitle(), japanese ? "WiFiの設定" : "WiFi settings");
        for (const Caption& caption : captions) {
            QWidget* control = FindControl(&d, caption.id);
            QString text;
            // The button class covers push buttons, radio buttons and check boxes alike. A control
            // of none of the three kinds leaves the text empty, and as no expected caption is
            // empty the comparison then fails.
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(control))
                text = label->text();
            else if (auto* group = qobject_cast<QGroupBox*>(control))
                text = group->title();
            EXPECT_EQ(text, QString::fromUtf8(japanese ? caption.japanese : caption.english)) << caption.id;
        }
        EXPECT_EQ(ClippedControls(d), std::vector<std::string>{}) << japanese;
        // Captions differ in length between the languages, so clipping, fit on the small screen
        // and accessible names are checked in both.
        EXPECT_LE(d.width(), kSmallScreenWidth);
        EXPECT_LE(d.height(), kSmallScreenHeight);
        EXPECT_EQ(UnnamedControls(d), std::vector<int>{});
    }
}

// Which controls are enabled, and what the IP edit shows, for each state.
struct EnablingCase {
    const char* name;
    SettingsBytes settings;
    int modeButton;
    int securityButton;
    // Stands for the password edit and the Show password box together, which are expected to be
    // switched as a pair.
    bool passwordEnabled;
    bool ipButtonsEnabled;
    bool ipEditEnabled;
    // The stored address shows only for a client with a manual address; otherwise the edit is
    // expected to be empty.
    const char* ipText;
};

class EnablingTest : public WiFiSettingsDialogTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(EnablingTest, FollowsTheState)
{
    const EnablingCase& c = GetParam();
    WriteSettings(c.settings);
    WiFiSettingsDialog& d = Open();
    EXPECT_TRUE(Checked(&d, c.modeButton));
    EXPECT_TRUE(Checked(&d, c.securityButton));
    EXPECT_EQ(Enabled(&d, 1003), c.passwordEnabled);
    EXPECT_EQ(Enabled(&d, 1021), c.passwordEnabled);
    EXPECT_EQ(Enabled(&d, 1017), c.ipButtonsEnabled);
    EXPECT_EQ(Enabled(&d, 1018), c.ipButtonsEnabled);
    EXPECT_EQ(Enabled(&d, 1019), c.ipEditEnabled);
    EXPECT_EQ(Edit(&d, 1019)->text(), c.ipText);
}

// Base for the client cases, with every client field set to something other than its default so
// that a lost or misplaced field shows up. The standalone name stays at its default.
const SettingsBytes kClientOffice = Defaults()
                                        .Int(kMode, 1)
                                        .Text(kClientName, "Office")
                                        .Text(kClientPassword, "officepw")
                                        .Int(kClientSecurity, 1)
                                        .Int(kClientIpMode, 1)
                                        .Int(kClientIpAddress, 0x0A010203);

// The rows show three separate rules: any security but 0 enables the password, any mode but 0
// enables the address buttons, and the address edit needs a client mode and Manual together.
// ClientManualOpen keeps the first rule apart from the others: password off, address on. Security
// 3 appears as WPA2, and mode 2 behaves like mode 1.
INSTANTIATE_TEST_SUITE_P(
    States, EnablingTest,
    ::testing::Values(
        EnablingCase{"StandaloneOpen", Defaults(), 1010, 1012, false, false, false, ""},
        EnablingCase{"StandaloneWpa", Defaults().Int(kStandaloneSecurity, 1), 1010, 1013, true, false, false, ""},
        EnablingCase{"StandaloneSecurity3", Defaults().Int(kStandaloneSecurity, 3), 1010, 1014, true, false, false, ""},
        EnablingCase{"ClientAutomaticWpa2", Defaults().Int(kMode, 1).Int(kClientSecurity, 2), 1011, 1014, true, true,
                     false, ""},
        EnablingCase{"ClientManualWpa", kClientOffice, 1011, 1013, true, true, true, "10.1.2.3"},
        EnablingCase{"ClientManualOpen", SettingsBytes(kClientOffice).Int(kClientSecurity, 0), 1011, 1012, false,
                     true, true, "10.1.2.3"},
        EnablingCase{"ModeOtherThanZeroOrOneShowsAsClient", SettingsBytes(kClientOffice).Int(kMode, 2), 1011, 1013,
                     true, true, true, "10.1.2.3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WiFiSettingsDialogTest, ModeOtherThanZeroOrOneShowsClientTexts)
{
    WriteSettings(SettingsBytes(kClientOffice).Int(kMode, 7));
    WiFiSettingsDialog& d = Open();
    EXPECT_EQ(Edit(&d, 1015)->text(), "Office");
    EXPECT_EQ(Edit(&d, 1003)->text(), "officepw");
}

// Choosing Manual shows the stored address; a typed address then survives
// the other buttons until Save.
TEST_F(WiFiSettingsDialogTest, ManualShowsStoredAddressAndKeepsTypedOne)
{
    // The address is stored although the file says automatic, so it stays hidden until Manual is
    // chosen. 0xC0A8000A reads byte by byte as 192, 168, 0, 10.
    WriteSettings(SettingsBytes(kClientOffice).Int(kClientIpMode, 0).Int(kClientIpAddress, 0xC0A8000A));
    WiFiSettingsDialog& d = Open();
    EXPECT_FALSE(Enabled(&d, 1019));
    Click(&d, 1018);
    EXPECT_TRUE(Enabled(&d, 1019));
    EXPECT_EQ(Edit(&d, 1019)->text(), "192.168.0.10");
    Edit(&d, 1019)->setText("10.9.8.7");
    // The list ends with Manual, which is already selected: clicking it again must not load the
    // stored address over the typed one. The mode buttons differ in this, as
    // ClickingSelectedModeReloadsStoredTexts shows.
    for (int id : {1014, 1012, 1018}) {
        Click(&d, id);
        EXPECT_EQ(Edit(&d, 1019)->text(), "10.9.8.7") << "after " << id;
    }
    Click(&d, 1017);
    EXPECT_FALSE(Enabled(&d, 1019));
    EXPECT_TRUE(Checked(&d, 1017));
}

TEST_F(WiFiSettingsDialogTest, SecurityButtonsEnablePasswordAtOnce)
{
    WiFiSettingsDialog& d = Open();
    Edit(&d, 1015)->setText("Typed name");
    Click(&d, 1013);
    EXPECT_TRUE(Enabled(&d, 1003));
    EXPECT_TRUE(Enabled(&d, 1021));
    // A security button switches the password controls but must leave the texts alone, unlike a
    // mode button, which fills the edits again.
    EXPECT_EQ(Edit(&d, 1015)->text(), "Typed name");
    Click(&d, 1012);
    EXPECT_FALSE(Enabled(&d, 1003));
    EXPECT_FALSE(Enabled(&d, 1021));
}

TEST_F(WiFiSettingsDialogTest, ClickingSelectedModeReloadsStoredTexts)
{
    WriteSettings(Defaults().Text(kStandaloneName, "Home").Text(kStandalonePassword, "homepw").Int(kStandaloneSecurity, 2));
    WiFiSettingsDialog& d = Open();
    Edit(&d, 1015)->setText("Typed");
    Edit(&d, 1003)->setText("typedpw");
    // Standalone is already selected, so no mode is being left and the typed texts are not kept,
    // even with WPA2, where a real switch would keep the password.
    Click(&d, 1010);
    EXPECT_EQ(Edit(&d, 1015)->text(), "Home");
    EXPECT_EQ(Edit(&d, 1003)->text(), "homepw");
}

TEST_F(WiFiSettingsDialogTest, EmptiedNameKeepsStoredClientName)
{
    WriteSettings(kClientOffice);
    WiFiSettingsDialog& d = Open();
    // An empty name is not taken over when the mode is left, so returning to the client brings
    // back "Office" and not an empty edit.
    Edit(&d, 1015)->clear();
    Click(&d, 1010);
    EXPECT_EQ(Edit(&d, 1015)->text(), kDefaultName);
    Click(&d, 1011);
    EXPECT_EQ(Edit(&d, 1015)->text(), "Office");
}

// Typed names survive a switch of mode back and forth; a typed password
// only when the mode being left has WPA or WPA2.
TEST_F(WiFiSettingsDialogTest, ModeSwitchesKeepTypedTextsByTheRules)
{
    struct Case {
        bool startClient;
        int security;
        const char* password;
    };
    // Security 0 is the case where the typed password is dropped and "storedpw" comes back; with 1
    // or 2 "typedpw" survives. Both directions are tried because each mode keeps its own name and
    // password.
    for (const Case& c : {Case{false, 0, "storedpw"}, Case{false, 1, "typedpw"}, Case{false, 2, "typedpw"},
                          Case{true, 0, "storedpw"}, Case{true, 2, "typedpw"}}) {
        SCOPED_TRACE(testing::Message() << "client " << c.startClient << " security " << c.security);
        const int stayId = c.startClient ? 1011 : 1010;
        const int otherId = c.startClient ? 1010 : 1011;
        WriteSettings(Defaults()
                          .Int(kMode, c.startClient ? 1 : 0)
                          .Text(kStandalonePassword, "storedpw")
                          .Int(kStandaloneSecurity, c.security)
                          .Text(kClientName, "Office")
                          .Text(kClientPassword, "storedpw")
                          .Int(kClientSecurity, c.security));
        WiFiSettingsDialog& d = Open();
        Edit(&d, 1015)->setText("Typed name");
        // setText also works on a disabled edit, which is how a typed password can be there under
        // open security, where a user could not type one.
        Edit(&d, 1003)->setText("typedpw");
        Click(&d, otherId);
        // The other mode shows its own stored name: the default name when coming from the client,
        // "Office" when coming from standalone.
        EXPECT_EQ(Edit(&d, 1015)->text(), c.startClient ? kDefaultName : "Office");
        Click(&d, stayId);
        EXPECT_EQ(Edit(&d, 1015)->text(), "Typed name");
        EXPECT_EQ(Edit(&d, 1003)->text(), c.password);
    }
}

TEST_F(WiFiSettingsDialogTest, ShowPasswordSwitchesMasking)
{
    WriteSettings(Defaults().Text(kStandalonePassword, "secret").Int(kStandaloneSecurity, 1));
    WiFiSettingsDialog& d = Open();
    Click(&d, 1021);
    EXPECT_EQ(Edit(&d, 1003)->echoMode(), QLineEdit::Normal);
    Click(&d, 1021);
    EXPECT_EQ(Edit(&d, 1003)->echoMode(), QLineEdit::Password);
    // Show password is an independent check box, so toggling it must not disturb the selected
    // radio buttons.
    EXPECT_TRUE(Checked(&d, 1010));
    EXPECT_TRUE(Checked(&d, 1013));
}

struct SaveCase {
    const char* name;
    // With no value the card has no settings file and the dialog starts from its defaults.
    std::optional<SettingsBytes> initial;
    Action actions;
    SettingsBytes expected;
};

class SaveTest : public WiFiSettingsDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, WritesExpectedRecord)
{
    const SaveCase& c = GetParam();
    if (c.initial)
        WriteSettings(*c.initial);
    WiFiSettingsDialog& d = Open();
    c.actions(&d);
    Click(&d, 1);
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    // Compares the whole file, so the hash, the untouched fields and the bytes behind each text's
    // zero byte count as well. Hex text makes a differing byte readable in the failure message.
    EXPECT_EQ(card.Read(kSettingsFile).toHex(' ').toStdString(), c.expected.File().toHex(' ').toStdString());
}

// Code 256, the first character that does not fit in one byte.
const QString kAboveLatin1 = QString(QChar(0x0100));

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTest,
    ::testing::Values(
        SaveCase{"StandaloneWpa2", std::nullopt,
                 [](QWidget* d) {
                     // The shorter name is written over the default one and the rest stays:
                     // "QVS-X-12345678" becomes "MyNet", a zero byte, then "12345678". The
                     // expected record is built the same way, so a save that cleared the whole
                     // field would fail here.
                     Edit(d, 1015)->setText("MyNet");
                     Click(d, 1014);
                     Edit(d, 1003)->setText("pass1234");
                 },
                 Defaults().Text(kStandaloneName, "MyNet").Text(kStandalonePassword, "pass1234").Int(kStandaloneSecurity, 2)},
        SaveCase{"ClientAutomaticStoresAddressZero",
                 SettingsBytes(kClientOffice).Int(kClientIpAddress, 0xC0A8000A).Int(kReserved, 0xDEADBEEF),
                 [](QWidget* d) { Click(d, 1017); },
                 SettingsBytes(kClientOffice).Int(kClientIpMode, 0).Int(kClientIpAddress, 0).Int(kReserved, 0xDEADBEEF)},
        SaveCase{"ClientManual", std::nullopt,
                 [](QWidget* d) {
                     // The mode comes first because switching it fills the name and password edits
                     // with the client's texts, which would replace anything typed before.
                     Click(d, 1011);
                     Edit(d, 1015)->setText("Shop");
                     // Manual comes before the address, since choosing it puts the stored address
                     // into the edit.
                     Click(d, 1018);
                     Edit(d, 1019)->setText("192.168.0.10");
                     Click(d, 1013);
                     Edit(d, 1003)->setText("shoppw");
                 },
                 Defaults()
                     .Int(kMode, 1)
                     .Text(kClientName, "Shop")
                     .Text(kClientPassword, "shoppw")
                     .Int(kClientSecurity, 1)
                     .Int(kClientIpMode, 1)
                     .Int(kClientIpAddress, 0xC0A8000A)},
        SaveCase{"OpenKeepsStoredPassword",
                 Defaults().Text(kStandalonePassword, "keepme").Int(kStandaloneSecurity, 1),
                 [](QWidget* d) { Click(d, 1012); },
                 Defaults().Text(kStandalonePassword, "keepme")},
        SaveCase{"Security3SavedAs2",
                 Defaults().Text(kStandalonePassword, "three").Int(kStandaloneSecurity, 3),
                 [](QWidget*) {},
                 Defaults().Text(kStandalonePassword, "three").Int(kStandaloneSecurity, 2)},
        SaveCase{"NameOf64Characters", std::nullopt,
                 [](QWidget* d) { Edit(d, 1015)->setText(QString(64, u'N')); },
                 Defaults().Text(kStandaloneName, QByteArray(64, 'N'))},
        SaveCase{"NameCutAt64Bytes", std::nullopt,
                 [](QWidget* d) { Edit(d, 1015)->setText(QString(70, u'N')); },
                 Defaults().Text(kStandaloneName, QByteArray(64, 'N'))},
        SaveCase{"CharacterAbove255EndsName", std::nullopt,
                 [](QWidget* d) {
                     QLineEdit* name = Edit(d, 1015);
                     name->clear();
                     QTest::keyClicks(name, QStringLiteral("Caf"));
                     // Sent as the text of a key event without a real key code, so that the
                     // character goes through the edit's own input handling as typed text does.
                     QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, kAboveLatin1, Qt::NoModifier);
                     QTest::keyClicks(name, QStringLiteral("e"));
                     // Makes sure that the edit took the character. Only then does the expected
                     // "Caf" show that saving ended the name there and also dropped the "e" after
                     // it.
                     ASSERT_EQ(name->text(), QStringLiteral("Caf") + kAboveLatin1 + QStringLiteral("e"));
                 },
                 Defaults().Text(kStandaloneName, "Caf")},
        SaveCase{"Latin1CharactersOneByteEach", std::nullopt,
                 [](QWidget* d) { Edit(d, 1015)->setText(QStringLiteral("Caf\u00e9\u00ff")); },
                 Defaults().Text(kStandaloneName, "Caf\xe9\xff")},
        SaveCase{"ModeOtherThanZeroOrOneSavedAsClientKeepingMode",
                 SettingsBytes(kClientOffice).Int(kMode, 2),
                 [](QWidget* d) { Edit(d, 1015)->setText("Elsewhere"); },
                 SettingsBytes(kClientOffice).Int(kMode, 2).Text(kClientName, "Elsewhere")}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    // With no value no file is written first, and the test then also checks that the failed save
    // has not created one.
    std::optional<SettingsBytes> initial;
    Action actions;
    const char* message;
};

class SaveErrorTest : public WiFiSettingsDialogTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SaveErrorTest, ShowsMessageAndStaysOpen)
{
    const ErrorCase& c = GetParam();
    if (c.initial)
        WriteSettings(*c.initial);
    const QByteArray before = card.Read(kSettingsFile);
    WiFiSettingsDialog& d = Open();
    c.actions(&d);
    // Taken after the actions and before Save, so the later checks show that the error message
    // left the entries as the user had them.
    const QString name = Edit(&d, 1015)->text();
    const QString password = Edit(&d, 1003)->text();
    const QString address = Edit(&d, 1019)->text();
    Click(&d, 1);
    // Exactly one box: the save has to stop at the first problem and not go on to report another.
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0], (ShownMessageBox{c.message, MessageBoxButtons::Ok, MessageBoxIcon::None}));
    EXPECT_TRUE(d.isVisible());
    // Rejected is also the result of a dialog that has not finished yet, so together with
    // isVisible() this means that it is still open.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(Edit(&d, 1015)->text(), name);
    EXPECT_EQ(Edit(&d, 1003)->text(), password);
    EXPECT_EQ(Edit(&d, 1019)->text(), address);
    EXPECT_EQ(card.Read(kSettingsFile), before);
    EXPECT_EQ(card.Exists(kSettingsFile), c.initial.has_value());
    EXPECT_FALSE(card.Exists(QString::fromLatin1(kSettingsFile) + ".qtrtmp"));
}

// A name starting with a character above 255 counts as empty, since nothing before that character
// can be stored. NoWiFiFolder deletes the folder after the dialog has opened, so that the write
// itself fails; it relies on the card folder being the current directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveErrorTest,
    ::testing::Values(
        ErrorCase{"EmptyName", Defaults(), [](QWidget* d) { Edit(d, 1015)->clear(); }, "Error: Network name is empty"},
        ErrorCase{"NameWithoutStorableCharacter", Defaults(),
                  [](QWidget* d) { Edit(d, 1015)->setText(kAboveLatin1 + "x"); }, "Error: Network name is empty"},
        ErrorCase{"ShortAddress", kClientOffice, [](QWidget* d) { Edit(d, 1019)->setText("1.2.3"); },
                  "Invalid IP address"},
        ErrorCase{"EmptyAddress", kClientOffice, [](QWidget* d) { Edit(d, 1019)->clear(); }, "Invalid IP address"},
        ErrorCase{"EmptyPassword", Defaults(),
                  [](QWidget* d) {
                      // WPA has to be selected first: with open security an empty password is
                      // accepted, as the save cases built on Defaults() show.
                      Click(d, 1013);
                      Edit(d, 1003)->clear();
                  },
                  "Error: password is empty"},
        ErrorCase{"NoWiFiFolder", std::nullopt,
                  [](QWidget*) { QDir(QDir::current().filePath("wifi")).removeRecursively(); },
                  "Error saving settings"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WiFiSettingsDialogTest, ErrorFixedThenSaveSucceeds)
{
    WriteSettings(kClientOffice);
    WiFiSettingsDialog& d = Open();
    Edit(&d, 1019)->setText("1.2.3");
    Click(&d, 1);
    ASSERT_EQ(script.Boxes().size(), 1u);
    Edit(&d, 1019)->setText("10.0.0.1");
    Click(&d, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Just the address may differ from the original file; 0x0A000001 is 10.0.0.1. The refused
    // first attempt must leave no trace in the saved record.
    EXPECT_EQ(card.Read(kSettingsFile), SettingsBytes(kClientOffice).Int(kClientIpAddress, 0x0A000001).File());
}

TEST_F(WiFiSettingsDialogTest, ResetThenLeavingWritesNothing)
{
    // Three ways out that have to end alike: dialog hidden, result Rejected, file unchanged.
    const std::vector<std::pair<const char*, Action>> leaves = {
        {"Cancel", [](QWidget* d) { Click(d, 2); }},
        {"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"Close", [](QWidget* d) { d->close(); }},
    };
    for (const auto& [how, leave] : leaves) {
        SCOPED_TRACE(how);
        WriteSettings(kClientOffice);
        const QByteArray before = card.Read(kSettingsFile);
        WiFiSettingsDialog& d = Open();
        // Reset changes what the dialog shows, from the client "Office" to standalone, open and
        // the default name. It reaches the card only through Save.
        Click(&d, 1007);
        EXPECT_EQ(Edit(&d, 1015)->text(), kDefaultName);
        EXPECT_TRUE(Checked(&d, 1010));
        EXPECT_TRUE(Checked(&d, 1012));
        leave(&d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(card.Read(kSettingsFile), before);
    }
}

TEST_F(WiFiSettingsDialogTest, ShowsMacAddressFromCard)
{
    ASSERT_TRUE(card.Write("wifi/mac.txt", "00:11:22:AA:BB:CC\r\nsecond line\r\n"));
    const std::optional<QString> mac = ReadMacAddress();
    ASSERT_TRUE(mac);
    WiFiSettingsDialog& d = Open();
    // The edit has to show whatever ReadMacAddress returns. The prefix check then ties that value
    // to the first line of the file, without fixing what happens to the text after it.
    EXPECT_EQ(Edit(&d, 1023)->text(), *mac);
    EXPECT_TRUE(Edit(&d, 1023)->text().startsWith("00:11:22:AA:BB:CC"));
}

TEST_F(WiFiSettingsDialogTest, RemovesStaleTemporaryOnOpening)
{
    WriteSettings(kClientOffice);
    // Left over as if an earlier save had been cut short. The dialog must read the real file,
    // hence "Office", and delete this one.
    ASSERT_TRUE(card.Write(QString::fromLatin1(kSettingsFile) + ".qtrtmp", "half"));
    WiFiSettingsDialog& d = Open();
    EXPECT_EQ(Edit(&d, 1015)->text(), "Office");
    EXPECT_FALSE(card.Exists(QString::fromLatin1(kSettingsFile) + ".qtrtmp"));
}

// Notes the name that the modal dialog shows once it is open, then cancels it.
void CancelWhenOpen(QString* shownName)
{
    // The timer fires inside the event loop of the modal dialog, so this has to be called before
    // the opener, which blocks until the dialog closes. The pointer is used later and must stay
    // valid until then.
    QTimer::singleShot(10, [shownName] {
        if (auto* d = qobject_cast<WiFiSettingsDialog*>(QApplication::activeModalWidget())) {
            *shownName = Edit(d, 1015)->text();
            d->reject();
        } else {
            // The dialog is not up yet, so try again in another 10 ms.
            CancelWhenOpen(shownName);
        }
    });
}

TEST_F(WiFiSettingsDialogTest, OpenerPassesSerialCutTo20Bytes)
{
    QString shownName;
    CancelWhenOpen(&shownName);
    OpenWiFiSettings(nullptr, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Of the 26 letters the first 20 remain, A to T, behind the fixed prefix.
    EXPECT_EQ(shownName, "QVS-X-ABCDEFGHIJKLMNOPQRST");
}

TEST_F(WiFiSettingsDialogTest, TabIntoARadioGroupLandsOnItsSelectedButton)
{
    WriteSettings(kClientOffice);
    WiFiSettingsDialog& d = Open();
    // Keyboard focus needs an active window; without one focusWidget() can be null, and the key
    // presses below are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Cancel comes right before the mode buttons in the tab order, so the first Tab enters that
    // group.
    FindControl(&d, 2)->setFocus(Qt::TabFocusReason);

    std::vector<int> forward;
    // The focus widget is read again for each press because the previous Tab has moved it. Each
    // group is entered on its checked button, so the last stop is Manual, 1018, and not Automatic,
    // 1017.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(QApplication::focusWidget()->property("controlId").toInt());
    }
    // Client, WPA, the name, the password, Manual.
    EXPECT_EQ(forward, (std::vector<int>{1011, 1013, 1015, 1003, 1018}));

    std::vector<int> backward;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(QApplication::focusWidget()->property("controlId").toInt());
    }
    EXPECT_EQ(backward, (std::vector<int>{1003, 1015, 1013, 1011}));

    // An arrow key selects the next button of the group, and the tab stop
    // follows the selection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The backward run ended on Client, so the Tab above moved to WPA, and Down now selects WPA2.
    // One Tab forward to the name and one back must then land on WPA2, 1014, and no longer on
    // 1013.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(Checked(&d, 1014));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), FindControl(&d, 1014));
}

TEST_F(WiFiSettingsDialogTest, EditsHaveTheNamesOfTheirLabels)
{
    WiFiSettingsDialog& d = Open();
    // An edit has no caption of its own, so assistive tools depend on the name it gets from its
    // label.
    EXPECT_EQ(AccessibleName(FindControl(&d, 1015)), QStringLiteral("SSID"));
    EXPECT_EQ(AccessibleName(FindControl(&d, 1003)), QStringLiteral("Password"));
    EXPECT_EQ(AccessibleName(FindControl(&d, 1019)), QStringLiteral("IP Address"));
    EXPECT_EQ(AccessibleName(FindControl(&d, 1023)), QStringLiteral("MAC Address"));
}

// Writes the dialog's picture when QTR5800_SCREENSHOT_DIR names a folder; the
// Japanese one comes from the tests that run under the Japanese locale.
TEST_F(WiFiSettingsDialogTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    // A client with WPA2 and a manual address enables all the edits and, with the MAC file below,
    // fills them, so the picture shows the dialog in full use.
    WriteSettings(SettingsBytes(kClientOffice).Int(kClientSecurity, 2).Int(kClientIpAddress, 0xC0A8000A));
    ASSERT_TRUE(card.Write("wifi/mac.txt", "00:11:22:AA:BB:CC"));
    WiFiSettingsDialog& d = Open();
    // save() does not create folders and returns false on failure, so the named folder has to
    // exist already.
    EXPECT_TRUE(d.grab().save(QDir(folder).filePath(QStringLiteral("wifi-settings-en.png"))));
}

} // namespace
