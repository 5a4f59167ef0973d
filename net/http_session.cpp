#include "net/http_session.h"

#include "net/server_config.h"
#include "net/transfer_limits.h"

#include <atomic>
#include <QFile>
#include <climits>
#include <new>

HttpSession* UploadSession = nullptr;

namespace {
constexpr char kUserAgent[] = "qvs-updater/1.0";
constexpr qsizetype kMaxProxyBytes = 1022;
// libcurl's largest receive buffer is 10 MiB; 1 MiB matches the card's write blocks.
constexpr long kReceiveBufferBytes = 1L << 20;
std::atomic<bool> g_cancelled{false};

QByteArray ReadPem(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() + '\n' : QByteArray();
}
} // namespace

void CancelAllTransfers()
{
    g_cancelled.store(true, std::memory_order_release);
}

bool TransfersCancelled()
{
    return g_cancelled.load(std::memory_order_acquire);
}

// Every option that a session sets on its handle is set in this file.
HttpSession::HttpSession()
    : m_handle(curl_easy_init())
{
    if (!m_handle)
        return;
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &HttpSession::WriteResponse);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(m_handle, CURLOPT_COOKIEFILE, "");
    // Sessions run on worker threads, where signal-based time-outs are unsafe.
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    const TransferLimits limits = GetTransferLimits();
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(m_handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    // libcurl calls it at least once a second, also while a transfer waits,
    // so that a cancelled transfer ends soon whatever the peer does.
    curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &HttpSession::TransferProgress);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Files run to hundreds of megabytes: fewer, larger reads from the socket.
    curl_easy_setopt(m_handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    TrustCertificates();
}

// An https server must show a certificate for its name that the system's CA
// store, or the configured CA file, vouches for.
void HttpSession::TrustCertificates()
{
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef Q_OS_WIN
    // Schannel checks revocation: a CA that publishes no revocation list (a
    // company's own, the test CA) is not refused for that.
    curl_easy_setopt(m_handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    const QString caFile = TrustedCaFile();
    if (caFile.isEmpty())
        return;
    // CURLOPT_CAINFO would replace the system's bundle; both go in one blob.
    // Schannel has no bundle but Windows' store, which the blob replaces.
    char* systemBundle = nullptr;
    curl_easy_getinfo(m_handle, CURLINFO_CAINFO, &systemBundle);
    const QByteArray pem = (systemBundle ? ReadPem(QFile::decodeName(systemBundle)) : QByteArray()) + ReadPem(caFile);
    curl_blob blob{const_cast<char*>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
    curl_easy_setopt(m_handle, CURLOPT_CAINFO_BLOB, &blob);
}

HttpSession::~HttpSession()
{
    ReleaseForm();
    curl_slist_free_all(m_requestHeaders);
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

void HttpSession::AddField(const QString& piece)
{
    if (!m_fields.isEmpty())
        m_fields += QLatin1Char('&');
    m_fields += piece;
}

void HttpSession::AddHexField(const char* bytes, int count, const QString& name)
{
    if (!m_fields.isEmpty())
        m_fields += QLatin1Char('&');
    m_fields += name;
    m_fields += QLatin1Char('=');
    if (count > 0)
        m_fields += QString::fromLatin1(QByteArray(bytes, count).toHex().toUpper());
}

CURLcode HttpSession::AddFormPart(const QByteArray& name, FormPartKind kind, const QByteArray& value)
{
    if (!m_handle)
        return CURLE_FAILED_INIT;
    if (!m_form && !(m_form = curl_mime_init(m_handle)))
        return CURLE_OUT_OF_MEMORY;
    curl_mimepart* part = curl_mime_addpart(m_form);
    if (!part)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = curl_mime_name(part, name.constData());
    if (result != CURLE_OK)
        return result;
    if (kind == FormPartKind::File)
        return curl_mime_filedata(part, value.constData());
    return curl_mime_data(part, value.constData(), CURL_ZERO_TERMINATED);
}

void HttpSession::SetProxy(const QString& proxy)
{
    if (!m_handle || proxy.isEmpty())
        return;
    const QByteArray utf8 = proxy.toUtf8();
    if (utf8.size() > kMaxProxyBytes || utf8.contains('\0'))
        return;
    curl_easy_setopt(m_handle, CURLOPT_PROXY, utf8.constData());
}

void HttpSession::SetUrl(const QString& url)
{
    SetUrl(url.toUtf8());
}

void HttpSession::SetUrl(const QByteArray& url)
{
    // A URL is sent whole or not at all: libcurl would stop at a zero byte.
    m_urlValid = m_handle && !url.isEmpty() && !url.contains('\0')
                 && curl_easy_setopt(m_handle, CURLOPT_URL, url.constData()) == CURLE_OK;
}

void HttpSession::SetRequestHeaders(const QList<QByteArray>& lines)
{
    if (!m_handle)
        return;
    curl_slist* headers = nullptr;
    for (const QByteArray& line : lines) {
        curl_slist* longer = curl_slist_append(headers, line.constData());
        if (!longer) {
            curl_slist_free_all(headers);
            return;
        }
        headers = longer;
    }
    curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
    curl_slist_free_all(m_requestHeaders);
    m_requestHeaders = headers;
}

void HttpSession::EnableProgress(curl_xferinfo_callback progress, void* context)
{
    m_progress = progress;
    m_progressContext = context;
}

int HttpSession::TransferProgress(void* session, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                  curl_off_t ulnow)
{
    if (TransfersCancelled())
        return 1;
    const auto* self = static_cast<const HttpSession*>(session);
    return self->m_progress ? self->m_progress(self->m_progressContext, dltotal, dlnow, ultotal, ulnow) : 0;
}

CURLcode HttpSession::Perform(ResponseSink sink)
{
    m_sink = std::move(sink);
    const CURLcode result = Perform();
    m_sink = {};
    return result;
}

CURLcode HttpSession::Perform()
{
    if (!m_handle) {
        ReleaseForm();
        return CURLE_FAILED_INIT;
    }
    if (!m_fields.isEmpty()) {
        m_postBody = m_fields.toUtf8();
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_postBody.size()));
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, m_postBody.constData());
    } else if (m_form) {
        curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, m_form);
    } else {
        // Also undoes the body of an earlier request on this handle.
        curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
    }
    ClearResponse();
    CURLcode result = CURLE_URL_MALFORMAT;
    if (TransfersCancelled())
        result = CURLE_ABORTED_BY_CALLBACK;
    else if (m_urlValid)
        result = curl_easy_perform(m_handle);
    // Cut off by a cancel in the write callback, too.
    if (result != CURLE_OK && TransfersCancelled())
        result = CURLE_ABORTED_BY_CALLBACK;
    ReleaseForm();
    return result;
}

