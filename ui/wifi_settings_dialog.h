#pragma once

#include "card/wifi_settings.h"

#include <QButtonGroup>
#include <QByteArray>
#include <QDialog>
#include <QLineEdit>

class QCheckBox;

// Edits the device's WiFi configuration on the card: both modes' network
// names, passwords and security, the client's IP address, and shows the
// device's MAC address. The record changes in memory only; Save writes it
// to the card, Cancel discards it.
class WiFiSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // serial: the device's serial number as 8-bit text, at most 20 bytes,
    // for the default network name.
    WiFiSettingsDialog(const QByteArray& serial, QWidget* parent = nullptr);

protected:
    // Every opening loads the card's record again.
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void OnReset();
    void OnStandalone();
    void OnClient();
    void OnSecurity(int choice);
    void OnIpAddressMode(int choice);
    void OnShowPassword();
    void OnSave();

    // The three radio groups, as indexes of their selected buttons.
    void ReadChoices();
    void ShowChoices();

    // A record read from the card may hold a mode other than 0 or 1. Save
    // stores such a record as client, so the dialog shows and edits it as
    // client throughout, with the client's texts; the mode itself is kept
    // until the owner picks one.
    bool IsClientRecord() const;
    void ShowSecurity(qint32 security);
    // Whether a refresh shows the record's texts (name, password, address)
    // or keeps what the owner has typed.
    enum class RecordTexts { Shown, Kept };
    // The IP edit shows the stored address when the texts are shown and
    // when Manual is chosen; other refreshes keep a typed address.
    void ShowIpAddressMode(qint32 ipMode, RecordTexts texts);
    void ShowStoredAddress();
    void Refresh(RecordTexts texts);
    void ShowError(const QString& text);

    WiFiSettings m_record{};
    QByteArray m_serial;
    int m_modeChoice = 0;
    int m_securityChoice = 0;
    int m_ipChoice = 0;
    QLineEdit::EchoMode m_maskEchoMode = QLineEdit::Password;

    QButtonGroup m_modeGroup;
    QButtonGroup m_securityGroup;
    QButtonGroup m_ipGroup;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QLineEdit* m_macEdit = nullptr;
    QCheckBox* m_showPasswordBox = nullptr;
};

// The main window's WiFi settings command: the dialog for the serial number
// that the window holds, shown modally.
void OpenWiFiSettings(QWidget* owner, const QString& serial);
