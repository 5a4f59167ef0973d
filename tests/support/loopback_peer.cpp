#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

qsizetype HttpContentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The head is split at '\n' alone, so trimmed() also takes off the '\r' left at the end of
        // a line.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

QByteArray ReadHttpRequest(int client)
{
    QByteArray request;
    qsizetype expected = -1;
    char buffer[4096];
    while (expected < 0 || request.size() < expected) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, n);
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        // Runs once, when the blank line first shows up. A 60-byte head naming 10 body bytes gives
        // 60 + 4 + 10 = 74, and reading goes on until request holds that many.
        if (expected < 0 && headEnd >= 0)
            expected = headEnd + 4 + HttpContentLength(request.left(headEnd));
    }
    return request;
}

LoopbackPeer::LoopbackPeer(Script script)
    : LoopbackPeer(Mode::Answer)
{
    // The delegated constructor has already started Serve(), which reads m_script under this same
    // lock.
    QMutexLocker guard(&m_lock);
    m_script = std::move(script);
}

LoopbackPeer::LoopbackPeer(Mode mode, QByteArray answerBody, Judge judge, Status status)
    : m_mode(mode)
    , m_answerBody(std::move(answerBody))
    , m_judge(std::move(judge))
    , m_status(std::move(status))
{
    m_listener = ListenOnLoopback(m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    StopListening(m_listener, m_thread);
}

int ListenOnLoopback(quint16& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return listener;
}

void StopListening(int listener, std::thread& serving)
{
    // shutdown() makes a blocked accept() return with an error, which ends the loop. The
    // descriptor is closed only after the join, so that its number cannot be reused while the
    // thread still accepts on it.
    if (listener >= 0)
        ::shutdown(listener, SHUT_RDWR);
    if (serving.joinable())
        serving.join();
    if (listener >= 0)
        ::close(listener);
}

QList<QByteArray> LoopbackPeer::Requests() const
{
    QMutexLocker guard(&m_lock);
    return m_requests;
}

QList<QByteArray> LoopbackPeer::RequestHeads() const
{
    QList<QByteArray> heads;
    for (const QByteArray& request : Requests())
        heads.append(request.left(request.indexOf("\r\n\r\n")));
    return heads;
}

void LoopbackPeer::Serve()
{
    QList<int> silentClients;
    for (;;) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            break;
        const QByteArray request = ReadHttpRequest(client);
        Script script;
        {
            QMutexLocker guard(&m_lock);
            m_requests.append(request);
            script = m_script;
        }
        if (m_mode == Mode::Silent) {
            // Kept open until the loop ends: closing it would tell the client that no answer is
            // coming.
            silentClients.append(client);
            continue;
        }
        if (!m_judge || m_judge(request)) {
            const Answer answer =
                script ? script(request) : Answer{m_status ? m_status(request) : 200, m_answerBody};
            // With the default body "peer" a truncated answer states 4 + 1000 = 1004 bytes and
            // sends 4.
            const qsizetype promised = answer.body.size() + (m_mode == Mode::Truncated || answer.cutShort ? 1000 : 0);
            const QByteArray framing = answer.unframed ? QByteArray()
                                                       : "Content-Length: " + QByteArray::number(promised) + "\r\n";
            const QByteArray reply = (answer.unframed ? "HTTP/1.0 " : "HTTP/1.1 ") + QByteArray::number(answer.status)
                                     + " Scripted\r\n" + framing + "Connection: close\r\n\r\n" + answer.body;
            ::send(client, reply.constData(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
    for (int client : silentClients)
        ::close(client);
}
