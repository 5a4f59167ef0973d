/*
 * Starts, stops and queries an update server for tests by running its command-line scripts.
 * Start() takes one of two paths: the embedded one picks a free port and polls it until the server
 * accepts, the production one runs a start command and reads the address from its output.
 * Publishing goes through Admin(), which hands the devices' key to the tool in its environment,
 * and Requests() parses the log in the data folder. Both stacks keep their files under m_data, so
 * the processes have to end before that folder goes; the destructor calls Stop() for this.
 */
#include "reference_server.h"

#include "net/updater_platform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding to port 0 lets the kernel choose, and getsockname() tells which port it was. The socket
// is closed before returning, so another process may take the port before the caller does;
// StartEmbedded() therefore allows several attempts.
quint16 FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool AcceptsOnLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

QString SourcePath(const QString& relative)
{
    return QDir(QStringLiteral(QTR5800_SOURCE_DIR)).filePath(relative);
}

void OpenToServerUser(const QString& folder)
{
    // This is mode 0755. It replaces the owner-only access that a QTemporaryDir starts with.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

bool RunMinisign(const QStringList& args)
{
    QProcess minisign;
    minisign.setStandardOutputFile(QProcess::nullDevice());
    minisign.setStandardErrorFile(QProcess::nullDevice());
    minisign.start(QStringLiteral("minisign"), args);
    // With the channel closed, a read from standard input meets end of file instead of waiting out
    // the 30 seconds.
    minisign.closeWriteChannel();
    return minisign.waitForFinished(30000) && minisign.exitStatus() == QProcess::NormalExit
           && minisign.exitCode() == 0;
}

ReferenceServer::ReferenceServer(ServerStack stack)
    : m_stack(stack)
{
}

ReferenceServer::~ReferenceServer()
{
    Stop();
}

bool ReferenceServer::Start()
{
    if (!m_data.isValid())
        return false;
    return m_stack == ServerStack::Production ? StartProduction() : StartEmbedded();
}

bool ReferenceServer::StartProduction()
{
    OpenToServerUser(m_data.path());
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Two nodes, which take a device's requests in turn.
    start.start(SourcePath(QStringLiteral("server/bin/qtr-production")),
                {QStringLiteral("start"), m_data.path(), QStringLiteral("2")});
    // Set before the outcome is known, so that Stop() also takes down a stack that came up only in
    // part.
    m_productionRunning = true;
    if (!start.waitForFinished(120000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
        Stop();
        return false;
    }
    // The address is the second word of the output, trimmed of its line end. With a one-word
    // output value(1) is an empty string, and the https test below fails.
    const QStringList urls = QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char(' '));
    m_productionUrl = urls.value(1).trimmed();
    return m_productionUrl.startsWith(QLatin1String("https://"));
}

bool ReferenceServer::StartEmbedded()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackPort();
        if (m_port == 0)
            continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTR5800_DATA"), m_data.path());
        if (m_offerLinks) {
            const QString secret = QDir(m_data.path()).filePath(QStringLiteral("link-secret"));
            // file is closed, and its text flushed, at the end of this block, before the server
            // starts and is pointed to it by the environment.
            QFile file(secret);
            if (!file.open(QIODevice::WriteOnly) || file.write("a-secret-of-the-tests-own-0123456789\n") <= 0)
                return false;
            env.insert(QStringLiteral("QTR5800_LINK_SECRET_FILE"), secret);
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(SourcePath(QStringLiteral("server/bin/qtr-serve")), {QString::number(m_port)});
        if (!m_process.waitForStarted(5000))
            return false;
        // Up to 500 tries 10 ms apart, about 5 seconds. A process that has ended meanwhile, for
        // example because the port was taken, breaks off the wait and leads to a new attempt on a
        // newly chosen port.
        for (int i = 0; i < 500; ++i) {
            if (AcceptsOnLoopback(m_port))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(10);
        }
        // The next attempt starts the same QProcess, which must not be running by then.
        Stop();
    }
    return false;
}

