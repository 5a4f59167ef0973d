#include "console/run_report.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonValue IndexValue(const TransferProgress& progress)
{
    return progress.index >= 0 ? QJsonValue(progress.index) : QJsonValue();
}

class JsonReport : public RunReport {
public:
    JsonReport(std::FILE* out, std::FILE* err)
        : m_out(out)
        , m_err(err)
    {
    }

    void Start(const QString& version, const QString& card) override
    {
        Emit({{"event", "start"}, {"version", version}, {"card", card}});
    }

    void StatusLine(const QString&, bool) override {}

    void FileStarted(const TransferProgress& progress) override
    {
        Emit({{"event", "file"}, {"index", progress.index}, {"count", progress.count}, {"name", progress.name},
              {"size", progress.expected}});
    }

    void Progress(const TransferProgress& progress) override
    {
        Emit({{"event", "progress"}, {"index", IndexValue(progress)}, {"bytes", progress.received},
              {"total", progress.expected}});
    }

    void FileDone(const TransferProgress& progress) override
    {
        Emit({{"event", "done"}, {"index", IndexValue(progress)}, {"bytes", progress.received}});
    }

    void Message(const RecognisedMessage& message, const QString& text) override
    {
        Emit({{"event", "message"}, {"key", message.key.isEmpty() ? QJsonValue() : QJsonValue(message.key)},
              {"text", text}});
        if (message.code != ExitCode::Success)
            WriteLine(m_err, text);
    }

    void End(int exitCode) override { Emit({{"event", "end"}, {"code", exitCode}}); }

private:
    void Emit(const QJsonObject& event)
    {
        WriteLine(m_out, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }

    std::FILE* m_out;
    std::FILE* m_err;
};

} // namespace

std::unique_ptr<RunReport> MakeJsonReport(std::FILE* out, std::FILE* err)
{
    return std::make_unique<JsonReport>(out, err);
}
