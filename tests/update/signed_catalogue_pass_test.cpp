#include "card/accepted_catalogue_file.h"
#include "text/message_catalogue.h"
#include "text/notices.h"

#include "update/transfer_retry.h"

#include "cutting_proxy.h"
#include "loopback_peer.h"
#include "maker_key.h"
#include "md5_collision.h"
#include "pipeline_fixture.h"

namespace {

const QList<QPair<QString, QByteArray>> kSoftware = {
    {QStringLiteral("readme.txt"), "Diagnostic software\r\n"},
    {QStringLiteral("sys/fw.bin"), QByteArray(5000, 'F')},
};
const QByteArray kManifest = "sys/fw.bin\t1\t2.0\n";

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The reference server with the maker's signed catalogue.
class SignedCataloguePass : public DownloadPipeline {
public:
    void SetUp() override
    {
        DownloadPipeline::SetUp();
        ASSERT_TRUE(m_maker.IsValid());
        SetTrustedCataloguePublicKey(m_maker.PublicKey());
        SetSignedCatalogueRequired(false);
        m_server.SetDevicesPublicKey(m_maker.PublicKey());
    }

    void TearDown() override
    {
        SetTrustedCataloguePublicKey({});
        SetSignedCatalogueRequired(false);
    }

    QString DocumentPath() const { return QDir(m_signing.path()).filePath(QStringLiteral("catalogue.txt")); }

    // Publishes the software with a document signed under serial.
    void PublishSigned(const QList<QPair<QString, QByteArray>>& files, int serial,
                       const QByteArray& manifest = kManifest)
    {
        Publish(files, manifest);
        ASSERT_TRUE(MakeSignedCatalogue(m_server, m_catalogue.path(), m_maker, serial, 30, DocumentPath()));
        QString output;
        ASSERT_TRUE(m_server.Admin({"publish", m_catalogue.path(), "--catalogue", DocumentPath()}, &output))
            << output.toStdString();
    }

    // The server serves document, signed by key, in place of the published one.
    void ServeInstead(const QByteArray& document, const MakerKey& key)
    {
        const QString path = QDir(m_signing.path()).filePath(QStringLiteral("other.txt"));
        ASSERT_TRUE(WriteFile(path, document));
        ASSERT_TRUE(key.Sign(path));
        ASSERT_TRUE(WriteFile(ServedCatalogueDocument(m_server), document));
        ASSERT_TRUE(WriteFile(ServedCatalogueSignature(m_server), ReadFile(path + QStringLiteral(".minisig"))));
    }

    QString Status() const { return m_window->StatusCopies().back().text; }

    // A pass of the records against a scripted peer that offers the catalogue.
    void RunAgainst(const LoopbackPeer& peer, const QList<QByteArray>& records,
                    QSet<QByteArray> features = {QByteArray(kCatalogueFeature)})
    {
        SetServerBaseUrl(peer.BaseUrl());
        m_window = std::make_shared<ScriptedWindow>();
        HttpSession session;
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 0, 0};
        RunDownloadPipeline(task, session, ListAnswer(records), int(records.size()), ServerFeatures(std::move(features)));
    }

    // The pass was refused before it changed anything: the card as it was, no
    // file requested, the message and the reason told.
    void ExpectRefusedUnchanged(const QMap<QString, QByteArray>& before, Notice notice, const char* reason)
    {
        EXPECT_EQ(m_card.Files(), before);
        EXPECT_EQ(FileRequests(), QList<QByteArray>({"f=-1"}));
        ASSERT_EQ(Boxes().size(), 2u);
        EXPECT_EQ(Boxes()[0].text, NoticeText(notice));
        EXPECT_EQ(Boxes()[1].text, GetCatalogueText('<').toString());
        EXPECT_TRUE(Status().contains(NoticeText(Notice::CatalogueRefusalReason, QLatin1String(reason))))
            << Status().toStdString();
    }

    MakerKey m_maker;
    QTemporaryDir m_signing;
};

TEST_F(SignedCataloguePass, AcceptedDocumentUpdatesTheCardAndIsKeptOnIt)
{
    PublishSigned(kSoftware, 7);
    Run();
    EXPECT_EQ(Boxes(), std::vector<ShownMessageBox>({{GetCatalogueText('>').toString(), MessageBoxButtons::Ok,
                                                      MessageBoxIcon::Information}}));
    EXPECT_EQ(m_card.Read("readme.txt"), kSoftware[0].second);
    EXPECT_EQ(m_card.Read("sys/fw.bin"), kSoftware[1].second);
    EXPECT_EQ(m_card.Read(kAcceptedCatalogueName), ReadFile(DocumentPath()));
    QStringList asked;
    for (const ServerRequest& r : m_server.Requests()) {
        if (r.path == "/script/catalogue.php")
            asked << QString::fromUtf8(r.body);
    }
    EXPECT_EQ(asked, QStringList({"what=document", "what=signature"}));

    // The same document again: the card is current and nothing is written.
    const QMap<QString, QByteArray> after = m_card.Files();
    Run();
    EXPECT_EQ(Boxes().back().text, GetCatalogueText('2').toString());
    EXPECT_EQ(m_card.Files(), after);
}

