#pragma once

#include "task/task_window.h"
#include "task/update_task.h"
#include "update/file_answer_sink.h"

#include <curl/curl.h>

#include <optional>

class HttpSession;

// One request for a listed file: whole, from an offset (the extension
// "resume"), or a stretch of it ("delta").
struct FileRequest {
    int index = 0;
    std::optional<qint64> offset;
    std::optional<qint64> length;
};

// Where a listed file's bytes come from. The sink is prepared by the caller
// for the answer (FileAnswerSink::ReceiveAsPart, PrepareResume, or
// PrepareStretch); bytes follows the file's progress (received, and fetched
// for what came over the network) and is shown as it changes.
class FileSource {
public:
    virtual ~FileSource() = default;
    virtual CURLcode Fetch(const FileRequest& request, FileAnswerSink& sink, TransferProgress& bytes) = 0;
};

// The file script on the run's request session: "BF" and the bytes, with o=
// and n= for an offset and a stretch.
class ScriptFileSource : public FileSource {
public:
    ScriptFileSource(UpdateTask& task, HttpSession& session)
        : m_task(task)
        , m_session(session)
    {
    }
    CURLcode Fetch(const FileRequest& request, FileAnswerSink& sink, TransferProgress& bytes) override;

private:
    UpdateTask& m_task;
    HttpSession& m_session;
};

// Counts what arrives of an answer in bytes and shows it.
void ShowFileBytesArrived(UpdateTask& task, const FileAnswerSink& sink, qint64 fetchedBefore, qint64 lengthBefore,
                          TransferProgress& bytes);

// Whether a try ended as a cut transfer that could go on: the connection
// failed or closed early (before the file reached `end`), with no verdict of
// the sink's and no cancel.
bool WasCut(CURLcode result, const FileAnswerSink& sink, qint64 end);

// The status log and the window learn that the file goes on from offset;
// the file's line starts again below.
void TellResume(UpdateTask& task, TransferProgress bytes, qint64 offset);
