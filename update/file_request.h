#pragma once

#include "task/task_window.h"
#include "task/update_task.h"
#include "update/file_answer_sink.h"

#include <curl/curl.h>

#include <optional>

class HttpSession;

// One request to the file script for a listed file: whole, from an offset
// (o=, the extension "resume"), or a stretch of it (o= and n=, "delta").
struct FileRequest {
    int index = 0;
    std::optional<qint64> offset;
    std::optional<qint64> length;
};

// Sends the request on the session and streams its answer into the sink;
// bytes follows the file's progress (received, and fetched for what came
// over the network) and is shown as it changes.
CURLcode RequestFile(UpdateTask& task, HttpSession& session, const FileRequest& request, FileAnswerSink& sink,
                     TransferProgress& bytes);

// Whether a try ended as a cut transfer that could go on: the connection
// failed or closed early (before the file reached `end`), with no verdict of
// the sink's and no cancel.
bool WasCut(CURLcode result, const FileAnswerSink& sink, qint64 end);

// The status log and the window learn that the file goes on from offset;
// the file's line starts again below.
void TellResume(UpdateTask& task, TransferProgress bytes, qint64 offset);
