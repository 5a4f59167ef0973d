#include "ui/change_registration.h"

#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "text/message_catalogue.h"
#include "ui/main_window.h"
#include "update/update_check.h"

namespace {

constexpr char kNewerUpdaterPrefix[] = "Client Update: http://";

int ShowCatalogueMessage(TaskWindow& window, MessageKey key, MessageBoxButtons buttons, MessageBoxIcon icon)
{
    return window.ShowMessageBox(GetCatalogueText(key).toString(), buttons, icon);
}

void ShowCatalogueMessage(TaskWindow& window, MessageKey key, MessageBoxIcon icon = MessageBoxIcon::None)
{
    ShowCatalogueMessage(window, key, MessageBoxButtons::Ok, icon);
}

} // namespace

void ChangeRegistration(CR880ZeZuDlg& window)
{
    HttpSession session;
    TaskWindow& link = window.Link();
    window.PullFields();
    if (window.SerialNumber().isEmpty() || window.Password().isEmpty()) {
        ShowCatalogueMessage(link, '\'');
        return;
    }
    if (link.RunAgreementDialog() != IDOK) {
        ShowCatalogueMessage(link, '-', MessageBoxIcon::Warning);
        return;
    }
    window.SetStatusText(GetCatalogueText('(').toString());
    window.PushFields();

    QString proxy;
    if (DiscoverProxy(proxy))
        session.SetProxy(proxy);
    session.AddField(BuildUpdateCheckBody(window.SerialNumber(), window.Password(), window.ReceiveNews(), false));
    session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
    if (session.Perform() != CURLE_OK) {
        ShowCatalogueMessage(link, ')');
        return;
    }
    if (session.ResponseLength() < 2) {
        ShowCatalogueMessage(link, '*');
        return;
    }
    const QByteArray answer = session.Response();
    switch (answer.at(0)) {
    case 'C':
        ShowCatalogueMessage(link, answer.startsWith(kNewerUpdaterPrefix) ? 'D' : '*');
        return;
    case 'I':
        ShowCatalogueMessage(link, '1');
        return;
    case 'L':
    case 'U':
        link.RunRegistrationForm(session);
        return;
    case 'P':
        if (ShowCatalogueMessage(link, '+', MessageBoxButtons::YesNo, MessageBoxIcon::Question) == IDYES)
            link.RunRegistrationForm(session);
        return;
    default:
        ShowCatalogueMessage(link, '*', MessageBoxIcon::Warning);
        return;
    }
}
