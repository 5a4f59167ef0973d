#include "net/http_session.h"
#include "net/updater_platform.h"
#include "update/file_entry.h"
#include "update/update_check.h"

#include "reference_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class UpdateCheckAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000001", "secret"}));
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000002", "secret", "--unregistered"}));
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000003", "secret", "--pending"}));
    }

    // Files add up in m_catalogue over repeated calls. The manifest is stored in the same folder
    // but is not listed as a file: the list test publishes two files and a manifest and expects
    // two entries.
    void Publish(const QList<QPair<QString, QByteArray>>& files, const QByteArray& manifest = {})
    {
        for (const auto& [name, bytes] : files) {
            const QString path = m_catalogue.filePath(name);
            // QFile::open does not create missing folders, which a name such as sys/deep/lib.dat
            // needs.
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        if (!manifest.isEmpty()) {
            QFile file(m_catalogue.filePath("manifest.tsv"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(manifest);
        }
        ASSERT_TRUE(m_server.Admin({"publish", m_catalogue.path()}));
    }

    QByteArray Check(const QString& serial, const QString& password, const char* version = kClientVersion)
    {
        HttpSession session;
        session.SetUrl(m_server.BaseUrl() + "/script/update.php");
        session.SetRequestHeaders({PlatformRequestLine()});
        session.AddField(QStringLiteral("serial=%1&pwd=%2&clientversion=%3").arg(serial, password, version));
        EXPECT_EQ(session.Perform(), CURLE_OK);
        return session.Response();
    }

    ReferenceServer m_server;
    QTemporaryDir m_catalogue;
};

QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

} // namespace

TEST_F(UpdateCheckAgainstServer, ListDescribesEveryPublishedFile)
{
    // 70000 does not fit in 16 bits, so a size cut to two bytes would be noticed.
    const QByteArray big(70000, 'b');
    Publish({{"top.bin", "top"}, {"sys/deep/lib.dat", big}},
            "sys\\deep\\lib.dat\t1\tv2.0.1\n");

    const QByteArray answer = Check("QTR000001", "secret");
    const UpdateAnswer judged = JudgeUpdateAnswer(answer);
    ASSERT_EQ(judged.kind, UpdateAnswerKind::FileList);
    // Must hold before the records are read, since the pointer to the second one relies on two
    // entries being there.
    ASSERT_EQ(judged.entryCount, 2);

    const char* records = answer.constData() + kFileListHeaderSize;
    // The entry for sys comes first although top.bin was published first, and its path carries
    // backslashes as in the manifest.
    const FileEntry first = FileEntryFromList(records);
    const FileEntry second = FileEntryFromList(records + kFileEntrySize);
    EXPECT_EQ(FileEntryName(first), "sys\\deep\\lib.dat");
    // 70000 is 0x00011170; the raw bytes of the same field are compared further down.
    EXPECT_EQ(first.size, 70000u);
    EXPECT_EQ(first.versioned, 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.version), kFileEntryVersionSize),
              QByteArray("v2.0.1").leftJustified(kFileEntryVersionSize, '\0'));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.digest), kFileDigestSize), Md5(big));
    // The size goes out most significant byte first.
    EXPECT_EQ(answer.mid(kFileListHeaderSize + 248, 4), QByteArray("\x00\x01\x11\x70", 4));

    EXPECT_EQ(FileEntryName(second), "top.bin");
    EXPECT_EQ(second.size, 3u);
    // top.bin has no manifest row, so it counts as unversioned.
    EXPECT_EQ(second.versioned, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(second.digest), kFileDigestSize), Md5("top"));
}

TEST_F(UpdateCheckAgainstServer, AnswersByCredentialsRegistrationAndVersion)
{
    Publish({{"a.bin", "a"}});
    QTemporaryDir updaterDir;
    const QString updater = QDir(updaterDir.path()).filePath("qtr5800.exe");
    {
        QFile file(updater);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new program");
    }

    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000001", "wrong")).kind, UpdateAnswerKind::CredentialsRejected);
    EXPECT_EQ(JudgeUpdateAnswer(Check("NOSUCH", "secret")).kind, UpdateAnswerKind::CredentialsRejected);
    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000002", "secret")).kind, UpdateAnswerKind::RegistrationRequired);
    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000003", "secret")).kind, UpdateAnswerKind::ConfirmationPending);

    ASSERT_TRUE(m_server.OfferSignedUpdater("307", updater));
    const UpdateAnswer newer = JudgeUpdateAnswer(Check("QTR000001", "secret"));
    ASSERT_EQ(newer.kind, UpdateAnswerKind::NewerUpdater);
    EXPECT_TRUE(newer.updaterUrl.startsWith(m_server.BaseUrl().toUtf8() + '/')) << newer.updaterUrl.constData();
    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000001", "secret", "307")).kind, UpdateAnswerKind::FileList);

    ASSERT_TRUE(m_server.OfferSignedUpdater("306", updater));
    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000001", "secret")).kind, UpdateAnswerKind::FileList);
    ASSERT_TRUE(m_server.WithdrawUpdater());
    EXPECT_EQ(JudgeUpdateAnswer(Check("QTR000001", "secret")).kind, UpdateAnswerKind::FileList);
}
