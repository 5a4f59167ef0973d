#include "ui/registration_dialog.h"

#include "ui/accessible_names.h"
#include "ui/control_texts.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "ui/email_address.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <span>

namespace {

constexpr int kOkId = 1;
constexpr int kCancelId = 2;
// The id of the caption beside edit 1011. It is looked up like any other id, so only one control
// of the table can carry it.
constexpr int kUnnamedId = -1;

// Template 129 in template order, which is also the tab order.
constexpr int kDialogWidth = 217;
constexpr int kDialogHeight = 161;
constexpr TemplateControl kControls[] = {
    {kOkId, ControlKind::DefaultButton, 123, 139, 41, 15},
    {kCancelId, ControlKind::Button, 172, 139, 38, 15},
    {1004, ControlKind::Edit, 7, 18, 105, 14},
    {1005, ControlKind::Edit, 7, 45, 105, 14},
    {1013, ControlKind::Edit, 7, 76, 105, 14},
    {1011, ControlKind::Edit, 25, 105, 48, 14},
    {1006, ControlKind::Edit, 7, 123, 105, 14},
    {1007, ControlKind::Edit, 7, 140, 105, 14},
    {1008, ControlKind::Edit, 124, 18, 85, 14},
    {1009, ControlKind::Edit, 124, 45, 85, 14},
    {1010, ControlKind::Edit, 124, 76, 85, 14},
    {1033, ControlKind::Label, 7, 6, 105, 8},
    {1034, ControlKind::Label, 7, 34, 106, 8},
    {1039, ControlKind::Label, 7, 64, 106, 8},
    {1035, ControlKind::Label, 7, 94, 105, 8},
    {kUnnamedId, ControlKind::Label, 7, 108, 17, 8},
    {1036, ControlKind::Label, 124, 6, 86, 8},
    {1037, ControlKind::Label, 124, 34, 86, 8},
    {1038, ControlKind::Label, 124, 64, 86, 8},
};

// Data exchange between the edits and the details, in exchange order, with
// what each field expects. The postal code takes the Japanese form with its
// hyphen and the longest forms elsewhere (US ZIP+4 "12345-6789", 10); the
// server keeps up to 999 bytes of each value.
struct EditField {
    int id;
    QString RegistrationDetails::*value;
    int maxLength;
    Notice hint;
};

constexpr EditField kFields[] = {
    {1004, &RegistrationDetails::name, 32, Notice::TextFieldHint},
    {1005, &RegistrationDetails::company, 32, Notice::TextFieldHint},
    {1006, &RegistrationDetails::address1, 32, Notice::TextFieldHint},
    {1007, &RegistrationDetails::address2, 32, Notice::TextFieldHint},
    {1008, &RegistrationDetails::phone, 20, Notice::PhoneHint},
    {1009, &RegistrationDetails::fax, 20, Notice::FaxHint},
    {1010, &RegistrationDetails::email, 255, Notice::EmailHint},
    {1011, &RegistrationDetails::zip, 10, Notice::PostalCodeHint},
    {1013, &RegistrationDetails::distributor, 32, Notice::TextFieldHint},
};

// The fields that must hold at least one character, in tab order; the
// postal code and the fax may stay empty.
constexpr int kRequiredIds[] = {1004, 1005, 1013, 1006, 1007, 1008, 1010};
constexpr int kEmailId = 1010;

constexpr MessageKey kTitleKey = 0x0B;
constexpr MessageKey kFillAllFieldsKey = 'C';

constexpr ControlTextEntry kControlTexts[] = {
    {kOkId, 0x0C}, {kCancelId, 0x0D}, {1033, 0x0E}, {1034, 0x0F}, {1035, 0x11}, {1036, 0x12},
    {1037, 0x13},  {1038, 0x14},      {1039, 0x15}, {kUnnamedId, 0x10}, {0, 0},
};

// Controls that a screen reader names by the caption beside them.
constexpr LabelledControl kLabelledControls[] = {
    {1004, 1033}, {1005, 1034}, {1013, 1039}, {1011, kUnnamedId}, {1006, 1035},
    {1007, 1035}, {1008, 1036}, {1009, 1037}, {1010, 1038},
};

// A caption taller than its template line (a fallback font for Japanese
// glyphs) grows evenly above and below, so the arrangement stays.
void FitLabelHeight(QLabel* label)
{
    // The odd pixel goes below: a caption 8 pixels high that needs 11 lacks 3, so its top moves up
    // by 1 and its bottom down by 2.
    const int missing = label->sizeHint().height() - label->height();
    if (missing > 0)
        label->setGeometry(label->geometry().adjusted(0, -missing / 2, 0, missing - missing / 2));
}

QLineEdit* Edit(QWidget* dialog, int id)
{
    // The cast is unchecked, so the id must belong to an edit in kControls.
    return static_cast<QLineEdit*>(FindControl(dialog, id));
}

// The first edit in tab order that holds nothing, among ids; none when all hold something.
QLineEdit* FirstEmptyEdit(QWidget* dialog, std::span<const int> ids)
{
    for (int id : ids) {
        QLineEdit* edit = Edit(dialog, id);
        if (edit->text().isEmpty())
            return edit;
    }
    return nullptr;
}

// Every edit, in tab order.
constexpr int kTabOrderIds[] = {1004, 1005, 1013, 1011, 1006, 1007, 1008, 1009, 1010};

} // namespace

