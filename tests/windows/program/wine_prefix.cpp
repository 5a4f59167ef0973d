#include "wine_prefix.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

constexpr int kSetUpTimeoutMs = 120000;
// Where fonts-wine puts Wine's own fonts.
constexpr char kWineFontFolder[] = "/usr/share/wine/fonts";

} // namespace

WinePrefix::WinePrefix()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const WineRun boot = Run({QStringLiteral("wineboot"), QStringLiteral("--init")}, Environment(), kSetUpTimeoutMs);
    m_valid = boot.finished && boot.exitCode == 0;
    if (!m_valid) {
        m_error = QStringLiteral("Wine could not set up its prefix (exit %1): %2")
                      .arg(boot.exitCode)
                      .arg(QString::fromLocal8Bit(boot.standardError));
        return;
    }
    InstallWineFonts();
    // What the set-up left running has no display: the programs start afresh.
    EndProcesses();
}

// Wine reads its own fonts (Tahoma, the dialog font that "MS Shell Dlg"
// stands for) only from the prefix's Fonts folder, and this Wine's set-up
// puts none there; without them Qt takes the first family it knows for the
// dialog font, a serif one. Every Windows has Tahoma.
void WinePrefix::InstallWineFonts()
{
    const QDir fonts(QDir(m_folder.path()).filePath(QStringLiteral("drive_c/windows/Fonts")));
    const QDir wineFonts{QLatin1String(kWineFontFolder)};
    for (const QString& font : wineFonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        if (!QFile::link(wineFonts.filePath(font), fonts.filePath(font))) {
            m_valid = false;
            m_error = QStringLiteral("cannot put %1 in the prefix's Fonts folder").arg(font);
            return;
        }
    }
    if (!fonts.exists(QStringLiteral("tahoma.ttf"))) {
        m_valid = false;
        m_error = QStringLiteral("Wine's Tahoma is missing: scripts/setup installs it (fonts-wine)");
    }
}

WinePrefix::~WinePrefix()
{
    EndProcesses();
}

void WinePrefix::EndProcesses() const
{
    QProcess server;
    server.setProcessEnvironment(Environment());
    server.start(QStringLiteral("wineserver"), {QStringLiteral("--kill")});
    server.waitForFinished(30000);
    // The server ends its processes, then itself.
    QProcess wait;
    wait.setProcessEnvironment(Environment());
    wait.start(QStringLiteral("wineserver"), {QStringLiteral("--wait")});
    wait.waitForFinished(30000);
}

bool WinePrefix::MapDrive(char letter, const QString& folder) const
{
    const QString link = QDir(m_folder.path()).filePath(QStringLiteral("dosdevices/%1:").arg(QLatin1Char(letter)));
    QFile::remove(link);
    return QFile::link(folder, link);
}

QProcessEnvironment WinePrefix::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.endsWith(QLatin1String("_proxy"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("QTR5800_")))
            environment.remove(name);
    }
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("WINEPREFIX"), m_folder.path());
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No offers to install Mono or Gecko.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    return environment;
}

WineRun WinePrefix::Run(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs) const
{
    QProcess wine;
    Start(wine, arguments, environment);
    return Finish(wine, timeoutMs);
}

void WinePrefix::Start(QProcess& wine, const QStringList& arguments, const QProcessEnvironment& environment) const
{
    wine.setProcessEnvironment(environment);
    wine.start(QStringLiteral("wine"), arguments);
    wine.closeWriteChannel();
}

WineRun WinePrefix::Finish(QProcess& wine, int timeoutMs)
{
    WineRun run;
    run.finished = wine.state() == QProcess::NotRunning || wine.waitForFinished(timeoutMs);
    if (!run.finished) {
        wine.kill();
        wine.waitForFinished(5000);
    }
    run.exitCode = wine.exitStatus() == QProcess::NormalExit ? wine.exitCode() : -1;
    run.standardOutput = wine.readAllStandardOutput();
    run.standardError = wine.readAllStandardError();
    return run;
}

QString WindowsProgram()
{
    return qEnvironmentVariable("QTR5800_WINDOWS_PROGRAM");
}
