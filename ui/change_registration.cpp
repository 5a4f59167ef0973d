/*
 * Checks the task's credentials with the server and lets the first byte of the answer decide
 * between a message and the registration form. The steps run in a fixed order: credentials,
 * agreement, proxy, check, answer. A step that cannot go on shows its catalogue message and ends
 * the task.
 */
#include "ui/change_registration.h"

#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "task/update_task.h"
#include "text/message_catalogue.h"
#include "update/update_check.h"

namespace {

constexpr char kNewerUpdaterPrefix[] = "Client Update: http://";

int ShowCatalogueMessage(TaskWindow& window, MessageKey key, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    return window.ShowMessageBox(GetCatalogueText(key).toString(), buttons, icon);
}

void ShowCatalogueMessage(TaskWindow& window, MessageKey key, MessageBoxIcon icon = MessageBoxIcon::None)
{
    // Four arguments select the overload above, so this does not call itself. The result is
    // dropped because OK is the only button.
    ShowCatalogueMessage(window, key, MessageBoxButtons::Ok, icon);
}

} // namespace

int ChangeRegistration(UpdateTask& task)
{
    TaskWindow& window = *task.window;
    if (task.serial.isEmpty() || task.password.isEmpty()) {
        ShowCatalogueMessage(window, '\'');
        return 0;
    }
    // The agreement comes before the session is created, so a refusal ends the task before this
    // function sends the credentials.
    if (window.RunAgreementDialog() != IDOK) {
        ShowCatalogueMessage(window, '-', MessageBoxIcon::Warning);
        return 0;
    }
    // The status log shows only the connecting line from here on, while the
    // proxy is found and the server is asked.
    GetProgressState().SetStatus(GetCatalogueText('(').toString());
    HandOverStatus(window);

    HttpSession session;
    QString proxy;
    // Finding no proxy is no error: the session then goes on without one being set.
    if (DiscoverProxy(proxy))
        session.SetProxy(proxy);
    if (PerformUpdateCheck(session, BuildUpdateCheckBody(task.serial, task.password, {.notify = task.notify != 0}))
        != CURLE_OK) {
        ShowCatalogueMessage(window, ')');
        return 0;
    }
    // This also guarantees that the answer has a first byte to switch on.
    if (session.ResponseLength() < 2) {
        ShowCatalogueMessage(window, '*');
        return 0;
    }
    const QByteArray answer = session.Response();
    switch (answer.at(0)) {
    case 'C':
        // The letter alone is not enough: an answer that starts with "C" but lacks the full prefix
        // counts as not understood.
        ShowCatalogueMessage(window, answer.startsWith(kNewerUpdaterPrefix) ? 'D' : '*');
        break;
    case 'I':
        ShowCatalogueMessage(window, '1');
        break;
    case 'L':
    case 'U':
        window.RunRegistrationForm(session);
        break;
    case 'P':
        // Any answer but Yes ends the task without a further message.
        if (ShowCatalogueMessage(window, '+', MessageBoxButtons::YesNo, MessageBoxIcon::Question) == IDYES)
            window.RunRegistrationForm(session);
        break;
    default:
        ShowCatalogueMessage(window, '*', MessageBoxIcon::Warning);
        break;
    }
    return 0;
}
