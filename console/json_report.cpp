#include "console/run_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A transfer with a negative index is none of the numbered files, so its index is written as null.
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
        Emit("start", {{"version", version}, {"card", card}});
    }

    void StatusLine(const QString&, StatusLineState) override {}

    void FileStarted(const TransferProgress& progress) override
    {
        // The index needs no null here: ConsoleWindow calls this only for an index of 0 or more.
        Emit("file", {{"index", progress.index}, {"count", progress.count}, {"name", progress.name},
              {"size", progress.expected}});
    }

    void Progress(const TransferProgress& progress) override
    {
        // The events tell of transfers; a check of a card file is none.
        if (progress.checking)
            return;
        Emit("progress", {{"index", IndexValue(progress)}, {"bytes", progress.received},
              {"total", progress.expected}});
    }

    void FileDone(const TransferProgress& progress) override
    {
        Emit("done", {{"index", IndexValue(progress)}, {"bytes", progress.received}});
    }

    void Resumed(const TransferProgress& progress) override
    {
        EmitInOrder("resume", {{"index", IndexValue(progress)}, {"from", progress.received}});
    }

    void Message(const RecognisedMessage& message, const QString& text) override
    {
        QJsonObject fields{{"key", message.key.isEmpty() ? QJsonValue() : QJsonValue(message.key)}, {"text", text}};
        if (!message.reason.isEmpty())
            fields.insert(QStringLiteral("reason"), message.reason);
        Emit("message", fields);
        if (message.code != ExitCode::Success)
            WriteLine(m_err, text);
    }

    void End(int exitCode) override { Emit("end", {{"code", exitCode}}); }

private:
    // The event's name comes first, where a reader of the stream looks;
    // the document writer would sort it among the fields.
    void Emit(const char* name, const QJsonObject& fields)
    {
        // Cuts the opening brace, to join the fields to the event's name: {"code":0} becomes
        // "code":0} and the line {"event":"end","code":0}. Without fields only "}" is left, which
        // takes no comma.
        const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact).mid(1);
        WriteLine(m_out, QStringLiteral("{\"event\":\"%1\"").arg(QLatin1String(name))
                             + (rest == "}" ? QString(rest) : QLatin1Char(',') + QString::fromUtf8(rest)));
    }

    // With its fields in the order given, for an event whose readers were
    // shown that order.
    void EmitInOrder(const char* name, const QList<QPair<const char*, QJsonValue>>& fields)
    {
        QString line = QStringLiteral("{\"event\":\"%1\"").arg(QLatin1String(name));
        for (const auto& [field, value] : fields) {
            const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            line += QStringLiteral(",\"%1\":").arg(QLatin1String(field)) + QString::fromUtf8(array.mid(1, array.size() - 2));
        }
        WriteLine(m_out, line + QLatin1Char('}'));
    }

    std::FILE* m_out;
    std::FILE* m_err;
};

} // namespace

std::unique_ptr<RunReport> MakeJsonReport(std::FILE* out, std::FILE* err)
{
    return std::make_unique<JsonReport>(out, err);
}