// A list that the server changed after the maker signed: its entry is not
// the document's.
TEST_F(SignedCataloguePass, ListChangedAfterSigningIsRefusedBeforeAnythingChanges)
{
    PublishSigned(kSoftware, 7);
    const QByteArray signedDocument = ReadFile(ServedCatalogueDocument(m_server));
    const QByteArray signature = ReadFile(ServedCatalogueSignature(m_server));
    PublishSigned({kSoftware[0], {QStringLiteral("sys/fw.bin"), QByteArray(5000, 'X')}}, 8);
    ASSERT_TRUE(WriteFile(ServedCatalogueDocument(m_server), signedDocument));
    ASSERT_TRUE(WriteFile(ServedCatalogueSignature(m_server), signature));
    ASSERT_TRUE(m_card.Write("logs/run.log", "kept"));
    const QMap<QString, QByteArray> before = m_card.Files();

    Run();
    ExpectRefusedUnchanged(before, Notice::CatalogueNotSigned, "file-not-in-it");
}

struct ForgedCase {
    const char* name;
    Notice notice;
    const char* reason;
};

void PrintTo(const ForgedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ForgedCatalogue : public SignedCataloguePass, public ::testing::WithParamInterface<ForgedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedCatalogue,
    ::testing::Values(ForgedCase{"OtherKey", Notice::CatalogueNotSigned, "signature"},
                      ForgedCase{"Expired", Notice::CatalogueExpired, "expired"},
                      ForgedCase{"LowerSerialThanTheCards", Notice::CatalogueNotSigned, "older-than-card"},
                      ForgedCase{"EntryMissing", Notice::CatalogueNotSigned, "file-not-in-it"},
                      ForgedCase{"NotADocument", Notice::CatalogueNotSigned, "signature"}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) { return std::string(info.param.name); });

// Documents that the maker's publishing refuses, served all the same by a
// server that is not the maker's.
TEST_P(ForgedCatalogue, IsRefusedWithItsReason)
{
    PublishSigned(kSoftware, 7);
    QByteArray document = ReadFile(ServedCatalogueDocument(m_server));
    const std::string name = GetParam().name;
    if (name == "OtherKey") {
        const MakerKey other;
        ASSERT_TRUE(other.IsValid());
        ServeInstead(document, other);
    } else if (name == "Expired") {
        const qsizetype at = document.indexOf("expires ");
        document.replace(at, document.indexOf('\n', at) - at, "expires 2020-01-01T00:00:00Z");
        ServeInstead(document, m_maker);
    } else if (name == "LowerSerialThanTheCards") {
        ASSERT_TRUE(m_card.Write(kAcceptedCatalogueName, QByteArray(document).replace("serial 7\n", "serial 9\n")));
    } else if (name == "EntryMissing") {
        const qsizetype line = document.indexOf("readme.txt\t");
        document.remove(line, document.indexOf('\n', line) + 1 - line);
        ServeInstead(document, m_maker);
    } else {
        ServeInstead(document.replace('\n', "\r\n"), m_maker);
    }
    const QMap<QString, QByteArray> before = m_card.Files();

    Run();
    ExpectRefusedUnchanged(before, GetParam().notice, GetParam().reason);
}

TEST_F(SignedCataloguePass, CardThatAcceptedADocumentRefusesAServerWithoutOne)
{
    PublishSigned(kSoftware, 7);
    Run();
    ASSERT_TRUE(m_card.Exists(kAcceptedCatalogueName));
    Publish({kSoftware[0], {QStringLiteral("sys/fw.bin"), QByteArray(5000, 'X')}}, kManifest);
    const QMap<QString, QByteArray> before = m_card.Files();

    Run();
    ExpectRefusedUnchanged(before, Notice::CatalogueNotSigned, "signature");
}

TEST_F(SignedCataloguePass, FreshCardAndServerWithoutOneUpdateAsBeforeUnlessTheBuildRequiresOne)
{
    Publish(kSoftware, kManifest);
    Run();
    EXPECT_EQ(Boxes().back().text, GetCatalogueText('>').toString());
    EXPECT_EQ(m_card.Read("sys/fw.bin"), kSoftware[1].second);
    EXPECT_FALSE(m_card.Exists(kAcceptedCatalogueName));

    m_card.Clear();
    SetSignedCatalogueRequired(true);
    Run();
    ExpectRefusedUnchanged({}, Notice::CatalogueNotSigned, "signature");
}

