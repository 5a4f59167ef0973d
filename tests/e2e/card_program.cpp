/*
 * Builds the catalogue and the byte-exact files that the end-to-end tests compare against, and
 * runs the built program from a temporary card. PublishCatalogue and ExpectedVerDat take the same
 * file list, so what the server offers and what the card must hold come from one source. A
 * CardProgram copies the program in when constructed, and Start launches that copy. Processes left
 * behind are found through /proc by their working directory, and both the checks and the clean-up
 * rest on that list.
 */
#include "card_program.h"

#include "reference_server.h"
#include "wait_until.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>
#include <algorithm>

#include <csignal>
#include <unistd.h>

namespace {

// A ver.dat record is 284 bytes: name 248, size 4, version 15, flag 1, MD5 16.
constexpr int kNameBytes = 248;
constexpr int kVersionBytes = 15;

// Cuts longer input to size, then fills with zero bytes: "2.1.0" in 15 bytes gets ten zeros. A
// value that fills the field has no terminating zero.
QByteArray Padded(const QByteArray& bytes, int size)
{
    QByteArray padded = bytes.left(size);
    padded.append(QByteArray(size - padded.size(), '\0'));
    return padded;
}

// ver.dat is sorted by this form, and the separator matters: "/" sorts before the digits, "\"
// after them.
QByteArray CardName(const QString& cardPath)
{
    return QString(cardPath).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8();
}

QString LinkTarget(const QString& link)
{
    return QFileInfo(link).symLinkTarget();
}

// A process that is ending has already given up its memory, so it has no
// command line left; a helper that ends just after the program (as the
// sanitizers' symbolizer does in the sanitizer build) is not left running.
bool IsEnding(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return commandLine.open(QIODevice::ReadOnly) && commandLine.read(1).isEmpty();
}

} // namespace

bool PublishCatalogue(const ReferenceServer& server, const std::vector<CatalogueFile>& files)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    OpenToServerUser(folder.path());
    QByteArray manifest;
    for (const CatalogueFile& file : files) {
        const QString path = folder.filePath(file.cardPath);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
            return false;
        // The firmware's line reads sys/firmware.bin, 1 and 2.1.0, separated by tabs.
        if (file.versioned)
            manifest += file.cardPath.toUtf8() + "\t1\t" + file.version + "\n";
    }
    QFile manifestFile(folder.filePath(QStringLiteral("manifest.tsv")));
    if (!manifestFile.open(QIODevice::WriteOnly) || manifestFile.write(manifest) != manifest.size())
        return false;
    // The object is still in scope when Admin runs, so without this close the manifest could still
    // sit in its write buffer.
    manifestFile.close();
    return server.Admin({QStringLiteral("publish"), folder.path()});
}

QByteArray ExpectedVerDat(std::vector<CatalogueFile> files)
{
    std::sort(files.begin(), files.end(), [](const CatalogueFile& a, const CatalogueFile& b) {
        return CardName(a.cardPath) < CardName(b.cardPath);
    });
    QByteArray verDat;
    for (const CatalogueFile& file : files) {
        verDat += Padded(CardName(file.cardPath), kNameBytes);
        // 70003 bytes is 0x00011173, stored as 73 11 01 00.
        const quint32 size = qToLittleEndian(quint32(file.bytes.size()));
        verDat += QByteArray(reinterpret_cast<const char*>(&size), sizeof size);
        verDat += Padded(file.version, kVersionBytes);
        verDat += char(file.versioned ? 1 : 0);
        verDat += QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5);
    }
    return verDat;
}

QByteArray CredentialsFileBytes(const QByteArray& serial, const QByteArray& password)
{
    return "serial=" + serial + "\r\npass=" + password + "\r\n";
}

