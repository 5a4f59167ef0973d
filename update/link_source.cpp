/*
 * Fetches a range of a file by GET from the URLs of a link answer, and hands over to the script
 * source when no link can be had. Fetch keeps the link from one call to the next and chooses the
 * URLs; Get makes one request and lets bytes into the sink only once status and range are right.
 * m_next carries the place in the URL list across calls.
 */
#include "update/link_source.h"

#include "net/http_session.h"
#include "net/server_config.h"

namespace {

constexpr long kPartialContent = 206;
constexpr long kForbidden = 403;
constexpr long kGone = 410;
// A link that expires this soon is asked for again before it is used.
constexpr qint64 kExpiryMarginSeconds = 60;
// A link answer is a few lines.
constexpr qsizetype kLargestLinkAnswer = 64 << 10;

} // namespace

LinkFileSource::LinkFileSource(UpdateTask& task, HttpSession& requestSession, HttpSession& downloadSession,
                               qint64 fileSize)
    : m_task(task)
    , m_requestSession(requestSession)
    , m_downloadSession(downloadSession)
    , m_script(task, requestSession)
    , m_fileSize(fileSize)
{
}

bool LinkFileSource::AskForLink(int index)
{
    const std::optional<QByteArray> answer =
        PostForShortAnswer(m_requestSession, kLinkScriptPath, QStringLiteral("f=%1").arg(index), kLargestLinkAnswer);
    // A failed request or an answer that does not parse also drops the link held before, so the
    // next Fetch asks again.
    m_link = answer ? ParseLinkAnswer(*answer) : std::nullopt;
    m_next = 0;
    return m_link.has_value();
}

CURLcode LinkFileSource::Get(const QByteArray& url, qint64 from, qint64 end, FileAnswerSink& sink,
                             TransferProgress& bytes, long* refused)
{
    HttpSession& session = m_downloadSession;
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(url);
    // end is exclusive, HTTP's last byte inclusive: from 100 to end 200 of a 1000-byte file must
    // come back as "bytes 100-199/1000".
    const QByteArray range = "bytes " + QByteArray::number(from) + '-' + QByteArray::number(end - 1) + '/'
                             + QByteArray::number(m_fileSize);
    session.SetRequestHeaders({"Range: bytes=" + QByteArray::number(from) + '-' + QByteArray::number(end - 1)});
    bool begun = false;
    const qint64 fetchedBefore = bytes.fetched;
    const qint64 lengthBefore = sink.fileLength();
    const CURLcode result = session.Perform([&](const char* data, qsizetype size) {
        if (!begun) {
            begun = true;
            // Only the range asked, of a file of the listed size, is the file's.
            if (session.ResponseStatus() != kPartialContent
                || session.ResponseHeader("Content-Range").value_or(QByteArray()).trimmed() != range) {
                *refused = session.ResponseStatus();
                // The sink is still untouched here, so Fetch sees no progress and may turn to
                // another URL.
                return false;
            }
            sink.BeginRawAnswer();
        }
        if (!sink.Receive(data, size))
            return false;
        ShowFileBytesArrived(m_task, sink, fetchedBefore, lengthBefore, bytes);
        return true;
    });
    // An answer without a body never runs the callback, so its status is noted here.
    if (!begun && session.ResponseStatus() != kPartialContent)
        *refused = session.ResponseStatus();
    session.SetRequestHeaders({});
    return result;
}

CURLcode LinkFileSource::Fetch(const FileRequest& request, FileAnswerSink& sink, TransferProgress& bytes)
{
    const qint64 from = request.offset.value_or(0);
    const qint64 end = request.length ? from + *request.length : m_fileSize;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With the margin of 60 seconds, a link that expires at 1000 is replaced from 940 on.
    if ((!m_link || m_link->expires - kExpiryMarginSeconds <= now) && !AskForLink(request.index))
        return m_script.Fetch(request, sink, bytes);
    CURLcode result = CURLE_COULDNT_CONNECT;
    bool refreshed = false;
    // tried counts the URLs that failed since the link was last renewed, while m_next may start
    // anywhere: with three URLs and m_next at 2, the order is 2, 0, 1.
    for (int tried = 0; tried < m_link->urls.size() && !TransfersCancelled();) {
        const QByteArray& url = m_link->urls.at(m_next % m_link->urls.size());
        long refused = 0;
        result = Get(url, from, end, sink, bytes, &refused);
        // Once the sink has grown past from, this request's range no longer fits what is missing,
        // so no other URL is tried within the call.
        if (result == CURLE_OK || sink.fileLength() > from || sink.Stopped()) {
            // A cut transfer goes on from the next URL at the next try.
            if (result != CURLE_OK)
                ++m_next;
            return result;
        }
        // A second refusal after the renewal counts as an ordinary failure of that URL, which
        // keeps the loop finite. AskForLink replaces m_link, so url must not be used after it.
        if ((refused == kForbidden || refused == kGone) && !refreshed) {
            refreshed = true;
            if (!AskForLink(request.index))
                return m_script.Fetch(request, sink, bytes);
            tried = 0;
            continue;
        }
        ++m_next;
        ++tried;
    }
    return result == CURLE_OK ? CURLE_HTTP_RETURNED_ERROR : result;
}
