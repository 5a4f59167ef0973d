#include "ui/wifi_settings_dialog.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"
#include "card/mac_address_file.h"
#include "card/wifi_text.h"
#include "ui/accessible_names.h"
#include "ui/control_texts.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/radio_group_focus.h"
#include "text/message_catalogue.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <optional>

namespace {

constexpr int kSaveId = 1;
constexpr int kCancelId = 2;
constexpr int kPasswordEditId = 1003;
constexpr int kResetId = 1007;
constexpr int kStandaloneId = 1010;
constexpr int kClientId = 1011;
constexpr int kOpenId = 1012;
constexpr int kWpaId = 1013;
constexpr int kWpa2Id = 1014;
constexpr int kNameEditId = 1015;
constexpr int kAutomaticId = 1017;
constexpr int kManualId = 1018;
constexpr int kIpEditId = 1019;
constexpr int kShowPasswordId = 1021;
constexpr int kMacEditId = 1023;

// These record values equal the indexes that AddButtons gives the buttons of each group, so a
// selected index can be stored in the record as it is.
constexpr qint32 kStandaloneMode = 0;
constexpr qint32 kClientMode = 1;
constexpr qint32 kOpenSecurity = 0;
constexpr qint32 kManualIpMode = 1;

// Template 130 in template order, which is also the tab order.
constexpr int kDialogWidth = 245;
constexpr int kDialogHeight = 191;
constexpr TemplateControl kControls[] = {
    {kSaveId, ControlKind::DefaultButton, 7, 170, 90, 14},
    {kCancelId, ControlKind::Button, 151, 170, 87, 14},
    {1040, ControlKind::GroupBox, 7, 7, 113, 37},
    {kStandaloneId, ControlKind::Radio, 7, 17, 109, 10},
    {kClientId, ControlKind::Radio, 7, 30, 113, 10},
    {1041, ControlKind::GroupBox, 129, 7, 109, 57},
    {kOpenId, ControlKind::Radio, 138, 17, 100, 10},
    {kWpaId, ControlKind::Radio, 138, 30, 100, 10},
    {kWpa2Id, ControlKind::Radio, 138, 43, 100, 10},
    {1042, ControlKind::Label, 7, 75, 56, 8},
    {kNameEditId, ControlKind::Edit, 64, 73, 174, 14},
    {1032, ControlKind::Label, 7, 93, 57, 8},
    {kPasswordEditId, ControlKind::PasswordEdit, 64, 90, 174, 14},
    {1043, ControlKind::GroupBox, 7, 112, 231, 40},
    {kAutomaticId, ControlKind::Radio, 7, 125, 144, 10},
    {kManualId, ControlKind::Radio, 7, 138, 47, 10},
    {kIpEditId, ControlKind::Edit, 57, 137, 101, 14},
    {kResetId, ControlKind::Button, 7, 153, 231, 14},
    {kShowPasswordId, ControlKind::CheckBox, 162, 105, 76, 10},
    {1044, ControlKind::Label, 7, 46, 47, 8},
    {kMacEditId, ControlKind::ReadOnlyEdit, 7, 56, 113, 14},
};

constexpr MessageKey kTitleKey = 0x0A;

constexpr ControlTextEntry kControlTexts[] = {
    {kSaveId, '$'},        {kCancelId, '%'},  {1040, 0x16},      {kStandaloneId, 0x18}, {kClientId, 0x17},
    {1041, 0x19},          {kOpenId, 0x1A},   {kWpaId, 0x1B},    {kWpa2Id, 0x1C},       {1042, 0x1D},
    {1032, 0x06},          {1043, 0x1E},      {kAutomaticId, 0x1F}, {kManualId, 0x20},  {kResetId, '!'},
    {kShowPasswordId, 0x22}, {1044, '#'},     {0, 0},
};

// Controls that a screen reader names by the caption beside them.
constexpr LabelledControl kLabelledControls[] = {
    {kNameEditId, 1042}, {kPasswordEditId, 1032}, {kIpEditId, 1043}, {kMacEditId, 1044},
};

// The dialog's own messages are English whatever the interface language.
const QString kNameEmptyText = QStringLiteral("Error: Network name is empty");
const QString kInvalidIpText = QStringLiteral("Invalid IP address");
const QString kPasswordEmptyText = QStringLiteral("Error: password is empty");
const QString kSaveFailedText = QStringLiteral("Error saving settings");

// A caption taller than its template line (a fallback font for Japanese
// glyphs) grows evenly above and below, so the arrangement stays. One wider
// than its template width grows where this template has room: a label to the
// right, the check box to the left, keeping its right edge on the margin.
void FitCaption(QWidget* control)
{
    // For example, a check box 76 pixels wide that needs 90 has its left edge moved 14 pixels to
    // the left. Radio buttons grow in height only, since neither cast below matches them.
    const QSize hint = control->sizeHint();
    const int missingHeight = hint.height() - control->height();
    if (missingHeight > 0)
        control->setGeometry(control->geometry().adjusted(0, -missingHeight / 2, 0, missingHeight - missingHeight / 2));
    const int missingWidth = hint.width() - control->width();
    if (missingWidth <= 0)
        return;
    if (qobject_cast<QLabel*>(control))
        control->setGeometry(control->geometry().adjusted(0, 0, missingWidth, 0));
    else if (qobject_cast<QCheckBox*>(control))
        control->setGeometry(control->geometry().adjusted(-missingWidth, 0, 0, 0));
}

// The record holds 8-bit text only: a text whose first character has no
// byte would be stored empty, so it counts as empty.
bool IsEmptyAsStored(const QLineEdit* edit)
{
    return ToEightBitText(edit->text()).isEmpty();
}

// Numbers the buttons from 0 in the order of the list, so {kOpenId, kWpaId, kWpa2Id} become 0, 1
// and 2. These numbers end up in the record; reordering a list would change what is saved.
void AddButtons(QWidget* dialog, QButtonGroup& group, std::initializer_list<int> ids)
{
    int index = 0;
    for (int id : ids)
        group.addButton(static_cast<QAbstractButton*>(FindControl(dialog, id)), index++);
}

// The index of a group's selected button, as the choice keeps it.
void ShowChoice(QButtonGroup& group, int choice)
{
    // An index without a button, such as the -1 that checkedId gives when nothing is selected,
    // changes nothing. Checking a button from code does not emit idClicked, so showing a choice
    // never runs the handlers that change the record.
    if (QAbstractButton* button = group.button(choice))
        button->setChecked(true);
}

} // namespace