// The mount is made before the body runs, so the program is copied onto the mounted card. A failed
// copy shows up in IsValid, which looks for the file.
CardProgram::CardProgram(CardFormat format)
    : m_mount(format, Root())
{
    const QString program = Path(QStringLiteral("qtr5800.exe"));
    QFile::copy(QStringLiteral(QTR5800_PROGRAM), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProgram(program);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
}

// The body runs before the members are destroyed, so no process still holds the card when m_mount
// goes.
CardProgram::~CardProgram()
{
    EndAll();
}

bool CardProgram::IsValid() const
{
    return CardFolder::IsValid() && m_mount.IsMounted() && Exists(QStringLiteral("qtr5800.exe"));
}

QProcessEnvironment CardProgram::Environment(const QString& serverUrl, const QString& caFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.endsWith(QLatin1String("_proxy"), Qt::CaseInsensitive))
            environment.remove(name);
    }
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QTR5800_UPDATE_PUBKEY"));
    environment.remove(QStringLiteral("QTR5800_CATALOGUE_PUBKEY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTR5800_SERVER_URL"), serverUrl);
    // Removed even when no caFile is given, so that a value from the tester's shell cannot reach
    // the program.
    environment.remove(QStringLiteral("QTR5800_CA_FILE"));
    if (!caFile.isEmpty())
        environment.insert(QStringLiteral("QTR5800_CA_FILE"), caFile);
    return environment;
}

QProcessEnvironment CardProgram::ConsoleEnvironment(const QString& serverUrl)
{
    QProcessEnvironment environment = Environment(serverUrl);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

void CardProgram::KeepOutput()
{
    // An empty name undoes the redirection to the null device. It takes effect at the next Start,
    // so call this first.
    m_process.setStandardOutputFile(QString());
    m_process.setStandardErrorFile(QString());
}

QByteArray CardProgram::StandardOutput()
{
    // Reading empties the buffer: a second call returns only what has arrived since.
    return m_process.readAllStandardOutput();
}

QByteArray CardProgram::StandardError()
{
    return m_process.readAllStandardError();
}

bool CardProgram::Start(const QStringList& arguments, const QProcessEnvironment& environment,
                        const QString& workingDirectory)
{
    m_process.setWorkingDirectory(workingDirectory.isEmpty() ? Root() : workingDirectory);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    m_process.start();
    return m_process.waitForStarted(10000);
}

qint64 CardProgram::Pid() const
{
    return m_process.processId();
}

bool CardProgram::WaitForExit(int timeoutMs)
{
    // Also false when the process had already finished before the call, not just on a timeout.
    return m_process.waitForFinished(timeoutMs);
}

int CardProgram::ExitCode() const
{
    return m_process.exitCode();
}

bool CardProgram::ExitedNormally() const
{
    // The state is checked too, because exitStatus reads NormalExit before a process has ended.
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit;
}

std::vector<qint64> CardProgram::ProcessesInCard() const
{
    // The links in /proc hold resolved paths, so the root must be resolved before comparing. Only
    // the root itself matches, not a folder below it.
    const QString card = QDir(Root()).canonicalPath();
    const qint64 self = ::getpid();
    std::vector<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        // A process that has ended, or that is not ours to see, has no readable cwd.
        if (LinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)) == card && !IsEnding(pid))
            pids.push_back(pid);
    }
    return pids;
}

bool CardProgram::NothingLeftInCard() const
{
    constexpr int kHelperEndMs = 10000;
    return WaitUntil([&] { return ProcessesInCard().empty(); }, kHelperEndMs);
}

std::vector<qint64> CardProgram::CardProgramsRunning() const
{
    // The closing slash keeps a card at /tmp/card1 from matching a program under /tmp/card10.
    const QString card = QDir(Root()).canonicalPath() + QLatin1Char('/');
    std::vector<qint64> programs;
    for (qint64 pid : ProcessesInCard()) {
        if (LinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).startsWith(card))
            programs.push_back(pid);
    }
    return programs;
}

void CardProgram::EndProcess(qint64 pid)
{
    // The program started here is ended through QProcess, which then collects it and updates its
    // state. Other processes are not its to wait for, so they get a plain signal and the list is
    // polled until the pid is gone.
    if (pid == m_process.processId() && m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
        return;
    }
    ::kill(pid_t(pid), SIGKILL);
    WaitUntil([&] {
        const std::vector<qint64> left = ProcessesInCard();
        return std::find(left.begin(), left.end(), pid) == left.end();
    }, 10000);
}

void CardProgram::EndAll()
{
    // The started program goes first, by its own pid, since it may run in another working
    // directory and be absent from the list. The list is read afterwards and so includes helpers
    // that outlived it.
    if (m_process.state() != QProcess::NotRunning)
        EndProcess(m_process.processId());
    for (qint64 pid : ProcessesInCard())
        EndProcess(pid);
}
