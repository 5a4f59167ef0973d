#include "ui/registration_form.h"

#include "ui/message_box.h"
#include "text/message_catalogue.h"
#include "ui/registration_dialog.h"

namespace {

constexpr MessageKey kSubmissionFailedKey = ',';
constexpr MessageKey kSubmissionAcceptedKey = '.';
constexpr MessageKey kRegistrationRequiredKey = '/';

} // namespace

void RunRegistrationForm(QWidget* owner, HttpSession& session)
{
    int result = 0;
    bool accepted = false;
    {
        RegistrationDialog form;
        form.SetSession(&session);
        form.SetResultLocation(&result);
        accepted = form.exec() == QDialog::Accepted;
    }

    MessageKey key = kSubmissionAcceptedKey;
    MessageBoxIcon icon = MessageBoxIcon::Information;
    if (!accepted) {
        key = kRegistrationRequiredKey;
        icon = MessageBoxIcon::Error;
    } else if (result != 0) {
        key = kSubmissionFailedKey;
        icon = MessageBoxIcon::Warning;
    }
    ShowCatalogueMessageBox(owner, GetCatalogueText(key).toString(), MessageBoxButtons::Ok, icon);
}