long HttpSession::ResponseStatus() const
{
    long status = 0;
    if (m_handle)
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::optional<QByteArray> HttpSession::ResponseHeader(const char* name) const
{
    curl_header* header = nullptr;
    if (!m_handle || curl_easy_header(m_handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return std::nullopt;
    return QByteArray(header->value);
}

void HttpSession::ClearResponse()
{
    m_response = QByteArray();
}

void HttpSession::ClearFields()
{
    m_fields.clear();
}

void HttpSession::ReleaseForm()
{
    if (!m_form)
        return;
    curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_mime_free(m_form);
    m_form = nullptr;
}

size_t HttpSession::WriteResponse(char* data, size_t size, size_t count, void* session)
{
    auto* self = static_cast<HttpSession*>(session);
    const size_t n = size * count;
    // A cancelled run takes no more bytes, however fast they come.
    if (TransfersCancelled())
        return 0;
    if (self->m_sink)
        return self->m_sink(data, static_cast<qsizetype>(n)) ? n : 0;
    // The length is a signed 32-bit count; a larger answer aborts the
    // transfer as a write error and keeps what arrived so far.
    if (n > static_cast<size_t>(INT_MAX - 1) - static_cast<size_t>(self->m_response.size()))
        return 0;
    try {
        self->m_response.append(data, static_cast<qsizetype>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return n;
}

std::optional<QByteArray> PostForShortAnswer(HttpSession& session, const char* path, const QString& field,
                                             qsizetype largestAnswer)
{
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(path));
    session.AddField(field);
    QByteArray answer;
    const CURLcode result = session.Perform([&](const char* data, qsizetype size) {
        if (size > largestAnswer - answer.size())
            return false;
        answer.append(data, size);
        return true;
    });
    if (result != CURLE_OK)
        return std::nullopt;
    return answer;
}