qint64 ReferenceServer::ServingPid() const
{
    const qint64 script = m_process.processId();
    // The kernel lists the children of the script's main thread here, separated by spaces: "4321
    // 4322 " gives 4321. An empty list yields an empty first item, which converts to 0.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(script));
    if (script == 0 || !children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}

void ReferenceServer::Stop()
{
    // Cleared whatever the command's outcome, so a second Stop(), such as the destructor's, does
    // not run it again.
    if (m_productionRunning) {
        QProcess stop;
        stop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stop.start(SourcePath(QStringLiteral("server/bin/qtr-production")), {QStringLiteral("stop"), m_data.path()});
        stop.waitForFinished(60000);
        m_productionRunning = false;
    }
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        // The script would leave its server behind, still holding the test's
        // stderr.
        if (const qint64 serving = ServingPid())
            ::kill(pid_t(serving), SIGKILL);
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void ReferenceServer::Kill()
{
    // Read first: once the script is dead its child has another parent and can no longer be found
    // through it.
    const qint64 serving = ServingPid();
    m_process.kill();
    m_process.waitForFinished(3000);
    if (serving)
        ::kill(pid_t(serving), SIGKILL);
}

QString ReferenceServer::BaseUrl() const
{
    if (m_stack == ServerStack::Production)
        return m_productionUrl;
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ReferenceServer::DataDir() const
{
    return m_stack == ServerStack::Production ? QDir(m_data.path()).filePath(QStringLiteral("data")) : m_data.path();
}

QString ReferenceServer::CaFile() const
{
    return m_stack == ServerStack::Production ? QDir(m_data.path()).filePath(QStringLiteral("tls/ca.pem")) : QString();
}

bool ReferenceServer::Admin(const QStringList& args, QString* output) const
{
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // m_devicesKey is passed on each call, since the tool is a new process each time; it is empty
    // until a key has been set.
    env.insert(QStringLiteral("QTR5800_UPDATE_PUBKEY"), QString::fromLatin1(m_devicesKey));
    admin.setProcessEnvironment(env);
    admin.setProcessChannelMode(QProcess::MergedChannels);
    if (m_stack == ServerStack::Production)
        admin.start(SourcePath(QStringLiteral("server/bin/qtr-production")),
                    QStringList{QStringLiteral("admin"), m_data.path()} + args);
    else
        admin.start(SourcePath(QStringLiteral("server/bin/qtr-admin")),
                    QStringList{QStringLiteral("--data"), m_data.path()} + args);
    if (!admin.waitForFinished(30000))
        return false;
    const QString text = QString::fromUtf8(admin.readAll());
    if (output)
        *output = text;
    return admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0;
}

bool ReferenceServer::OfferSignedUpdater(const QString& version, const QString& file)
{
    const QDir keys(m_releaseKeys.path());
    const QString publicKey = keys.filePath(QStringLiteral("release.pub"));
    const QString secretKey = keys.filePath(QStringLiteral("release.key"));
    // The pair is made once and kept, so updaters offered later carry the same key.
    if (!QFile::exists(secretKey)
        && !RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), publicKey,
                         QStringLiteral("-s"), secretKey}))
        return false;
    QFile key(publicKey);
    if (!key.open(QIODevice::ReadOnly))
        return false;
    // Must be set before OfferUpdater(), whose Admin() call passes it to the publishing tool.
    m_devicesKey = key.readAll();
    // minisign writes the signature beside file, and only then is file offered; a failed signing
    // offers nothing.
    return RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), secretKey, QStringLiteral("-m"), file})
           && OfferUpdater(version, file);
}

bool ReferenceServer::OfferUpdater(const QString& version, const QString& file) const
{
    return Admin({QStringLiteral("client-update"), version, file, QStringLiteral("--platform"),
                  QString::fromLatin1(UpdaterPlatform())});
}

bool ReferenceServer::WithdrawUpdater() const
{
    return Admin({QStringLiteral("client-update"), QStringLiteral("none"), QStringLiteral("--platform"),
                  QString::fromLatin1(UpdaterPlatform())});
}

QString ReferenceServer::UpdaterPath(const QString& name)
{
    // The server's kind of published file for each platform's updater.
    const QString kind = UpdaterPlatform().startsWith("windows-") ? QStringLiteral("updater")
                                                                  : QStringLiteral("updater-linux");
    // On a platform not starting with "windows-", the name "a.bin" gives
    // "/download.php/updater-linux/a.bin".
    return QStringLiteral("/download.php/") + kind + QLatin1Char('/') + name;
}

std::vector<ServerRequest> ReferenceServer::Requests() const
{
    std::vector<ServerRequest> requests;
    QFile log(QDir(DataDir()).filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    while (!log.atEnd()) {
        // The log holds one JSON object per line. A line that does not parse gives an empty object
        // and is skipped.
        const QJsonObject o = QJsonDocument::fromJson(log.readLine()).object();
        if (o.isEmpty())
            continue;
        ServerRequest r;
        r.method = o.value(QStringLiteral("method")).toString();
        r.path = o.value(QStringLiteral("path")).toString();
        r.query = o.value(QStringLiteral("query")).toString();
        r.userAgent = o.value(QStringLiteral("user_agent")).toString();
        r.contentType = o.value(QStringLiteral("content_type")).toString();
        // Assigned only when it is a string, so that a JSON null or an absent key stays a null
        // QString, apart from an empty cookie.
        const QJsonValue cookie = o.value(QStringLiteral("cookie"));
        if (cookie.isString())
            r.cookie = cookie.toString();
        r.body = o.value(QStringLiteral("body")).toString().toUtf8();
        for (const QJsonValue& p : o.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject po = p.toObject();
            ServerRequest::Part part;
            part.name = po.value(QStringLiteral("name")).toString();
            if (po.value(QStringLiteral("filename")).isString())
                part.filename = po.value(QStringLiteral("filename")).toString();
            part.size = po.value(QStringLiteral("size")).toInteger();
            if (po.value(QStringLiteral("value")).isString())
                part.value = po.value(QStringLiteral("value")).toString();
            r.parts.push_back(part);
        }
        requests.push_back(r);
    }
    return requests;
}

void ReferenceServer::ClearRequests() const
{
    QFile::resize(QDir(DataDir()).filePath(QStringLiteral("requests.log")), 0);
}