RegistrationDialog::RegistrationDialog(QWidget* parent)
    : QDialog(parent)
{
    CreateTemplateControls(this, kControls);
    setFixedSize(DialogUnitsSize(this, kDialogWidth, kDialogHeight));

    connect(static_cast<QPushButton*>(FindControl(this, kOkId)), &QPushButton::clicked, this, &RegistrationDialog::OnOk);
    connect(static_cast<QPushButton*>(FindControl(this, kCancelId)), &QPushButton::clicked, this, &RegistrationDialog::reject);
}

RegistrationDialog::~RegistrationDialog()
{
    if (m_submission)
        m_submission->wait();
}

void RegistrationDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        for (const EditField& field : kFields) {
            QLineEdit* edit = Edit(this, field.id);
            edit->setMaxLength(field.maxLength);
            edit->setText(m_details.*field.value);
            const QString hint = NoticeText(field.hint, QString::number(field.maxLength));
            edit->setPlaceholderText(hint);
            edit->setToolTip(hint);
        }
        setWindowTitle(GetCatalogueText(kTitleKey).toString());
        ApplyControlTexts(this, kControlTexts);
        NameControlsForScreenReaders(this, kLabelledControls);
        for (const TemplateControl& control : kControls) {
            if (control.kind == ControlKind::Label)
                FitLabelHeight(static_cast<QLabel*>(FindControl(this, control.id)));
        }
    }
    QDialog::showEvent(event);
    // Not the default button: a space there would send an empty form.
    if (!event->spontaneous()) {
        if (QLineEdit* empty = FirstEmptyEdit(this, kTabOrderIds))
            empty->setFocus(Qt::OtherFocusReason);
    }
}

bool RegistrationDialog::ReadDetails()
{
    for (const EditField& field : kFields) {
        QLineEdit* edit = Edit(this, field.id);
        if (edit->text().size() > field.maxLength) {
            edit->setFocus();
            return false;
        }
        m_details.*field.value = edit->text();
    }
    return true;
}

void RegistrationDialog::Refuse(const QString& text, QLineEdit* field)
{
    ShowCatalogueMessageBox(this, text, MessageBoxButtons::Ok, MessageBoxIcon::None);
    field->setFocus(Qt::OtherFocusReason);
}

void RegistrationDialog::OnOk()
{
    if (!ReadDetails())
        return;
    if (QLineEdit* empty = FirstEmptyEdit(this, kRequiredIds)) {
        Refuse(GetCatalogueText(kFillAllFieldsKey).toString(), empty);
        return;
    }
    if (!LooksLikeEmailAddress(m_details.email)) {
        Refuse(NoticeText(Notice::EmailRefused), Edit(this, kEmailId));
        return;
    }
    if (!m_session || !m_result) {
        accept();
        return;
    }
    SetButtons(Buttons::Disabled);
    m_submission.reset(QThread::create(
        [details = m_details, session = m_session, result = m_result] { SubmitRegistration(details, *session, result); }));
    connect(m_submission.get(), &QThread::finished, this, &RegistrationDialog::OnSubmitted);
    m_submission->start();
}

void RegistrationDialog::OnSubmitted()
{
    m_submission->wait();
    m_submission.reset();
    SetButtons(Buttons::Enabled);
    accept();
}

void RegistrationDialog::reject()
{
    if (!m_submission)
        QDialog::reject();
}

void RegistrationDialog::SetButtons(Buttons state)
{
    for (int id : {kOkId, kCancelId})
        FindControl(this, id)->setEnabled(state == Buttons::Enabled);
}
