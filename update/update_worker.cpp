#include "update/update_worker.h"

#include "card/card_lock.h"
#include "card/card_root.h"
#include "card/card_temporaries.h"
#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_features.h"
#include "text/catalogue_format.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "update/download_pipeline.h"
#include "update/finish_self_replacement.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "update/run_summary.h"
#include "update/self_replacement.h"
#include "update/update_check.h"

#include <chrono>

namespace {

// The number that "Cannot create file (%d)" shows when the lock file cannot be made.
constexpr int kCardLockFileNumber = 0;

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

// Continues the run by the server's answer. True when a new updater is in
// place, to be started with the card's lock handed on to it.
bool ContinueWithAnswer(UpdateTask& task, HttpSession& requestSession, HttpSession& downloadSession,
                        const QByteArray& answer, const ServerFeatures& features, RunSummary& summary)
{
    const UpdateAnswer judged = JudgeUpdateAnswer(answer);
    switch (judged.kind) {
    case UpdateAnswerKind::TooShort:
    case UpdateAnswerKind::MalformedUpdater:
        ShowCatalogueMessage(task, '*');
        return false;
    case UpdateAnswerKind::NewerUpdater:
        if (!task.mayReplaceItself) {
            task.window->ShowMessageBox(NoticeText(Notice::NewerVersionAvailable), MessageBoxButtons::Ok,
                                        MessageBoxIcon::Information);
            return false;
        }
        // The updater that this one replaced was told of it already: fetching
        // it again would restart for ever.
        if (task.restarted) {
            task.window->ShowMessageBox(NoticeText(Notice::NewUpdaterNotNewer), MessageBoxButtons::Ok,
                                        MessageBoxIcon::Warning);
            return false;
        }
        if (!RunSelfReplacement(task, downloadSession, judged.updaterUrl))
            return false;
        summary.end = RunEnd::NewUpdater;
        return true;
    case UpdateAnswerKind::CredentialsRejected:
        ShowCatalogueMessage(task, '1');
        return false;
    case UpdateAnswerKind::FileListTooShort:
    case UpdateAnswerKind::Unrecognised:
        ShowCatalogueMessage(task, '*', MessageBoxIcon::Warning);
        return false;
    case UpdateAnswerKind::FileListWrongLength:
        task.window->ShowMessageBox(FormatWithCatalogueText(QStringLiteral("%s (#2)"), '*'), MessageBoxButtons::Ok,
                                    MessageBoxIcon::Warning);
        return false;
    case UpdateAnswerKind::FileList:
        summary = RunDownloadPipeline(task, requestSession, answer, judged.entryCount, features, &downloadSession);
        return false;
    case UpdateAnswerKind::ConfirmationPending:
        if (task.window->ShowMessageBox(GetCatalogueText('+').toString(), MessageBoxButtons::YesNo,
                                        MessageBoxIcon::Question)
            == IDYES)
            RunRegistrationBranch(task, requestSession);
        return false;
    case UpdateAnswerKind::RegistrationRequired:
        RunRegistrationBranch(task, requestSession);
        return false;
    }
    return false;
}

// The update check and what follows from its answer, with the card's lock
// held; how the run ended.
RunSummary CheckAndContinue(UpdateTask& task, HttpSession& requestSession, HttpSession& downloadSession)
{
    RunSummary summary;
    QString proxy;
    if (DiscoverProxy(proxy)) {
        requestSession.SetProxy(proxy);
        downloadSession.SetProxy(proxy);
    }

    const UpdateCheckOptions options{.notify = task.notify != 0, .batch = task.batch != 0};
    if (PerformUpdateCheck(requestSession, BuildUpdateCheckBody(task.serial, task.password, options)) != CURLE_OK) {
        ReleaseCardLock();
        ShowCatalogueMessage(task, ')');
        return summary;
    }

    // Later requests of the run replace the session's answer.
    const QByteArray answer = requestSession.Response();
    const ServerFeatures features = ServerFeatures::Agreed(requestSession, UnderstoodFeatures());
    // A new updater in place keeps the lock until it is started with it.
    if (!ContinueWithAnswer(task, requestSession, downloadSession, answer, features, summary))
        ReleaseCardLock();
    return summary;
}

} // namespace

int UpdateWorker(UpdateTask& task)
{
    HttpSession requestSession;
    HttpSession downloadSession;

    if (task.serial.isEmpty() || task.password.isEmpty()) {
        ShowCatalogueMessage(task, '\'');
        return 0;
    }

    // One run at a time changes a card; a run that finds another changes nothing.
    switch (TakeCardLock()) {
    case CardLockState::Held:
        break;
    case CardLockState::Busy:
        task.window->ShowMessageBox(NoticeText(Notice::CardBusy), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
        return 0;
    case CardLockState::WriteProtected:
        task.window->ShowMessageBox(NoticeText(Notice::CardWriteProtected), MessageBoxButtons::Ok, MessageBoxIcon::None);
        return 0;
    case CardLockState::Failed:
        task.window->ShowMessageBox(CatalogueTextWithNumber(':', kCardLockFileNumber), MessageBoxButtons::Ok,
                                    MessageBoxIcon::None);
        return 0;
    }

    // What crashed runs left half-written at the root (a new updater's
    // temporary file among them) is this run's to remove now.
    RemoveCardTemporaries(CardRoot());
    RemoveOldUpdater();

    ProgressState& progress = GetProgressState();
    progress.SetCurrent(0);
    progress.SetStatus(GetCatalogueText('(').toString());
    HandOverStatus(*task.window);

    const auto started = std::chrono::steady_clock::now();
    const RunSummary summary = CheckAndContinue(task, requestSession, downloadSession);
    const auto taken = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    progress.AppendStatus(RunClosingLine(summary, taken.count()));
    HandOverStatus(*task.window);
    return 0;
}
