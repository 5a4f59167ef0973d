#include "cutting_proxy.h"

#include "loopback_peer.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ConnectToLoopback(quint16 port)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return server;
    if (server >= 0)
        ::close(server);
    return -1;
}

bool SendAll(int socket, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The header lines of a head but those that begin with prefix (in lower case).
QByteArray WithoutHeader(const QByteArray& head, const QByteArray& prefix)
{
    QList<QByteArray> kept;
    for (const QByteArray& line : head.split('\n')) {
        if (!line.toLower().startsWith(prefix))
            kept.append(line);
    }
    return kept.join('\n');
}

// The request without its o= field, its length told anew.
QByteArray WithoutOffset(const QByteArray& request)
{
    const QByteArray body =
        QString::fromLatin1(RequestBody(request)).remove(QRegularExpression(QStringLiteral("&o=[^&]*"))).toLatin1();
    return WithoutHeader(request.left(request.indexOf("\r\n\r\n")), "content-length:") + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

QByteArray RequestBody(const QByteArray& request)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    return headEnd < 0 ? QByteArray() : request.mid(headEnd + 4);
}

CuttingProxy::CuttingProxy(quint16 serverPort, Cut cut, Server server)
    : m_serverPort(serverPort)
    , m_cut(std::move(cut))
    , m_server(server)
{
    m_listener = ListenOnLoopback(m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

CuttingProxy::~CuttingProxy()
{
    StopListening(m_listener, m_thread);
}

QList<QByteArray> CuttingProxy::Requests() const
{
    QMutexLocker guard(&m_lock);
    return m_requests;
}

void CuttingProxy::Serve()
{
    for (;;) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            break;
        const QByteArray request = ReadHttpRequest(client);
        if (!request.isEmpty()) {
            QMutexLocker guard(&m_lock);
            m_requests.append(request);
        }
        if (!request.isEmpty())
            Relay(client, request);
        ::close(client);
    }
}

// Passes the request on and its answer back, up to the cut.
void CuttingProxy::Relay(int client, const QByteArray& request)
{
    const int server = ConnectToLoopback(m_serverPort);
    if (server < 0)
        return;
    const QByteArray sent = m_server == Server::IgnoringOffsets && request.startsWith("POST /script/get.php")
                                ? WithoutOffset(request)
                                : request;
    qint64 bodyLeft = m_cut ? m_cut(request) : -1;
    QByteArray head;
    bool headSent = false;
    char buffer[64 * 1024];
    if (SendAll(server, sent.constData(), sent.size())) {
        for (;;) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            QByteArray piece(buffer, n);
            if (!headSent) {
                head += piece;
                const qsizetype headEnd = head.indexOf("\r\n\r\n");
                if (headEnd < 0)
                    continue;
                piece = head.mid(headEnd + 4);
                QByteArray answerHead = head.left(headEnd);
                if (m_server == Server::WithoutFeatures)
                    answerHead = WithoutHeader(answerHead, "x-qtr5800-features:");
                headSent = true;
                if (!SendAll(client, answerHead.constData(), answerHead.size()) || !SendAll(client, "\r\n\r\n", 4))
                    break;
            }
            if (bodyLeft >= 0 && piece.size() > bodyLeft)
                piece.truncate(bodyLeft);
            if (!SendAll(client, piece.constData(), piece.size()))
                break;
            if (bodyLeft >= 0 && (bodyLeft -= piece.size()) == 0)
                break;
        }
    }
    ::close(server);
}
