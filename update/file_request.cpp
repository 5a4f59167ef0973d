/*
 * Asks the file script for a listed file, or a part of it, and passes the answer to the sink as it
 * arrives, with the progress shown after each accepted piece. WasCut tells a broken connection
 * from an end that a retry must not follow, and TellResume announces the offset from which the
 * file goes on.
 */
#include "update/file_request.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "net/server_features.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "text/catalogue_format.h"
#include "text/notices.h"

void ShowFileBytesArrived(UpdateTask& task, const FileAnswerSink& sink, qint64 fetchedBefore, qint64 lengthBefore,
                          TransferProgress& bytes)
{
    bytes.received = sink.fileLength();
    // With 40 fetched before and a file grown from 100 to 160, this gives 100. A file that started
    // again may be shorter than before; the zero keeps the count from falling.
    bytes.fetched = fetchedBefore + qMax<qint64>(0, sink.fileLength() - lengthBefore);
    task.window->ShowTransferProgress(bytes);
}

CURLcode ScriptFileSource::Fetch(const FileRequest& request, FileAnswerSink& sink, TransferProgress& bytes)
{
    HttpSession& session = m_session;
    session.ClearResponse();
    session.ClearFields();
    session.SetUrl(ServerScriptUrl(kFileScriptPath));
    session.AddField(QStringLiteral("f=%1").arg(request.index));
    if (request.offset)
        session.AddField(QStringLiteral("o=%1").arg(*request.offset));
    if (request.length)
        session.AddField(QStringLiteral("n=%1").arg(*request.length));
    bool begun = false;
    const qint64 fetchedBefore = bytes.fetched;
    const qint64 lengthBefore = sink.fileLength();
    return session.Perform([&](const char* data, qsizetype size) {
        if (!begun) {
            begun = true;
            // BeginAnswer returns nothing: when it refuses the headers, the sink leaves Receiving
            // and Receive below returns false.
            sink.BeginAnswer(session.ResponseHeader(kOffsetHeader), session.ResponseHeader(kLengthHeader));
        }
        if (!sink.Receive(data, size))
            return false;
        ShowFileBytesArrived(m_task, sink, fetchedBefore, lengthBefore, bytes);
        return true;
    });
}

bool WasCut(CURLcode result, const FileAnswerSink& sink, qint64 end)
{
    // These come first because a sink that refuses bytes also ends the transfer early, which would
    // otherwise pass for a cut.
    if (sink.Stopped() || TransfersCancelled() || result == CURLE_ABORTED_BY_CALLBACK)
        return false;
    return result != CURLE_OK || sink.fileLength() < end;
}

namespace {

QString MegabytesToTenth(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

void TellResume(UpdateTask& task, TransferProgress bytes, qint64 offset)
{
    // bytes is a copy, so setting received below leaves the caller's progress as it was.
    GetProgressState().AppendStatus(QStringLiteral("\r\n") + NoticeText(Notice::ConnectionResuming, MegabytesToTenth(offset))
                                    + QStringLiteral("\r\n") + GetCatalogueText('?').toString() + bytes.name);
    HandOverStatus(*task.window);
    bytes.received = offset;
    task.window->ShowTransferResumed(bytes);
}
