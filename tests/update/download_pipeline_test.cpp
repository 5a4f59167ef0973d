#include "net/http_session.h"
#include "net/server_config.h"
#include "text/ui_language.h"
#include "update/download_pipeline.h"
#include "update/file_entry.h"
#include "update/update_check.h"
#include "task/window_messages.h"

#include "loopback_peer.h"
#include "reference_server.h"
#include "scripted_window.h"
#include "temp_card.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kSerial = QStringLiteral("QTR000001");
const QString kPassword = QStringLiteral("secret");
const QByteArray kPassIni = "serial=QTR000001\r\npass=secret\r\n";

QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// One list record as the server sends it.
QByteArray ListRecord(const QByteArray& name, const QByteArray& contents, bool versioned = false,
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

QByteArray ListAnswer(const QList<QByteArray>& records)
{
    QByteArray answer("L\0", 2);
    answer.append(char(records.size() >> 8)).append(char(records.size() & 0xFF));
    for (const QByteArray& record : records)
        answer += record;
    return answer;
}

// ver.dat's record for a list record whose file holds contents.
QByteArray VerDatRecord(const QByteArray& listRecord, const QByteArray& contents)
{
    FileEntry entry = FileEntryFromList(listRecord.constData());
    QByteArray record = FileEntryToVerDat(entry);
    record.replace(268, kFileDigestSize, Md5(contents));
    return record;
}

class DownloadPipeline : public ::testing::Test {
public:
    void SetUp() override
    {
        SetUiLanguageIdForTesting(0x0409);
        ASSERT_TRUE(m_server.Start());
        SetServerBaseUrl(m_server.BaseUrl());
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
        session.AddField(BuildUpdateCheckBody(kSerial, kPassword, true, batch != 0));
        EXPECT_EQ(session.Perform(), CURLE_OK);
        const QByteArray answer = session.Response();
        const UpdateAnswer judged = JudgeUpdateAnswer(answer);
        EXPECT_EQ(judged.kind, UpdateAnswerKind::FileList);
        if (afterCheck)
            afterCheck();
        m_server.ClearRequests();
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 1, batch};
        RunDownloadPipeline(task, session, answer, judged.entryCount);
        return answer;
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

    ReferenceServer m_server;
    TempCard m_card;
    QTemporaryDir m_catalogue;
    std::shared_ptr<ScriptedWindow> m_window;
};

ShownMessageBox Box(const char* text, MessageBoxIcon icon = MessageBoxIcon::None)
{
    return {QString::fromUtf8(text), MessageBoxButtons::Ok, icon};
}

} // namespace

TEST_F(DownloadPipeline, FreshCardGetsEveryListedFile)
{
    const QByteArray big(300000, 'x');
    const QByteArray firmware = "firmware 2.4";
    Publish({{"a.bin", "alpha"}, {"big.db", big}, {"sys/deep/fw.bin", firmware}}, "sys\\deep\\fw.bin\t1\t2.4.0\n");

    const QByteArray answer = Run();

    EXPECT_EQ(m_card.Read("a.bin"), "alpha");
    EXPECT_EQ(m_card.Read("big.db"), big);
    EXPECT_EQ(m_card.Read("sys/deep/fw.bin"), firmware);
    EXPECT_EQ(m_card.Read("pass.ini"), kPassIni);
    const char* records = answer.constData() + kFileListHeaderSize;
    const QByteArray expectedVerDat = VerDatRecord(QByteArray(records, kFileEntrySize), "alpha")
                                      + VerDatRecord(QByteArray(records + kFileEntrySize, kFileEntrySize), big)
                                      + VerDatRecord(QByteArray(records + 2 * kFileEntrySize, kFileEntrySize), firmware);
    EXPECT_EQ(m_card.Read("ver.dat"), expectedVerDat);

    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=1", "f=2", "f=-1"}));
    EXPECT_EQ(Boxes(), (std::vector{Box("Update complete", MessageBoxIcon::Information)}));
    const ProgressSnapshot last = m_window->StatusCopies().back();
    EXPECT_EQ(last.current, 3);
    EXPECT_EQ(last.total, 3);
    EXPECT_TRUE(last.text.endsWith("Downloading file: a.bin - 5 bytes OK\r\n"
                                   "Downloading file: big.db - 300000 bytes OK\r\n"
                                   "Downloading file: sys\\deep\\fw.bin - 12 bytes OK\r\n"))
        << last.text.toStdString();
    EXPECT_FALSE(QDir(m_card.Root()).entryList(QDir::Files).join(' ').contains(".qtrtmp"));
}

