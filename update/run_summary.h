#pragma once

#include <QString>
#include <QtGlobal>

// How an update run ended, for the closing line of its status log. The
// order of the values is the order of their texts.
enum class RunEnd {
    Updated,     // files fetched, ver.dat and pass.ini recorded
    Current,     // nothing to fetch
    Failed,      // the pass stopped or its result could not be recorded
    NoPass,      // the server sent no file list (refused, unreachable, registration, ...)
    NewUpdater,  // the new updater takes the run over
};

// What became of the card's logs; the order of the values is the order of
// their texts.
enum class LogsEnd {
    NotReached,      // the run ended before the logs could be sent
    None,            // the card held no logs
    UploadedCleared, // every log sent and removed
    Kept,            // some were left: too large for the server, or not plain files
    Failed,          // an upload or a removal failed: the rest wait for the next update
};

struct RunSummary {
    RunEnd end = RunEnd::NoPass;
    int filesFetched = 0;
    qint64 bytesFetched = 0;
    LogsEnd logs = LogsEnd::NotReached;
};

// The status log's last line, ending with "\r\n": how the run ended, the
// files fetched and their size, the time taken and what became of the logs.
QString RunClosingLine(const RunSummary& summary, qint64 seconds);
