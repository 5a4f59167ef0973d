#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <curl/curl.h>
#include <functional>
#include <optional>

// Receives an answer's bytes as they arrive; returning false aborts the
// transfer, which then fails with CURLE_WRITE_ERROR.
using ResponseSink = std::function<bool(const char* data, qsizetype size)>;

enum class FormPartKind {
    File,         // the value names a file whose contents become the part
    CopyContents, // the value itself is the part's contents
};

// One libcurl easy handle with a form-encoded body under construction, an
// optional multipart form and the answer of the last transfer. A session
// lives on one thread; its cookies and connections last as long as it does.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Appends "&" unless the fields are empty, then the piece, unescaped.
    void AddField(const QString& piece);
    // Appends "&" unless the fields are empty, then name, "=" and two
    // upper-case hexadecimal digits per byte.
    void AddHexField(const char* bytes, int count, const QString& name);
    // Adds a part to the multipart form; returns a libcurl code.
    CURLcode AddFormPart(const QByteArray& name, FormPartKind kind, const QByteArray& value);

    // Not applied when empty or longer than 1022 bytes of UTF-8.
    void SetProxy(const QString& proxy);
    void SetUrl(const QString& url);
    void SetUrl(const QByteArray& url);
    // Header lines ("Name: value") sent with every later transfer on this
    // session, in place of those set before; none when empty.
    void SetRequestHeaders(const QList<QByteArray>& lines);
    // The progress function of every later transfer on this session.
    void EnableProgress(curl_xferinfo_callback progress, void* context);

    // Posts the fields when there are any, else the multipart form when
    // there is one, else issues a GET. The form is released afterwards;
    // the fields are kept. Returns libcurl's result (0 is success).
    CURLcode Perform();
    // The same transfer with its answer streamed to the sink instead of held
    // in memory; the response stays empty.
    CURLcode Perform(ResponseSink sink);

    void ClearResponse();
    void ClearFields();

    // The answer's bytes (a zero byte follows them); empty when none.
    const QByteArray& Response() const { return m_response; }
    int ResponseLength() const { return static_cast<int>(m_response.size()); }
    const QString& Fields() const { return m_fields; }
    // The HTTP status of the last transfer's answer; 0 when none arrived.
    long ResponseStatus() const;
    // The value of a header of the last answer (the one under way, when
    // called from a sink); nothing when the answer had none.
    std::optional<QByteArray> ResponseHeader(const char* name) const;

private:
    static size_t WriteResponse(char* data, size_t size, size_t count, void* session);
    static int TransferProgress(void* session, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow);
    void TrustCertificates();
    void ReleaseForm();

    CURL* m_handle = nullptr;
    QByteArray m_response;
    QString m_fields;
    QByteArray m_postBody;
    ResponseSink m_sink;
    curl_xferinfo_callback m_progress = nullptr;
    void* m_progressContext = nullptr;
    curl_mime* m_form = nullptr;
    curl_slist* m_requestHeaders = nullptr;
    bool m_urlValid = false;
};

// Posts field to the server script at path (below the server base URL) on
// the session and returns its answer; nothing when the transfer failed or
// the answer would exceed largestAnswer bytes. For the short answers that
// are held whole (a signed document, a block index, a link).
std::optional<QByteArray> PostForShortAnswer(HttpSession& session, const char* path, const QString& field,
                                             qsizetype largestAnswer);

// Ends every transfer of the process: one under way fails within about a
// second, or with its next bytes, with CURLE_ABORTED_BY_CALLBACK, and a
// later one fails at once, so that every file it was writing is abandoned.
// For a run that is interrupted; there is no way back.
void CancelAllTransfers();
bool TransfersCancelled();

// The session that the log upload sends its form parts on; set by the update
// worker to its request session, used on that thread only.
extern HttpSession* UploadSession;
