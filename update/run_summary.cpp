/*
 * Builds the closing line of a run, using the values of RunEnd and LogsEnd as indices into two
 * tables of texts.
 */
#include "update/run_summary.h"

#include "text/amounts.h"
#include "text/notices.h"

namespace {

// The texts of RunEnd and LogsEnd, in the order of their values.
constexpr Notice kEndNotices[] = {Notice::RunEndUpdated, Notice::RunEndCurrent, Notice::RunEndFailed,
                                  Notice::RunEndNoPass, Notice::RunEndNewUpdater};
// LogsEnd::Kept is 3 and picks the fourth text; a value added to the enum needs its text at the
// same place here.
constexpr Notice kLogsNotices[] = {Notice::LogsNotReached, Notice::LogsNone, Notice::LogsUploadedCleared,
                                   Notice::LogsKept, Notice::LogsFailed};

} // namespace

QString RunClosingLine(const RunSummary& summary, qint64 seconds)
{
    // Each arg call fills the lowest-numbered places still open, so the calls must keep this
    // order.
    return NoticeText(Notice::RunClosingLine)
               .arg(NoticeText(kEndNotices[int(summary.end)]))
               .arg(summary.filesFetched)
               .arg(DataAmount(summary.bytesFetched), Duration(seconds), NoticeText(kLogsNotices[int(summary.logs)]))
           + QStringLiteral("\r\n");
}