TEST_F(DownloadPipeline, CurrentCardDownloadsNothingAndTouchesNothing)
{
    Publish({{"a.bin", "alpha"}, {"sys/fw.bin", "fw"}}, "sys\\fw.bin\t1\t2.4.0\n");
    Run();
    const QByteArray verDat = m_card.Read("ver.dat");
    // A pass.ini with other credentials shows whether it is written again.
    ASSERT_TRUE(m_card.Write("pass.ini", "serial=OTHER\r\npass=x\r\n"));

    for (int batch : {0, 1}) {
        SCOPED_TRACE(batch);
        Run(batch);
        EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
        EXPECT_EQ(m_card.Read("ver.dat"), verDat);
        EXPECT_EQ(m_card.Read("pass.ini"), "serial=OTHER\r\npass=x\r\n");
        if (batch)
            EXPECT_TRUE(Boxes().empty());
        else
            EXPECT_EQ(Boxes(), (std::vector{Box("Your software is up to date. No update is required at this time",
                                                MessageBoxIcon::Information)}));
    }
}

TEST_F(DownloadPipeline, VersionedEntriesAreJudgedByVerDat)
{
    Publish({{"sys/fw.bin", "fw-2"}}, "sys\\fw.bin\t1\t2.0\n");
    ASSERT_TRUE(m_card.Write("sys/fw.bin", "fw-2"));

    // No ver.dat: the versioned file is fetched although it is byte-exact.
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));

    // An old record under the base name with the same version holds it; an
    // earlier record under the full name with another version wins.
    const QByteArray byBaseName = VerDatRecord(ListRecord("fw.bin", "fw-2", true, "2.0"), "fw-2");
    ASSERT_TRUE(m_card.Write("ver.dat", byBaseName));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));

    const QByteArray olderByFullName = VerDatRecord(ListRecord("sys\\fw.bin", "fw-2", true, "1.0"), "fw-2");
    ASSERT_TRUE(m_card.Write("ver.dat", olderByFullName + byBaseName));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=0", "f=-1"}));

    // A ver.dat with a torn last record is read up to its last whole one.
    ASSERT_TRUE(m_card.Write("ver.dat", byBaseName + QByteArray(100, 'z')));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1"}));
}

TEST_F(DownloadPipeline, ChangedByteForcesDownload)
{
    Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}});
    ASSERT_TRUE(m_card.Write("a.bin", "alpha"));
    ASSERT_TRUE(m_card.Write("b.bin", "brave"));
    Run();
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=1", "f=-1"}));
    EXPECT_EQ(m_card.Read("b.bin"), "bravo");
}

TEST_F(DownloadPipeline, EachAbortKeepsTheCardAsItWas)
{
    struct AbortCase {
        const char* label;
        std::function<void(DownloadPipeline&)> arrange;     // before the check
        std::function<void(DownloadPipeline&)> afterCheck;  // between check and pass
        const char* message;
    };
    const AbortCase cases[] = {
        {"empty file: answer is the marker alone",
         [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}, {"b.bin", ""}, {"c.bin", "c"}}); },
         {}, "Download cannot be completed (2)"},
        {"answer without the marker",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}, {"c.bin", "c"}});
             ASSERT_TRUE(t.m_card.Write("a.bin", "alpha"));
         },
         // Republishing drops the files of the earlier list: the server answers without the marker.
         [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}}); }, "Download cannot be completed (3)"},
        {"folder blocked by a file",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b/b.bin", "bravo"}, {"c.bin", "c"}});
             ASSERT_TRUE(t.m_card.Write("b", "a file where a folder belongs"));
         },
         {}, "Cannot create file (1002)"},
        {"file cannot be created",
         [](DownloadPipeline& t) {
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}, {"c.bin", "c"}});
             ASSERT_TRUE(QDir().mkpath(t.m_card.Path("b.bin/inside")));
         },
         {}, "Cannot create file (2)"},
        {"transfer fails", [](DownloadPipeline& t) { t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}}); },
         [](DownloadPipeline&) {}, "Download cannot be completed (1)"},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.label);
        m_card.Clear();
        ASSERT_TRUE(m_card.Write("ver.dat", QByteArray(kFileEntrySize, 'v')));
        ASSERT_TRUE(m_card.Write("pass.ini", "serial=OLD\r\npass=old\r\n"));
        c.arrange(*this);
        const bool transferFails = std::string(c.label) == "transfer fails";
        Run(1, [&] {
            if (c.afterCheck)
                c.afterCheck(*this);
            if (transferFails) {
                SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));
                ASSERT_TRUE(m_card.Write("a.bin", "alpha"));
            }
        });
        SetServerBaseUrl(m_server.BaseUrl());

        EXPECT_EQ(Boxes(), (std::vector{Box(c.message), Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("a.bin"), "alpha");
        if (!transferFails) {
            const bool firstHeld = std::string(c.label) == "answer without the marker";
            const QList<QByteArray> expected = firstHeld ? QList<QByteArray>{"f=1", "f=-1"} : QList<QByteArray>{"f=0", "f=1", "f=-1"};
            EXPECT_EQ(FileRequests(), expected);
        }
        EXPECT_FALSE(m_card.Exists("c.bin"));
        EXPECT_EQ(m_card.Read("ver.dat"), QByteArray(kFileEntrySize, 'v'));
        EXPECT_EQ(m_card.Read("pass.ini"), "serial=OLD\r\npass=old\r\n");
    }
}

