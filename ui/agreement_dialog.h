#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

// The privacy-policy agreement shown before contact details are sent.
// exec() gives Accepted (IDOK) for the accept button, Rejected for the deny
// button, Escape and the close box.
// The policy names the maker's contact for requests about the details it
// keeps (an e-mail address or a web page) as a link.
class AgreementDialog : public QDialog {
    Q_OBJECT

public:
    explicit AgreementDialog(QWidget* parent = nullptr);

protected:
    // Each opening chooses the policy by the interface language again and
    // shows it from its beginning.
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_accept;
    QPushButton* m_deny;
    QTextBrowser* m_policy;
};

// The maker's contact for privacy requests, a build setting.
QString PrivacyContact();
