#include "card_program.h"
#include "maker_key.h"
#include "reference_server.h"

#include <QDir>
#include <QFile>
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
}

} // namespace