TEST_F(DownloadPipeline, BrokenConnectionLeavesTheOldFile)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Truncated, "BF" + QByteArray(5000, 'n'));
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));
    ASSERT_TRUE(m_card.Write("a.bin", "old contents"));
    m_window = std::make_shared<ScriptedWindow>();
    HttpSession session;
    UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 0, 0};
    RunDownloadPipeline(task, session, ListAnswer({ListRecord("a.bin", QByteArray(6000, 'n'))}), 1);

    EXPECT_EQ(m_card.Read("a.bin"), "old contents");
    EXPECT_FALSE(m_card.Exists("a.bin.qtrtmp"));
    EXPECT_EQ(Boxes(), (std::vector{Box("Download cannot be completed (1)"), Box("Update failed", MessageBoxIcon::Warning)}));
    ASSERT_EQ(peer.RequestHeads().size(), 2);
    EXPECT_TRUE(peer.RequestHeads().at(1).startsWith("POST /script/get.php"));
}

TEST_F(DownloadPipeline, HostileNamesWriteNothingOutsideTheCard)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, "BFpayload");
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), m_card.Path("link")));
    const QByteArray escape = QDir(m_card.Root()).relativeFilePath(outside.path()).replace('/', '\\').toUtf8();

    for (const QByteArray& name : {QByteArray("..\\escaped.bin"), escape + "\\escaped.bin", QByteArray("\\escaped.bin"),
                                   QByteArray("C:\\escaped.bin"), QByteArray("a\\.\\escaped.bin"),
                                   QByteArray("a\\\\escaped.bin"), QByteArray("a/../../escaped.bin"),
                                   QByteArray("link\\escaped.bin")}) {
        SCOPED_TRACE(name.constData());
        m_window = std::make_shared<ScriptedWindow>();
        HttpSession session;
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 0, 0};
        RunDownloadPipeline(task, session, ListAnswer({ListRecord("ok.bin", "payload"), ListRecord(name, "payload")}), 2);
        EXPECT_EQ(Boxes(), (std::vector{Box("Cannot create file (1002)"), Box("Update failed", MessageBoxIcon::Warning)}));
        EXPECT_EQ(m_card.Read("ok.bin"), "payload");
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        EXPECT_FALSE(QFile::exists(QDir(m_card.Root()).filePath("../escaped.bin")));
    }
}

TEST_F(DownloadPipeline, LeftoversOfACrashAreRemoved)
{
    Publish({{"a.bin", "alpha"}});
    ASSERT_TRUE(m_card.Write("a.bin", "alpha"));
    for (const char* leftover : {"a.bin.qtrtmp", "ver.dat.qtrtmp", "pass.ini.qtrtmp"})
        ASSERT_TRUE(m_card.Write(leftover, "half"));
    Run();
    for (const char* leftover : {"a.bin.qtrtmp", "ver.dat.qtrtmp", "pass.ini.qtrtmp"})
        EXPECT_FALSE(m_card.Exists(leftover)) << leftover;
}