WiFiSettingsDialog::WiFiSettingsDialog(const QByteArray& serial, QWidget* parent)
    : QDialog(parent)
    , m_serial(serial)
{
    CreateTemplateControls(this, kControls);
    setFixedSize(DialogUnitsSize(this, kDialogWidth, kDialogHeight));

    AddButtons(this, m_modeGroup, {kStandaloneId, kClientId});
    AddButtons(this, m_securityGroup, {kOpenId, kWpaId, kWpa2Id});
    AddButtons(this, m_ipGroup, {kAutomaticId, kManualId});
    for (QButtonGroup* group : {&m_modeGroup, &m_securityGroup, &m_ipGroup})
        KeepTabStopOnSelectedButton(*group);
    m_nameEdit = static_cast<QLineEdit*>(FindControl(this, kNameEditId));
    m_passwordEdit = static_cast<QLineEdit*>(FindControl(this, kPasswordEditId));
    m_ipEdit = static_cast<QLineEdit*>(FindControl(this, kIpEditId));
    m_macEdit = static_cast<QLineEdit*>(FindControl(this, kMacEditId));
    m_showPasswordBox = static_cast<QCheckBox*>(FindControl(this, kShowPasswordId));

    connect(static_cast<QPushButton*>(FindControl(this, kSaveId)), &QPushButton::clicked, this,
            &WiFiSettingsDialog::OnSave);
    connect(static_cast<QPushButton*>(FindControl(this, kCancelId)), &QPushButton::clicked, this, &QDialog::reject);
    connect(static_cast<QPushButton*>(FindControl(this, kResetId)), &QPushButton::clicked, this,
            &WiFiSettingsDialog::OnReset);
    connect(&m_modeGroup, &QButtonGroup::idClicked, this,
            [this](int choice) { choice == kStandaloneMode ? OnStandalone() : OnClient(); });
    connect(&m_securityGroup, &QButtonGroup::idClicked, this, &WiFiSettingsDialog::OnSecurity);
    connect(&m_ipGroup, &QButtonGroup::idClicked, this, &WiFiSettingsDialog::OnIpAddressMode);
    connect(m_showPasswordBox, &QCheckBox::clicked, this, &WiFiSettingsDialog::OnShowPassword);
}

void WiFiSettingsDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        OnInitDialog();
    QDialog::showEvent(event);
}

void WiFiSettingsDialog::OnInitDialog()
{
    ShowChoices();
    setWindowTitle(GetCatalogueText(kTitleKey).toString());
    ApplyControlTexts(this, kControlTexts);
    NameControlsForScreenReaders(this, kLabelledControls);
    for (const TemplateControl& control : kControls) {
        if (control.kind == ControlKind::Label || control.kind == ControlKind::Radio
            || control.kind == ControlKind::CheckBox)
            FitCaption(FindControl(this, control.id));
    }

    const QString settingsPath = CardFilePath(QStringLiteral("wifi/wifisettings.dat"));
    RemoveStaleCardTemporary(settingsPath);
    LoadWiFiSettingsForDialog(m_record, m_serial);
    if (const std::optional<QString> mac = ReadMacAddress())
        m_macEdit->setText(*mac);
    Refresh(RecordTexts::Shown);
    m_maskEchoMode = m_passwordEdit->echoMode();
}

void WiFiSettingsDialog::ReadChoices()
{
    m_modeChoice = m_modeGroup.checkedId();
    m_securityChoice = m_securityGroup.checkedId();
    m_ipChoice = m_ipGroup.checkedId();
}

void WiFiSettingsDialog::ShowChoices()
{
    ShowChoice(m_modeGroup, m_modeChoice);
    ShowChoice(m_securityGroup, m_securityChoice);
    ShowChoice(m_ipGroup, m_ipChoice);
}

void WiFiSettingsDialog::ShowSecurity(qint32 security)
{
    if (security < 0 || security > 3)
        return;
    m_securityChoice = security == 3 ? 2 : security;
    const bool protectedNetwork = security != kOpenSecurity;
    m_passwordEdit->setEnabled(protectedNetwork);
    m_showPasswordBox->setEnabled(protectedNetwork);
}

void WiFiSettingsDialog::ShowIpAddressMode(qint32 ipMode, RecordTexts texts)
{
    if (ipMode == kManualIpMode) {
        m_ipChoice = 1;
        m_ipEdit->setEnabled(true);
        if (texts == RecordTexts::Shown)
            ShowStoredAddress();
    } else if (ipMode == 0) {
        m_ipChoice = 0;
        m_ipEdit->setEnabled(false);
    }
}

bool WiFiSettingsDialog::IsClientRecord() const
{
    return m_record.mode != kStandaloneMode;
}

void WiFiSettingsDialog::Refresh(RecordTexts texts)
{
    const bool standalone = !IsClientRecord();
    m_modeChoice = standalone ? 0 : 1;
    m_ipEdit->setEnabled(!standalone);
    for (QAbstractButton* button : m_ipGroup.buttons())
        button->setEnabled(!standalone);
    ShowSecurity(standalone ? m_record.standaloneSecurity : m_record.clientSecurity);
    if (!standalone)
        ShowIpAddressMode(m_record.clientIpMode, texts);
    if (texts == RecordTexts::Shown) {
        m_nameEdit->setText(GetWiFiText(standalone ? m_record.standaloneSsid : m_record.clientSsid));
        m_passwordEdit->setText(GetWiFiText(standalone ? m_record.standalonePassword : m_record.clientPassword));
    }
    ShowChoices();
}

