#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <thread>

// A proxy on 127.0.0.1 in front of a server on loopback that closes each
// connection after its answer (php -S does): it passes every request on and
// its answer back, and can cut an answer short, as a dropped link does, or
// answer in the server's place with an error page, as an overloaded
// balancer does. It can also play an old server in front of a new one: the
// answers lose their X-QTR5800-Features header, or the file requests their
// o= field.
class CuttingProxy {
public:
    // For each request: the bytes of its answer's body that reach the
    // client before the connection is cut; kWhole lets the whole answer
    // through; kRefused answers 503 with an HTML page without asking the
    // server.
    static constexpr qint64 kWhole = -1;
    static constexpr qint64 kRefused = -2;
    // Answered 410, as a cache answers a signed link that has expired.
    static constexpr qint64 kGone = -3;
    using Cut = std::function<qint64(const QByteArray& request)>;
    // What a cut connection does next: it closes, or it stays open and
    // silent, as a link that hangs does, until the proxy ends.
    enum class AfterCut { Close, Hold };
    enum class Server {
        AsItIs,
        WithoutFeatures, // the answers carry no features header
        IgnoringOffsets, // the file requests reach the server without o=
    };

    CuttingProxy(quint16 serverPort, Cut cut, Server server = Server::AsItIs, AfterCut afterCut = AfterCut::Close);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The requests as the client sent them.
    QList<QByteArray> Requests() const;
    // The connections held after their cut.
    int Held() const;

private:
    void Serve();
    // Whether the answer was cut.
    bool Relay(int client, const QByteArray& request);

    quint16 m_serverPort;
    Cut m_cut;
    Server m_server;
    AfterCut m_afterCut;
    QList<int> m_held;
    int m_listener = -1;
    quint16 m_port = 0;
    mutable QMutex m_lock;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

// The body of a request (after its head).
QByteArray RequestBody(const QByteArray& request);

// The cuts of the answers to the requests that `matches` picks, in turn
// (CuttingProxy::Cut); the requests after the last, and all others, pass whole.
CuttingProxy::Cut CutsInTurn(std::function<bool(const QByteArray& request)> matches, QList<qint64> cuts);

// The answers to the file requests for entry `index` of the list: the first
// passes `first` bytes of its body, every later one `later`
// (CuttingProxy::Cut); other requests pass whole.
CuttingProxy::Cut CutEntryAnswers(int index, qint64 first, qint64 later);
