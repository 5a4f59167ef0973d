#include "console/console_run.h"

#include "card/card_location.h"
#include "card/card_lock.h"
#include "card/card_root.h"
#include "card/credentials_file.h"
#include "console/console_options.h"
#include "console/console_window.h"
#include "console/interrupt_signals.h"
#include "console/password_prompt.h"
#include "net/http_session.h"
#include "net/server_config.h"
#include "services/manual_download.h"
#include "task/task_thread.h"
#include "task/update_task.h"
#include "text/exit_codes.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "update/card_recognition.h"
#include "update/finish_self_replacement.h"
#include "update/new_updater_start.h"
#include "update/update_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char kPasswordVariable[] = "QTR5800_PASSWORD";
constexpr MessageKey kPasswordCaption = 0x06;

int Code(ExitCode code)
{
    return static_cast<int>(code);
}

// The text stays plain even with --json, because RunConsole makes its report only after the last
// of these checks.
int UsageError(const QString& text)
{
    WriteLine(stderr, QStringLiteral("qtr5800: ") + text);
    WriteLine(stderr, QStringLiteral("Try 'qtr5800.exe --cli --help'."));
    return Code(ExitCode::Usage);
}

// The base URL without its trailing "/"; empty when it is no http(s) URL.
QString ServerBase(const QString& text)
{
    QString url = text;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    const QUrl parsed(url, QUrl::StrictMode);
    const bool web = parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https");
    return parsed.isValid() && web && !parsed.host().isEmpty() ? url : QString();
}

// The exit code of a run ended by a signal. Ctrl+C is the owner's own
// doing, and is answered on standard error whatever the report's form.
int Interrupted(int signal)
{
    if (signal == SIGINT)
        WriteLine(stderr, NoticeText(Notice::Interrupted));
    return InterruptExitCode(signal);
}

std::unique_ptr<RunReport> MakeReport(const ConsoleOptions& options)
{
    // --json is looked at first, so --quiet changes nothing in a JSON report.
    if (options.json)
        return MakeJsonReport(stdout, stderr);
    return MakeTextReport(stdout, stderr, ::isatty(STDOUT_FILENO) == 1, options.quiet);
}

struct Credentials {
    QString serial;
    QString password;
    QString typedPassword; // the password when it was typed at the prompt
    bool passwordForRunOnly = false; // from the environment or the prompt, not from pass.ini
};

// --serial before pass.ini; the environment's password before pass.ini's;
// the prompt when neither holds one. Empty values end the run in the
// engine, with its own message.
Credentials FindCredentials(const ConsoleOptions& options)
{
    Credentials credentials;
    ReadCredentialsFile(credentials.serial, credentials.password);
    if (!options.serial.isEmpty())
        credentials.serial = options.serial;
    const QString fromEnvironment = qEnvironmentVariable(kPasswordVariable);
    if (!fromEnvironment.isEmpty()) {
        credentials.password = fromEnvironment;
        credentials.passwordForRunOnly = true;
    }
    if (credentials.password.isEmpty() && !credentials.serial.isEmpty() && CanAskPassword()) {
        const QString prompt = GetCatalogueText(kPasswordCaption).toString() + QStringLiteral(": ");
        credentials.typedPassword = AskPassword(prompt).value_or(QString());
        credentials.password = credentials.typedPassword;
        credentials.passwordForRunOnly = true;
    }
    return credentials;
}

} // namespace