void WiFiSettingsDialog::OnReset()
{
    ReadChoices();
    ResetWiFiSettings(m_record, m_serial);
    Refresh(RecordTexts::Shown);
}

void WiFiSettingsDialog::OnStandalone()
{
    ReadChoices();
    if (IsClientRecord()) {
        if (!IsEmptyAsStored(m_nameEdit))
            SetWiFiText(m_record.clientSsid, m_nameEdit->text());
        if (m_record.clientSecurity != kOpenSecurity)
            SetWiFiText(m_record.clientPassword, m_passwordEdit->text());
    }
    m_record.mode = kStandaloneMode;
    Refresh(RecordTexts::Shown);
}

void WiFiSettingsDialog::OnClient()
{
    ReadChoices();
    if (m_record.mode == kStandaloneMode) {
        if (!IsEmptyAsStored(m_nameEdit))
            SetWiFiText(m_record.standaloneSsid, m_nameEdit->text());
        if (m_record.standaloneSecurity != kOpenSecurity)
            SetWiFiText(m_record.standalonePassword, m_passwordEdit->text());
    }
    m_record.mode = kClientMode;
    Refresh(RecordTexts::Shown);
}

void WiFiSettingsDialog::OnSecurity(int choice)
{
    ReadChoices();
    if (IsClientRecord())
        m_record.clientSecurity = choice;
    else
        m_record.standaloneSecurity = choice;
    Refresh(RecordTexts::Kept);
}

void WiFiSettingsDialog::OnIpAddressMode(int choice)
{
    ReadChoices();
    const bool becomesManual = choice == kManualIpMode && m_record.clientIpMode != kManualIpMode;
    m_record.clientIpMode = choice;
    Refresh(RecordTexts::Kept);
    if (becomesManual)
        ShowStoredAddress();
}

void WiFiSettingsDialog::ShowStoredAddress()
{
    m_ipEdit->setText(FormatIpAddress(m_record.clientIpAddress));
}

void WiFiSettingsDialog::OnShowPassword()
{
    ReadChoices();
    m_passwordEdit->setEchoMode(m_showPasswordBox->isChecked() ? QLineEdit::Normal : m_maskEchoMode);
    ShowChoices();
    repaint();
}

void WiFiSettingsDialog::OnSave()
{
    ReadChoices();
    if (IsEmptyAsStored(m_nameEdit)) {
        ShowError(kNameEmptyText);
        return;
    }
    char(*passwordDestination)[kWiFiTextSize] = nullptr;
    if (!IsClientRecord()) {
        SetWiFiText(m_record.standaloneSsid, m_nameEdit->text());
        m_record.standaloneSecurity = m_securityChoice;
        passwordDestination = &m_record.standalonePassword;
    } else {
        SetWiFiText(m_record.clientSsid, m_nameEdit->text());
        if (m_record.clientIpMode == kManualIpMode) {
            quint32 address = m_record.clientIpAddress;
            if (ParseIpAddress(m_ipEdit->text(), address) != 0) {
                ShowError(kInvalidIpText);
                return;
            }
            m_record.clientIpAddress = address;
        } else {
            m_record.clientIpAddress = 0;
        }
        m_record.clientSecurity = m_securityChoice;
        m_record.clientIpMode = m_ipChoice;
        passwordDestination = &m_record.clientPassword;
    }
    if (m_securityChoice != kOpenSecurity) {
        if (IsEmptyAsStored(m_passwordEdit)) {
            ShowError(kPasswordEmptyText);
            return;
        }
        SetWiFiText(*passwordDestination, m_passwordEdit->text());
    }
    if (WriteWiFiSettings(m_record) != 0) {
        ShowError(kSaveFailedText);
        return;
    }
    accept();
}

void WiFiSettingsDialog::ShowError(const QString& text)
{
    ShowCatalogueMessageBox(this, text, MessageBoxButtons::Ok, MessageBoxIcon::None);
}

void OpenWiFiSettings(QWidget* owner, const QString& serial)
{
    WiFiSettingsDialog dialog(ToEightBitText(serial).left(20), owner);
    dialog.exec();
}
