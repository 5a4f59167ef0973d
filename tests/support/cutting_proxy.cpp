/*
 * Relays HTTP between a client and a server on loopback, one connection at a time on a single
 * thread. Serve reads and records a request, then Relay asks the cut function how much of the
 * answer may pass and either answers itself or forwards the request. The lock covers m_requests
 * and m_held, which the thread fills while a test reads them. The cut functions made here keep
 * their progress between calls.
 */
#include "cutting_proxy.h"

#include "loopback_peer.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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
    // Latin-1 maps each byte to one character and back, so the rest of the body is unchanged.
    // "f=3&o=100" becomes "f=3"; the new length must say 3, or the server would wait for six more
    // bytes.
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

CuttingProxy::Cut CutsInTurn(std::function<bool(const QByteArray& request)> matches, QList<qint64> cuts)
{
    return [matches = std::move(matches), cuts = std::move(cuts), n = 0](const QByteArray& request) mutable -> qint64 {
        // Only a matching request uses up a cut: with cuts {100, kRefused} the first match passes
        // 100 bytes, the second gets the 503 and the third passes whole.
        if (!matches(request) || n >= cuts.size())
            return CuttingProxy::kWhole;
        return cuts.at(n++);
    };
}

CuttingProxy::Cut CutEntryAnswers(int index, qint64 first, qint64 later)
{
    const QByteArray field = "f=" + QByteArray::number(index);
    return [field, first, later, isFirst = true](const QByteArray& request) mutable -> qint64 {
        const QByteArray body = RequestBody(request);
        // The field must end the body or be followed by "&", so that index 1 does not also match
        // "f=12".
        if (!request.startsWith("POST /script/get.php") || (body != field && !body.startsWith(field + '&')))
            return CuttingProxy::kWhole;
        return std::exchange(isFirst, false) ? first : later;
    };
}

CuttingProxy::CuttingProxy(quint16 serverPort, Cut cut, Server server, AfterCut afterCut)
    : m_serverPort(serverPort)
    , m_cut(std::move(cut))
    , m_server(server)
    , m_afterCut(afterCut)
{
    m_listener = ListenOnLoopback(m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

CuttingProxy::~CuttingProxy()
{
    // The thread has to be over before the loop below, which reads m_held without the lock.
    StopListening(m_listener, m_thread);
    for (int held : m_held)
        ::close(held);
}

QList<QByteArray> CuttingProxy::Requests() const
{
    QMutexLocker guard(&m_lock);
    return m_requests;
}

int CuttingProxy::Held() const
{
    QMutexLocker guard(&m_lock);
    return int(m_held.size());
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
        // Only an answer that was really cut is held; a refused or whole one closes as usual. A
        // held socket belongs to m_held from here on, and the destructor closes it.
        if (!request.isEmpty() && Relay(client, request) && m_afterCut == AfterCut::Hold) {
            QMutexLocker guard(&m_lock);
            m_held.append(client);
            continue;
        }
        ::close(client);
    }
}

// Passes the request on and its answer back, up to the cut.
bool CuttingProxy::Relay(int client, const QByteArray& request)
{
    qint64 bodyLeft = m_cut ? m_cut(request) : kWhole;
    if (bodyLeft == kRefused || bodyLeft == kGone) {
        const QByteArray status = bodyLeft == kRefused ? "503 Service Unavailable" : "410 Gone";
        const QByteArray page = "<html><head><title>" + status + "</title></head><body><h1>" + status
                                + "</h1></body></html>\n";
        const QByteArray answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        SendAll(client, answer.constData(), answer.size());
        return false;
    }
    const int server = ConnectToLoopback(m_serverPort);
    if (server < 0)
        return false;
    bool cut = false;
    const QByteArray sent = m_server == Server::IgnoringOffsets && request.startsWith("POST /script/get.php")
                                ? WithoutOffset(request)
                                : request;
    QByteArray head;
    bool headSent = false;
    char buffer[64 * 1024];
    if (SendAll(server, sent.constData(), sent.size())) {
        for (;;) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            QByteArray piece(buffer, n);
            // The head may arrive in several pieces, so nothing is sent on until its blank line is
            // found; bytes after that already count as body.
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
            // With 100 bytes allowed and pieces of 60 and 70, the second shrinks to 40 and the
            // count reaches 0, which is the cut. A body shorter than the limit ends uncut, and the
            // negative kWhole switches the counting off.
            if (bodyLeft >= 0 && piece.size() > bodyLeft)
                piece.truncate(bodyLeft);
            if (!SendAll(client, piece.constData(), piece.size()))
                break;
            if (bodyLeft >= 0 && (bodyLeft -= piece.size()) == 0) {
                cut = true;
                break;
            }
        }
    }
    ::close(server);
    return cut;
}
