#include "card_program.h"
#include "reference_server.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr char kSerial[] = "QTR000001";
constexpr char kPassword[] = "s3cret";
constexpr int kRunTimeoutMs = 60000;

std::vector<CatalogueFile> Software()
{
    // The firmware has 70003 bytes and ends in "end", so a lost tail shows in the comparison. The
    // map file has 300 lines of 15 bytes, 4500 in all, and lies three folders deep.
    return {
        {QStringLiteral("readme.txt"), "Diagnostic software for the QTR5800.\r\n", false, {}},
        {QStringLiteral("sys/firmware.bin"), QByteArray(70000, '\x5A') + "end", true, "2.1.0"},
        {QStringLiteral("data/maps/eu/codes.dat"), QByteArray("P0420\tCatalyst\n").repeated(300), false, {}},
    };
}

// What the server heard, as "path body" lines; log uploads as "upload NAME".
QStringList Heard(const std::vector<ServerRequest>& requests)
{
    QStringList lines;
    for (const ServerRequest& request : requests) {
        // Uploads arrive as multipart requests, so they are shown by their "name" part instead of
        // the raw body, which holds the file's contents.
        if (request.path == QLatin1String("/script/logupload.php")) {
            for (const ServerRequest::Part& part : request.parts) {
                if (part.name == QLatin1String("name"))
                    lines << QStringLiteral("upload ") + part.value;
            }
            continue;
        }
        lines << request.path + QLatin1Char(' ') + QString::fromUtf8(request.body);
    }
    return lines;
}

QDateTime Modified(const CardProgram& card, const QString& relative)
{
    return QFileInfo(card.Path(relative)).lastModified();
}

// The built program on a card, started in batch mode against a server that
// knows the device and publishes the software: under php -S over http, and
// over https behind a load balancer that passes its requests in turn to two
// nodes of nginx and PHP-FPM on PostgreSQL.
class BatchUpdate : public ::testing::TestWithParam<ServerStack> {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no run starts against a
        // half-prepared server.
        ASSERT_TRUE(m_card.IsValid());
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, Software()));
        // Line ends that the program reads but does not write, so that a
        // rewrite shows.
        ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), QByteArray("serial=") + kSerial + "\npass=" + kPassword + "\n"));
    }

    // A failed ASSERT returns from this helper alone; the calling test carries on with its own
    // checks.
    void RunBatch()
    {
        ASSERT_TRUE(
            m_card.Start({QStringLiteral("/b")}, CardProgram::Environment(m_server.BaseUrl(), m_server.CaFile())));
        ASSERT_TRUE(m_card.WaitForExit(kRunTimeoutMs)) << "the program did not end by itself";
        ASSERT_TRUE(m_card.ExitedNormally());
        EXPECT_EQ(m_card.ExitCode(), 0);
        // Waits for helper processes too, so a second run does not start beside leftovers of the
        // first.
        EXPECT_TRUE(m_card.NothingLeftInCard());
    }

    void ExpectCardCurrent() const
    {
        for (const CatalogueFile& file : Software())
            EXPECT_EQ(m_card.Read(file.cardPath), file.bytes) << file.cardPath.toStdString();
        EXPECT_EQ(m_card.Read(QStringLiteral("ver.dat")), ExpectedVerDat(Software()));
        // SetUp wrote this file with bare line feeds and the expected bytes have CR LF, so the
        // check passes only after the program has rewritten it.
        EXPECT_EQ(m_card.Read(QStringLiteral("pass.ini")), CredentialsFileBytes(kSerial, kPassword));
    }

    CardProgram m_card;
    ReferenceServer m_server{GetParam()};
};

TEST_P(BatchUpdate, FreshCardGetsEveryFileAndSendsItsLogs)
{
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/a.log"), "engine start\n"));
    ASSERT_TRUE(m_card.Write(QStringLiteral("logs/sub/b.log"), "code P0420\n"));

    RunBatch();

    ExpectCardCurrent();
    EXPECT_FALSE(m_card.Exists(QStringLiteral("logs")));
    const QStringList heard = Heard(m_server.Requests());
    ASSERT_EQ(heard.size(), 8) << heard.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(heard[0], QStringLiteral("/script/update.php serial=%1&pwd=[hidden]&notify=1&batch=1&clientversion=306")
                            .arg(kSerial));
    // The folder's entries come in the file system's order; the folder is
    // announced before its file.
    const QStringList logs = heard.mid(1, 3);
    QStringList sorted = logs;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({QStringLiteral("/script/logsetdir.php dir=sub"), QStringLiteral("upload a.log"),
                                   QStringLiteral("upload b.log")}));
    EXPECT_LT(logs.indexOf(QStringLiteral("/script/logsetdir.php dir=sub")), logs.indexOf(QStringLiteral("upload b.log")));
    // The production stack offers signed links, which nginx answers itself:
    // the files come by link there, through get.php on the embedded server.
    // The server offers report: the pass ended complete.
    const QString files = GetParam() == ServerStack::Production ? QStringLiteral("/script/link.php")
                                                                : QStringLiteral("/script/get.php");
    EXPECT_EQ(heard.mid(4), QStringList({files + QStringLiteral(" f=0"), files + QStringLiteral(" f=1"),
                                         files + QStringLiteral(" f=2"), QStringLiteral("/script/get.php f=-1&r=0")}));
}

TEST_P(BatchUpdate, CurrentCardIsLeftAsItIs)
{
    RunBatch();
    ExpectCardCurrent();
    QStringList written = {QStringLiteral("ver.dat"), QStringLiteral("pass.ini")};
    for (const CatalogueFile& file : Software())
        written << file.cardPath;
    std::vector<QDateTime> before;
    for (const QString& name : written)
        before.push_back(Modified(m_card, name));
    m_server.ClearRequests();

    RunBatch();

    ExpectCardCurrent();
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(Modified(m_card, written[i]), before[size_t(i)]) << written[i].toStdString();
    EXPECT_EQ(Heard(m_server.Requests()),
              QStringList({QStringLiteral("/script/update.php serial=%1&pwd=[hidden]&notify=1&batch=1&clientversion=306")
                               .arg(kSerial),
                           QStringLiteral("/script/get.php f=-1&r=0")}));
}

INSTANTIATE_TEST_SUITE_P(Stacks, BatchUpdate, ::testing::Values(ServerStack::Embedded, ServerStack::Production),
                         [](const auto& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names.
                             return std::string(info.param == ServerStack::Embedded ? "Embedded" : "ProductionHttps");
                         });

} // namespace