int RunConsole(const QStringList& arguments)
{
    const ParsedConsoleOptions parsed = ParseConsoleOptions(arguments);
    if (!parsed.error.isEmpty())
        return UsageError(parsed.error);
    ConsoleOptions options = parsed.options;
    if (options.help) {
        std::fputs(ConsoleUsage().toUtf8().constData(), stdout);
        return Code(ExitCode::Success);
    }
    if (options.version) {
        WriteLine(stdout, QStringLiteral("qtr5800 ") + QCoreApplication::applicationVersion());
        return Code(ExitCode::Success);
    }
    if (!InstallInterruptHandlers())
        return UsageError(QStringLiteral("cannot handle signals"));

    // Named from where the command was given, before the card becomes the
    // working directory.
    if (!options.manualFile.isEmpty())
        options.manualFile = QDir::current().absoluteFilePath(options.manualFile);
    const CardLocation card =
        LocateCard(ProcessCardFacts(options.card.isEmpty() ? std::nullopt : std::optional<QString>(options.card)));
    if (card.kind == CardLocationKind::Ask)
        return UsageError(QStringLiteral("the program is installed: name the card's folder with --card DIR"));
    if (card.kind == CardLocationKind::NoSuchFolder)
        return UsageError(QStringLiteral("no card folder '%1'").arg(card.folder));
    // The program's own folder holds it; a named folder may be anything.
    if (!options.card.isEmpty() && !options.newCard && !IsCardFolder(card.folder)) {
        WriteLine(stderr, QStringLiteral("qtr5800: %1: %2 %3")
                              .arg(QDir::toNativeSeparators(card.folder), NoticeText(Notice::NotACard),
                                   NoticeText(Notice::NotACardHint)));
        return Code(ExitCode::Usage);
    }
    if (!QDir::setCurrent(card.folder))
        return UsageError(QStringLiteral("no card folder '%1'").arg(card.folder));
    if (!options.server.isEmpty()) {
        const QString base = ServerBase(options.server);
        if (base.isEmpty())
            return UsageError(QStringLiteral("'%1' is no http or https URL").arg(options.server));
        SetServerBaseUrl(base);
    }

    if (options.restart)
        FinishSelfReplacement();
    const Credentials credentials = FindCredentials(options);
    if (const int signal = InterruptSignal())
        return Interrupted(signal);

    auto window = std::make_shared<ConsoleWindow>(MakeReport(options), options.manualFile, [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    window->Report().Start(QCoreApplication::applicationVersion(), CardRoot());

    // The first signal ends the run in order; a second one at once.
    bool interrupted = false;
    WatchInterrupts(QCoreApplication::instance(), [&] {
        if (interrupted)
            std::_Exit(Interrupted(InterruptSignal()));
        interrupted = true;
        window->Close();
        CancelAllTransfers();
    });

    auto task = std::make_unique<UpdateTask>();
    task->window = window;
    task->serial = credentials.serial;
    task->password = credentials.password;
    task->updaterPath = QCoreApplication::applicationFilePath().left(kMaxUpdaterPathLength);
    task->notify = 1;
    task->mayReplaceItself = !card.installed;
    task->restarted = options.restart;
    task->passwordForRunOnly = credentials.passwordForRunOnly;
    // Nobody watches a command-line run: its check always says so.
    const bool manual = !options.manualFile.isEmpty();
    task->batch = manual ? 0 : 1;
    TaskBody body = manual ? TaskBody(DownloadManual) : TaskBody(UpdateWorker);
    if (!StartTaskThread(std::move(body), std::move(task), manual ? TaskKind::Manual : TaskKind::Update)) {
        window->ReportEnd(Code(ExitCode::DownloadFailed));
        return Code(ExitCode::DownloadFailed);
    }
    QCoreApplication::exec();

    int code = Code(window->Outcome());
    if (interrupted) {
        code = InterruptExitCode(InterruptSignal());
    } else if (window->NewUpdaterReady()) {
        // The new updater inherits the card's lock, so no other run steps in.
        const NewUpdaterRun run = HandOnCardLock()
            ? ContinueInNewUpdater(RestartArguments(options), credentials.typedPassword)
            : NewUpdaterRun{std::nullopt, QStringLiteral("the card's lock cannot be handed on")};
        if (run.exitCode) {
            // The new updater reported the run's end itself.
            if (!EndTaskThreads())
                std::_Exit(*run.exitCode);
            return *run.exitCode;
        }
        WriteLine(stderr, QStringLiteral("qtr5800: cannot start new_qtr5800.exe: ") + run.failure);
        code = Code(ExitCode::DownloadFailed);
    } else if (!manual) {
        window->ReportSuccessOfUpdate();
        code = Code(window->Outcome());
    }
    window->ReportEnd(code);
    if (interrupted)
        Interrupted(InterruptSignal());
    // A worker still holding its task ends with the process.
    if (!EndTaskThreads())
        std::_Exit(code);
    return code;
}
