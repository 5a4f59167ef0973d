#pragma once

#include "services/registration_submission.h"

#include <QDialog>
#include <memory>

class HttpSession;
class QLineEdit;
class QThread;

// The registration form. On OK with every required field filled and an
// e-mail address that can be one it submits
// the details on the session given by the caller, stores the result code at
// the caller's location and ends with Accepted, whatever the result. The
// submission runs beside the form, which keeps painting with its buttons
// disabled and cannot be closed until the server has answered.
class RegistrationDialog : public QDialog {
    Q_OBJECT

public:
    explicit RegistrationDialog(QWidget* parent = nullptr);
    ~RegistrationDialog() override;

    // Escape and the close box wait while a submission runs.
    void reject() override;

    void SetSession(HttpSession* session) { m_session = session; }
    void SetResultLocation(int* result) { m_result = result; }

    // What the edits held at the last press of OK.
    const RegistrationDetails& Details() const { return m_details; }

protected:
    // Every opening sets the limits and the captions again.
    void showEvent(QShowEvent* event) override;

private:
    void OnOk();
    void OnSubmitted();
    // OK and Cancel wait while the form is being sent.
    enum class Buttons { Enabled, Disabled };
    void SetButtons(Buttons state);
    // Reads the edits into the details; false when an edit holds more than
    // its limit, which is then focused.
    bool ReadDetails();
    // Tells the owner why the form was not sent and puts the focus on the field concerned.
    void Refuse(const QString& text, QLineEdit* field);

    RegistrationDetails m_details;
    HttpSession* m_session = nullptr;
    int* m_result = nullptr;
    std::unique_ptr<QThread> m_submission;
};
