#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <thread>

// A minimal HTTP peer on 127.0.0.1 for what the reference server cannot
// play: a proxy that answers every request itself, a server whose connection
// breaks in the middle of an answer, or a peer that accepts and then falls
// silent, or a server that offers what the reference server refuses to
// publish. It records every request it reads, head and body.
class LoopbackPeer {
public:
    // Answer: the whole body. Truncated: the body, then the connection
    // closes although the stated length promised more. Silent: nothing.
    enum class Mode { Answer, Truncated, Silent };
    // Decides per request whether it is answered; a request judged false
    // has its connection closed unanswered, so its transfer fails.
    using Judge = std::function<bool(const QByteArray& request)>;
    // Scripts a whole answer per request: its status and body.
    // With cutShort, the connection closes before the stated length, like
    // a server that dies in the middle of an answer.
    // With unframed, an HTTP/1.0 answer without Content-Length: the body
    // ends where the connection closes, so a cut cannot be told from the end.
    struct Answer {
        int status = 200;
        QByteArray body;
        bool cutShort = false;
        bool unframed = false;
    };
    using Script = std::function<Answer(const QByteArray& request)>;

    // The HTTP status of the answer to a request; 200 when none is given.
    using Status = std::function<int(const QByteArray& request)>;

    explicit LoopbackPeer(Mode mode, QByteArray answerBody = "peer", Judge judge = {}, Status status = {});
    explicit LoopbackPeer(Script script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    quint16 Port() const { return m_port; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QList<QByteArray> Requests() const;
    QList<QByteArray> RequestHeads() const;

private:
    void Serve();

    Mode m_mode;
    QByteArray m_answerBody;
    Judge m_judge;
    Status m_status;
    Script m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    mutable QMutex m_lock;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

// The Content-Length that an HTTP head names; 0 when none.
qsizetype HttpContentLength(const QByteArray& head);
// Reads one request from a connected socket: the head and as much body as
// its Content-Length names (less when the peer falls silent for 5 s).
QByteArray ReadHttpRequest(int socket);

// A socket listening on 127.0.0.1 at a free port, which port receives; -1
// when none could be made.
int ListenOnLoopback(quint16& port);
// Ends the accepting thread of a listener made by ListenOnLoopback and closes it.
void StopListening(int listener, std::thread& serving);
