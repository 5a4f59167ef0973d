#pragma once

#include "net/http_session.h"
#include "net/server_config.h"
#include "net/server_features.h"
#include "task/progress_state.h"
#include "text/ui_language.h"
#include "update/download_pipeline.h"
#include "update/file_entry.h"
#include "update/transfer_retry.h"
#include "update/update_check.h"

#include "reference_server.h"
#include "scripted_window.h"
#include "temp_card.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

// What the download pass's tests share: the device, list records as the
// server sends them, and a card with the reference server.

inline const QString kSerial = QStringLiteral("QTR000001");
inline const QString kPassword = QStringLiteral("secret");
inline const QByteArray kPassIni = "serial=QTR000001\r\npass=secret\r\n";

inline QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// One list record as the server sends it.
inline QByteArray ListRecord(const QByteArray& name, const QByteArray& contents, bool versioned = false,
                      const QByteArray& version = "v1")
{
    QByteArray record(kFileEntrySize, '\0');
    record.replace(0, name.size(), name);
    const quint32 size = quint32(contents.size());
    record[248] = char(size >> 24); record[249] = char(size >> 16); record[250] = char(size >> 8); record[251] = char(size);
    record.replace(252, version.size(), version);
    record[267] = versioned ? 1 : 0;
    record.replace(268, kFileDigestSize, Md5(contents));
    return record;
}

inline QByteArray ListAnswer(const QList<QByteArray>& records)
{
    QByteArray answer("L\0", 2);
    answer.append(char(records.size() >> 8)).append(char(records.size() & 0xFF));
    for (const QByteArray& record : records)
        answer += record;
    return answer;
}

// ver.dat's record for a list record whose file holds contents.
inline QByteArray VerDatRecord(const QByteArray& listRecord, const QByteArray& contents)
{
    FileEntry entry = FileEntryFromList(listRecord.constData());
    QByteArray record = FileEntryToVerDat(entry);
    record.replace(268, kFileDigestSize, Md5(contents));
    return record;
}

// The retry waits of a cut transfer are 1 s, 4 s and 15 s; while one of these
// lives they are 1 ms each: tests count the tries, not the seconds.
class ShortRetryWaits {
public:
    ShortRetryWaits()
    {
        using namespace std::chrono_literals;
        SetTransferRetryWaitsForTesting({1ms, 1ms, 1ms});
    }
    ~ShortRetryWaits()
    {
        using namespace std::chrono_literals;
        SetTransferRetryWaitsForTesting({1s, 4s, 15s});
    }
    ShortRetryWaits(const ShortRetryWaits&) = delete;
    ShortRetryWaits& operator=(const ShortRetryWaits&) = delete;
};

// Bytes in which no stretch repeats, the same for the same seed.
inline QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator());
    return bytes;
}

class DownloadPipeline : public ::testing::Test {
public:
    explicit DownloadPipeline(CardFormat format = CardFormat::Folder, ServerStack stack = ServerStack::Embedded)
        : m_server(stack)
        , m_card(format)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsReady()) << m_card.Error().toStdString();
        // Each test counts its own files, whatever an earlier one left.
        GetProgressState().SetCounters(0, 0);
        SetUiLanguageIdForTesting(0x0409);
        ASSERT_TRUE(m_server.Start());
        SetServerBaseUrl(m_server.BaseUrl());
        SetTrustedCaFile(m_server.CaFile());
        ASSERT_TRUE(m_server.Admin({"device-add", kSerial, kPassword}));
    }

    void Publish(const QList<QPair<QString, QByteArray>>& files, const QByteArray& manifest = {})
    {
        QDir(m_catalogue.path()).removeRecursively();
        QDir().mkpath(m_catalogue.path());
        for (const auto& [name, bytes] : files) {
            const QString path = QDir(m_catalogue.path()).filePath(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        if (!manifest.isEmpty()) {
            QFile file(QDir(m_catalogue.path()).filePath("manifest.tsv"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(manifest);
        }
        ASSERT_TRUE(m_server.Admin({"publish", m_catalogue.path()}));
    }

    // Runs one pass the way the update run does: check, then the pipeline on
    // the same session. Returns the list answer.
    QByteArray Run(int batch = 0, const std::function<void()>& afterCheck = {})
    {
        m_window = std::make_shared<ScriptedWindow>();
        HttpSession session;
        session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
        session.AddField(BuildUpdateCheckBody(kSerial, kPassword, {.notify = true, .batch = batch != 0}));
        session.SetRequestHeaders({FeaturesRequestLine(m_asked)});
        EXPECT_EQ(session.Perform(), CURLE_OK);
        session.SetRequestHeaders({});
        const QByteArray answer = session.Response();
        const ServerFeatures features = ServerFeatures::Agreed(session, m_asked);
        const UpdateAnswer judged = JudgeUpdateAnswer(answer);
        EXPECT_EQ(judged.kind, UpdateAnswerKind::FileList);
        if (afterCheck)
            afterCheck();
        m_server.ClearRequests();
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 1, batch};
        task.passwordForRunOnly = m_passwordForRunOnly;
        HttpSession download;
        RunDownloadPipeline(task, session, answer, judged.entryCount, features, &download);
        return answer;
    }

    // Runs a pass on a list of records without an update check, as against
    // a scripted peer.
    void RunList(const QList<QByteArray>& records, std::shared_ptr<ScriptedWindow> window = std::make_shared<ScriptedWindow>())
    {
        m_window = std::move(window);
        HttpSession session;
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 0, 0};
        RunDownloadPipeline(task, session, ListAnswer(records), int(records.size()));
    }

    QList<QByteArray> FileRequests() const
    {
        QList<QByteArray> bodies;
        for (const ServerRequest& r : m_server.Requests()) {
            if (r.path == "/script/get.php")
                bodies.append(r.body);
        }
        return bodies;
    }

    std::vector<ShownMessageBox> Boxes() const { return m_window->MessageBoxes(); }

    // The words the check asks for: the update run's but "report", so that the
    // closing request reads as the protocol has it ("f=-1"); the report's own
    // tests ask for every word.
    QList<QByteArray> m_asked = [] {
        QList<QByteArray> words = UnderstoodFeatures();
        words.removeAll(QByteArray(kReportFeature));
        return words;
    }();
    ReferenceServer m_server;
    TempCard m_card;
    QTemporaryDir m_catalogue;
    std::shared_ptr<ScriptedWindow> m_window;
    bool m_passwordForRunOnly = false;
};

