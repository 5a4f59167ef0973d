#include "card_program.h"
#include "maker_key.h"
#include "md5_collision.h"
#include "reference_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr char kSerial[] = "QTR000011";
constexpr char kPassword[] = "s1gned";
constexpr int kRunTimeoutMs = 60000;

// The built program with --cli against the reference server, which
// publishes its software with the maker's signed document.
class SignedCatalogueRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsValid());
        ASSERT_TRUE(m_maker.IsValid());
        ASSERT_TRUE(m_folder.isValid() && m_signing.isValid());
        ASSERT_TRUE(m_server.Start());
        m_server.SetDevicesPublicKey(m_maker.PublicKey());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        OpenToServerUser(m_folder.path());
        m_card.KeepOutput();
    }

    void PublishFile(const QByteArray& bytes)
    {
        QFile file(m_folder.filePath(QStringLiteral("firmware.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    int Run(const QStringList& arguments)
    {
        QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_server.BaseUrl());
        environment.insert(QStringLiteral("QTR5800_CATALOGUE_PUBKEY"), QString::fromLatin1(m_maker.PublicKey()));
        EXPECT_TRUE(m_card.Start(QStringList{QStringLiteral("--cli")} + arguments, environment));
        EXPECT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the program did not end by itself";
        EXPECT_TRUE(m_card.ExitedNormally());
        return m_card.ExitCode();
    }

    CardProgram m_card;
    ReferenceServer m_server;
    MakerKey m_maker;
    QTemporaryDir m_folder;
    QTemporaryDir m_signing;
};

// A card that accepted the maker's document meets a server that offers none:
// exit 11, the reason in the status log and in --json, nothing changed.
TEST_F(SignedCatalogueRun, CardThatAcceptedADocumentEndsWithCode11WithoutOne)
{
    const QString document = QDir(m_signing.path()).filePath(QStringLiteral("catalogue.txt"));
    PublishFile("version 1");
    ASSERT_TRUE(MakeSignedCatalogue(m_server, m_folder.path(), m_maker, 1, 30, document));
    ASSERT_TRUE(m_server.Admin({QStringLiteral("publish"), m_folder.path(), QStringLiteral("--catalogue"), document}));
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_card.Read(QStringLiteral("firmware.bin")), "version 1");
    ASSERT_TRUE(m_card.Exists(QStringLiteral("qtr5800.cat")));

    PublishFile("version 2");
    ASSERT_TRUE(m_server.Admin({QStringLiteral("publish"), m_folder.path()}));
    const QMap<QString, QByteArray> before = m_card.Files();
    EXPECT_EQ(Run({}), 11);
    EXPECT_TRUE(m_card.StandardOutput().contains("Signed software list refused: signature"));
    EXPECT_TRUE(m_card.StandardError().contains("The server's software list is not signed by the maker; nothing was "
                                                "changed."));

    EXPECT_EQ(Run({QStringLiteral("--json")}), 11);
    QList<QJsonObject> messages;
    QJsonObject end;
    for (const QByteArray& line : m_card.StandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event[QStringLiteral("event")] == QStringLiteral("message"))
            messages << event;
        if (event[QStringLiteral("event")] == QStringLiteral("end"))
            end = event;
    }
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first(),
              QJsonObject({{"event", "message"}, {"key", "catalogue-not-signed"}, {"reason", "signature"},
                           {"text", "The server's software list is not signed by the maker; nothing was changed."}}));
    EXPECT_EQ(end, QJsonObject({{"event", "end"}, {"code", 11}}));
    EXPECT_EQ(m_card.Files(), before);
    // The server offers report: each pass told it how it ended.
    QList<QByteArray> closing;
    for (const ServerRequest& request : m_server.Requests()) {
        if (request.path == QLatin1String("/script/get.php") && request.body.startsWith("f=-1"))
            closing << request.body;
    }
    EXPECT_EQ(closing, (QList<QByteArray>{"f=-1&r=0", "f=-1&r=11", "f=-1&r=11"}));
}

// The server serves the other half of an MD5 collision in place of the file
// the maker signed (the same size and MD5 as its list and the document say):
// the run stops at that file with exit 11, the file before it in place.
TEST_F(SignedCatalogueRun, FileWithTheSignedMd5ButAnotherSha256EndsWithCode11)
{
    const QByteArray& signedHalf = kMd5CollisionA;
    const QByteArray& otherHalf = kMd5CollisionB;
    {
        QFile first(m_folder.filePath(QStringLiteral("a.bin")));
        ASSERT_TRUE(first.open(QIODevice::WriteOnly) && first.write("first") == 5);
    }
    PublishFile(signedHalf);
    const QString document = QDir(m_signing.path()).filePath(QStringLiteral("catalogue.txt"));
    ASSERT_TRUE(MakeSignedCatalogue(m_server, m_folder.path(), m_maker, 1, 30, document));
    ASSERT_TRUE(m_server.Admin({QStringLiteral("publish"), m_folder.path(), QStringLiteral("--catalogue"), document}));
    // The stored answer of the list's second file (firmware.bin) becomes the other half.
    const QString stored = QFileInfo(ServedCatalogueDocument(m_server)).dir().filePath(QStringLiteral("1"));
    QFile answer(stored);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    ASSERT_EQ(answer.readAll(), "BF" + signedHalf);
    answer.close();
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly) && answer.write("BF" + otherHalf) == 130);
    answer.close();

    EXPECT_EQ(Run({QStringLiteral("--json")}), 11);
    EXPECT_TRUE(m_card.StandardOutput().contains(
        R"({"event":"message","key":"file-not-signed","reason":"digest","text":"The file firmware.bin from the server is not the one the maker signed."})"));
    EXPECT_EQ(m_card.Read(QStringLiteral("a.bin")), "first");
    EXPECT_FALSE(m_card.Exists(QStringLiteral("firmware.bin")));
    EXPECT_FALSE(m_card.Exists(QStringLiteral("ver.dat")));
}

} // namespace
