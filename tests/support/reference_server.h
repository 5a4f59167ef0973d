#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// One request as the reference server logged it.
struct ServerRequest {
    struct Part {
        QString name;
        QString filename;  // null for a plain text part
        qint64 size = 0;
        QString value;     // null for a file part
    };
    QString method;
    QString path;
    QString query;
    QString userAgent;
    QString contentType;
    QString cookie;  // null when the request carried no Cookie header
    QByteArray body; // a form post's body, its password shown as "[hidden]"
    std::vector<Part> parts;
};

// Embedded: php -S with SQLite, over http. Production: a load balancer and two
// nodes of nginx and PHP-FPM on PostgreSQL (server/bin/qtr-production), over
// https with a test CA.
enum class ServerStack { Embedded, Production };

// The reference update server on 127.0.0.1, on a free port, with a data
// folder of its own that disappears with the object.
class ReferenceServer {
public:
    explicit ReferenceServer(ServerStack stack = ServerStack::Embedded);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    bool Start();
    void Stop();
    // The embedded server offers signed links ("links") from its next Start,
    // with a secret of its own (the production stack makes one itself).
    void OfferLinks() { m_offerLinks = true; }
    // Ends the embedded server at once, as a crash would, for good: the script
    // first, so that it starts no PHP again, then PHP, even one held still.
    void Kill();
    // The PHP process that serves the requests (qtr-serve starts it again when
    // it ends after having served), to hold it still or kill it in the middle
    // of an answer; 0 when there is none.
    qint64 ServingPid() const;

    QString BaseUrl() const;
    QString DataDir() const;
    // The CA file that clients must trust for BaseUrl(); empty over http.
    QString CaFile() const;
    quint16 Port() const { return m_port; }

    // Runs server/bin/qtr-admin on this server's data folder.
    bool Admin(const QStringList& args, QString* output = nullptr) const;

    // The devices' minisign public key line, which publishing checks a new
    // updater's signature against.
    void SetDevicesPublicKey(const QByteArray& line) { m_devicesKey = line; }

    // Offers `file`, signed, as updater `version` of this program's platform,
    // or withdraws the offer.
    bool OfferUpdater(const QString& version, const QString& file) const;
    bool WithdrawUpdater() const;
    // The path at which this program's platform is offered updater `name`.
    static QString UpdaterPath(const QString& name);

    // Signs `file` with a release key of the server's own (made on first
    // use, then the devices' key) and offers it as updater `version`.
    bool OfferSignedUpdater(const QString& version, const QString& file);

    std::vector<ServerRequest> Requests() const;
    void ClearRequests() const;

private:
    bool StartEmbedded();
    bool StartProduction();

    ServerStack m_stack;
    // The data folder, or the production stack's folder.
    QTemporaryDir m_data;
    bool m_productionRunning = false;
    QString m_productionUrl;
    QTemporaryDir m_releaseKeys;
    QByteArray m_devicesKey;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_offerLinks = false;
};

QString SourcePath(const QString& relative);

// A port on 127.0.0.1 that nothing listens on, or 0.
quint16 FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port.
bool AcceptsOnLoopback(quint16 port);

// Lets the production stack's unprivileged user into a folder, for what it
// must read or keep there.
void OpenToServerUser(const QString& folder);

// Runs the minisign tool; true when it succeeded.
bool RunMinisign(const QStringList& args);