// A scripted server that serves the other half of an MD5 collision in place
// of the file the maker signed: the same size and MD5, so the list and the
// document agree with it, and only the SHA-256 tells them apart. The server
// offers resuming too: the refused bytes are not kept as a part to go on with.
TEST_F(SignedCataloguePass, FileWithTheSignedMd5ButAnotherSha256IsRefusedAtThatFile)
{
    ASSERT_NE(kMd5CollisionA, kMd5CollisionB);
    ASSERT_EQ(kMd5CollisionA.size(), kMd5CollisionB.size());
    ASSERT_EQ(Md5(kMd5CollisionA), Md5(kMd5CollisionB));
    Publish({{QStringLiteral("a.bin"), "first"}, {QStringLiteral("b.bin"), kMd5CollisionA}});
    ASSERT_TRUE(MakeSignedCatalogue(m_server, m_catalogue.path(), m_maker, 1, 30, DocumentPath()));
    const QByteArray document = ReadFile(DocumentPath());
    const QByteArray signature = ReadFile(DocumentPath() + QStringLiteral(".minisig"));

    LoopbackPeer peer([&](const QByteArray& request) -> LoopbackPeer::Answer {
        if (request.endsWith("what=document"))
            return {200, document};
        if (request.endsWith("what=signature"))
            return {200, signature};
        if (request.endsWith("f=0"))
            return {200, "BFfirst"};
        if (request.endsWith("f=1"))
            return {200, "BF" + kMd5CollisionB};
        return {200, "OK"};
    });
    RunAgainst(peer, {ListRecord("a.bin", "first", false, {}), ListRecord("b.bin", kMd5CollisionA, false, {})},
               {QByteArray(kCatalogueFeature), QByteArray(kResumeFeature)});

    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, NoticeText(Notice::FileNotSigned, QStringLiteral("b.bin")));
    EXPECT_EQ(Boxes()[1].text, GetCatalogueText('<').toString());
    EXPECT_TRUE(Status().contains(NoticeText(Notice::CatalogueRefusalReason, QStringLiteral("digest"))));
    // The file before it stays as it was verified; the refused one never takes its name.
    EXPECT_EQ(m_card.Read("a.bin"), "first");
    EXPECT_FALSE(m_card.Exists("b.bin"));
    EXPECT_FALSE(m_card.Exists("resume.qtrpart"));
    EXPECT_FALSE(m_card.Exists("ver.dat"));
    EXPECT_EQ(m_card.Read(kAcceptedCatalogueName), document);
}

// A server that sends more than any document can be is not read to its end.
TEST_F(SignedCataloguePass, DocumentLargerThanAnyIsRefused)
{
    const QByteArray endless(kMaxCatalogueDocumentBytes + 1, 'x');
    LoopbackPeer peer([&](const QByteArray& request) -> LoopbackPeer::Answer {
        return {200, request.endsWith("what=document") ? endless : QByteArray("OK")};
    });
    RunAgainst(peer, {ListRecord("a.bin", "first", false, {})});
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0].text, NoticeText(Notice::CatalogueNotSigned));
    EXPECT_TRUE(Status().contains(NoticeText(Notice::CatalogueRefusalReason, QStringLiteral("signature"))));
    EXPECT_FALSE(m_card.Exists("a.bin"));
}

// A run cut at 60 % of a file keeps its part; the next run's SHA-256 covers
// the part, read back from the card, and the rest that it receives.
TEST_F(SignedCataloguePass, KeptPartOfACutRunIsProvedWithTheRest)
{
    using namespace std::chrono_literals;
    QByteArray big(100 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    PublishSigned({{QStringLiteral("maps/big.bin"), big}}, 3, {});
    SetTransferRetryWaitsForTesting({1ms, 1ms, 1ms});
    {
        // The first answer to the file request is cut after 60 % of the file, the retries at once.
        CuttingProxy proxy(m_server.Port(), [n = 0](const QByteArray& request) mutable -> qint64 {
            if (!request.startsWith("POST /script/get.php") || RequestBody(request).startsWith("f=-1"))
                return -1;
            return n++ == 0 ? 2 + 60 * 1024 : 0;
        });
        SetServerBaseUrl(proxy.BaseUrl());
        Run();
        SetServerBaseUrl(m_server.BaseUrl());
    }
    SetTransferRetryWaitsForTesting({1s, 4s, 15s});
    ASSERT_FALSE(m_card.Exists("maps/big.bin"));
    ASSERT_TRUE(m_card.Exists("resume.qtrpart"));

    Run();
    EXPECT_EQ(FileRequests(), QList<QByteArray>({"f=0&o=61440", "f=-1"}));
    EXPECT_EQ(Boxes().back().text, GetCatalogueText('>').toString());
    EXPECT_EQ(m_card.Read("maps/big.bin"), big);
}

} // namespace
