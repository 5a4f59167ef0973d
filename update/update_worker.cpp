/*
 * Carries one update run from the credentials to its outcome. UpdateWorker sends the check on the
 * request session, and ContinueWithAnswer turns the judged answer into a message, a
 * self-replacement, a download of files or a registration. Registration and the file download go
 * on with the request session, while the self-replacement gets the separate download session.
 */
#include "update/update_worker.h"

#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_config.h"
#include "text/catalogue_format.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "update/download_pipeline.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "update/self_replacement.h"
#include "update/update_check.h"

namespace {

void ShowCatalogueMessage(UpdateTask& task, MessageKey key, MessageBoxIcon icon = MessageBoxIcon::None)
{
    task.window->ShowMessageBox(GetCatalogueText(key).toString(), MessageBoxButtons::Ok, icon);
}

// The form submits on the request session, whose cookies name the device;
// it shows its own outcome message.
void RunRegistrationBranch(UpdateTask& task, HttpSession& requestSession)
{
    // Any result but IDOK ends the run with a warning, before the form is opened.
    if (task.window->RunAgreementDialog() != IDOK) {
        ShowCatalogueMessage(task, '-', MessageBoxIcon::Warning);
        return;
    }
    task.window->RunRegistrationForm(requestSession);
}

void ContinueWithAnswer(UpdateTask& task, HttpSession& requestSession, HttpSession& downloadSession,
                        const QByteArray& answer)
{
    const UpdateAnswer judged = JudgeUpdateAnswer(answer);
    switch (judged.kind) {
    case UpdateAnswerKind::TooShort:
    case UpdateAnswerKind::MalformedUpdater:
        ShowCatalogueMessage(task, '*');
        return;
    case UpdateAnswerKind::NewerUpdater:
        // A task that may not replace itself only tells the owner about the newer version; the
        // address from the server is then not used.
        if (!task.mayReplaceItself) {
            task.window->ShowMessageBox(NoticeText(Notice::NewerVersionAvailable), MessageBoxButtons::Ok,
                                        MessageBoxIcon::Information);
            return;
        }
        RunSelfReplacement(task, downloadSession, judged.updaterUrl);
        return;
    case UpdateAnswerKind::CredentialsRejected:
        ShowCatalogueMessage(task, '1');
        return;
    case UpdateAnswerKind::FileListTooShort:
    case UpdateAnswerKind::Unrecognised:
        ShowCatalogueMessage(task, '*', MessageBoxIcon::Warning);
        return;
    case UpdateAnswerKind::FileListWrongLength:
        // Uses the same '*' text as other unusable answers; the "(#2)" sets a list of the wrong
        // length apart from them.
        task.window->ShowMessageBox(FormatWithCatalogueText(QStringLiteral("%s (#2)"), '*'), MessageBoxButtons::Ok,
                                    MessageBoxIcon::Warning);
        return;
    case UpdateAnswerKind::FileList:
        // The whole answer goes along, header included; its length has already been matched
        // against entryCount.
        RunDownloadPipeline(task, requestSession, answer, judged.entryCount);
        return;
    case UpdateAnswerKind::ConfirmationPending:
        // Only a yes leads on to registration; any other reply ends the run without a further
        // message.
        if (task.window->ShowMessageBox(GetCatalogueText('+').toString(), MessageBoxButtons::YesNo,
                                        MessageBoxIcon::Question)
            == IDYES)
            RunRegistrationBranch(task, requestSession);
        return;
    case UpdateAnswerKind::RegistrationRequired:
        RunRegistrationBranch(task, requestSession);
        return;
    }
}

} // namespace

// Both sessions live in this call and are lent to the branches by reference, so a branch must be
// done with them when it returns.
int UpdateWorker(UpdateTask& task)
{
    HttpSession requestSession;
    HttpSession downloadSession;

    // Checked before any network use: with either credential empty, nothing is sent and the
    // progress state stays as it was.
    if (task.serial.isEmpty() || task.password.isEmpty()) {
        ShowCatalogueMessage(task, '\'');
        return 0;
    }

    ProgressState& progress = GetProgressState();
    progress.SetCurrent(0);
    progress.SetStatus(GetCatalogueText('(').toString());
    HandOverStatus(*task.window);

    QString proxy;
    // Both sessions must get the proxy here, since the later branches set none; when none is
    // found, both stay as they were constructed.
    if (DiscoverProxy(proxy)) {
        requestSession.SetProxy(proxy);
        downloadSession.SetProxy(proxy);
    }

    requestSession.AddField(BuildUpdateCheckBody(task.serial, task.password, task.notify != 0, task.batch != 0));
    requestSession.SetUrl(ServerScriptUrl(kUpdateScriptPath));
    // A failed transfer stops here, so a partial answer is never judged.
    if (requestSession.Perform() != CURLE_OK) {
        ShowCatalogueMessage(task, ')');
        return 0;
    }

    // Later requests of the run replace the session's answer.
    const QByteArray answer = requestSession.Response();
    ContinueWithAnswer(task, requestSession, downloadSession, answer);
    return 0;
}
