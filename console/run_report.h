#pragma once

#include "task/task_window.h"
#include "text/run_messages.h"

#include <QString>
#include <cstdio>
#include <memory>

// A line of the status log is unfinished while the engine may still add to it.
enum class StatusLineState { Unfinished, Finished };

// Where a command-line run tells what happens. Calls come from one thread
// at a time; the console window serialises them.
class RunReport {
public:
    virtual ~RunReport() = default;

    virtual void Start(const QString& version, const QString& card) = 0;
    // A line of the status log, without its line end.
    virtual void StatusLine(const QString& line, StatusLineState state) = 0;
    virtual void FileStarted(const TransferProgress& progress) = 0;
    // Called at most a few times a second.
    virtual void Progress(const TransferProgress& progress) = 0;
    virtual void FileDone(const TransferProgress& progress) = 0;
    // A cut download goes on from progress.received; the status log says so too.
    virtual void Resumed(const TransferProgress&) {}
    virtual void Message(const RecognisedMessage& message, const QString& text) = 0;
    virtual void End(int exitCode) = 0;
};

// For people: on a terminal one progress line redrawn in place, otherwise a
// line per file; messages that end a run in failure go to standard error.
// Quiet prints those messages only.
std::unique_ptr<RunReport> MakeTextReport(std::FILE* out, std::FILE* err, bool terminal, bool quiet);

// For programs: one JSON object a line on out; failures also as text on err.
std::unique_ptr<RunReport> MakeJsonReport(std::FILE* out, std::FILE* err);

// Writes the text and a line end, then flushes.
void WriteLine(std::FILE* stream, const QString& text);
