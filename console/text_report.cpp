/*
 * Writes a run's events as plain text, with at most one progress line redrawn in place on a
 * terminal. Progress leaves that line without a line end and sets m_progressShown; StatusLine,
 * Message and End then erase it through ClearProgressLine, so that later text does not land on the
 * same row. Status lines and file names also feed m_label, which names a transfer that brings no
 * name of its own.
 */
#include "console/run_report.h"

#include "console/terminal_columns.h"
#include "task/transfer_meter.h"
#include "text/display_columns.h"
#include "text/transfer_line.h"

#include <utility>

namespace {

class TextReport : public RunReport {
public:
    TextReport(std::FILE* out, std::FILE* err, bool terminal, bool quiet)
        : m_out(out)
        , m_err(err)
        , m_terminal(terminal)
        , m_quiet(quiet)
    {
    }

    void Start(const QString&, const QString&) override {}

    void StatusLine(const QString& line, StatusLineState state) override
    {
        // Stored before the early return, so that an unfinished line can still name the progress
        // that follows it.
        m_label = line;
        if (m_quiet || state == StatusLineState::Unfinished)
            return;
        ClearProgressLine();
        WriteLine(m_out, line);
    }

    void FileStarted(const TransferProgress& progress) override { m_label = progress.name; }

    void Progress(const TransferProgress& progress) override
    {
        if (m_quiet || !m_terminal)
            return;
        // Each file, and each check of one, is measured from its start.
        const std::pair measured{progress.index, progress.checking};
        // Two downloads outside the file list can carry the same pair, so a negative index with
        // nothing received also restarts the meter.
        if (measured != m_measured || (progress.received == 0 && progress.index < 0)) {
            m_measured = measured;
            m_meter.Restart(progress.received);
        }
        QString prefix;
        // The index counts from zero: index 2 of 12 shows as "[3/12] ".
        if (progress.index >= 0)
            prefix = QStringLiteral("[%1/%2] ").arg(progress.index + 1).arg(progress.count);
        TransferProgress shown = progress;
        if (shown.name.isEmpty())
            shown.name = m_label;
        // The last column stays free: a terminal wraps a line that fills it.
        const int room = TerminalColumns(m_out) - 1 - DisplayColumns(prefix);
        const QString line = prefix + FittedTransferLine(m_meter.Figures(shown), room, [](const QString& text) {
            return DisplayColumns(text);
        });
        // A download outside the file list keeps its finished line: no
        // status line follows it (the new updater starts in its place).
        const bool keep = progress.index < 0 && progress.received == progress.expected;
        // The carriage return lets the new line overwrite the old one; the erase sequence after it
        // removes what a longer old line left at the right.
        std::fputs(("\r" + line + QStringLiteral("\033[K") + (keep ? "\n" : "")).toUtf8().constData(), m_out);
        std::fflush(m_out);
        m_progressShown = !keep;
    }

    void Resumed(const TransferProgress& progress) override { m_meter.Restart(progress.received); }

    void FileDone(const TransferProgress&) override {}

    void Message(const RecognisedMessage& message, const QString& text) override
    {
        const bool failure = message.code != ExitCode::Success;
        if (m_quiet && !failure)
            return;
        ClearProgressLine();
        WriteLine(failure ? m_err : m_out, text);
    }

    void End(int) override { ClearProgressLine(); }

private:
    void ClearProgressLine()
    {
        // Progress leaves the flag unset when quiet or off a terminal, so redirected output gets
        // no escape codes.
        if (!m_progressShown)
            return;
        std::fputs("\r\033[K", m_out);
        std::fflush(m_out);
        m_progressShown = false;
    }

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal;
    bool m_quiet;
    bool m_progressShown = false;
    QString m_label;
    TransferMeter m_meter;
    // The index -2 differs from -1 and from every list position, so the first progress drawn
    // restarts the meter.
    std::pair<int, bool> m_measured{-2, false};
};

} // namespace

std::unique_ptr<RunReport> MakeTextReport(std::FILE* out, std::FILE* err, bool terminal, bool quiet)
{
    return std::make_unique<TextReport>(out, err, terminal, quiet);
}

void WriteLine(std::FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}
