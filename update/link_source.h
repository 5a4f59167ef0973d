#pragma once

#include "update/file_request.h"
#include "update/link_answer.h"

#include <QDateTime>
#include <optional>

// A listed file's bytes from the caches near the device (the extension
// "links"): a signed link asked of the server on the request session
// (kLinkScriptPath), then GET with one Range a request on the download
// session, which carries no cookie of the server's. A URL that fails or
// refuses gives way to the next one of the answer; a refusal for the link
// (403, 410: expired or not the server's any more) asks for a fresh link
// once. Where no link can be had, the file script serves.
class LinkFileSource : public FileSource {
public:
    LinkFileSource(UpdateTask& task, HttpSession& requestSession, HttpSession& downloadSession, qint64 fileSize);
    CURLcode Fetch(const FileRequest& request, FileAnswerSink& sink, TransferProgress& bytes) override;

private:
    bool AskForLink(int index);
    // One GET of [from, end) from url; the HTTP status of a refusal in *refused.
    CURLcode Get(const QByteArray& url, qint64 from, qint64 end, FileAnswerSink& sink, TransferProgress& bytes,
                 long* refused);

    UpdateTask& m_task;
    HttpSession& m_requestSession;
    HttpSession& m_downloadSession;
    ScriptFileSource m_script;
    qint64 m_fileSize;
    std::optional<LinkAnswer> m_link;
    // The URL to try first: the one after the last that failed.
    int m_next = 0;
};
