#include "net/server_config.h"
#include "update/signed_catalogue.h"

#include "maker_key.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

const QByteArray kHead = "qtr5800-catalogue 1\nserial 12\nexpires 2040-06-30T23:59:59Z\n";
const QByteArray kFirmware = "firmware bytes";

QByteArray Hex(QCryptographicHash::Algorithm algorithm, const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, algorithm).toHex();
}

// The document's line for a file of these bytes.
QByteArray FileLine(const QByteArray& name, const QByteArray& bytes, int versioned = 0, QByteArray version = {})
{
    version.resize(kFileEntryVersionSize, '\0');
    return name + '\t' + QByteArray::number(bytes.size()) + '\t' + Hex(QCryptographicHash::Sha256, bytes) + '\t'
           + Hex(QCryptographicHash::Md5, bytes) + '\t' + QByteArray::number(versioned) + '\t' + version.toHex()
           + '\n';
}

const QByteArray kDocument = kHead + FileLine("readme.txt", "hello") + FileLine("sys\\fw.bin", kFirmware, 1, "2.0");

// The list entry that the server sends for a file of these bytes.
FileEntry Entry(const QByteArray& name, const QByteArray& bytes, quint8 versioned = 0, const QByteArray& version = {})
{
    FileEntry entry{};
    std::memcpy(entry.name, name.constData(), size_t(name.size()));
    entry.size = quint32(bytes.size());
    std::memcpy(entry.version, version.constData(), size_t(version.size()));
    entry.versioned = versioned;
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    std::memcpy(entry.digest, md5.constData(), kFileDigestSize);
    return entry;
}

TEST(SignedCatalogueDocument, IsReadExactlyAsWritten)
{
    const std::optional<SignedCatalogue> catalogue = ParseSignedCatalogue(kDocument);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->serial, 12u);
    EXPECT_EQ(catalogue->expires, QDateTime(QDate(2040, 6, 30), QTime(23, 59, 59), QTimeZone::utc()));
    ASSERT_EQ(catalogue->files.size(), 2);
    const SignedCatalogueFile firmware = catalogue->files.value("sys\\fw.bin");
    EXPECT_EQ(firmware.size, quint32(kFirmware.size()));
    EXPECT_EQ(firmware.sha256, QCryptographicHash::hash(kFirmware, QCryptographicHash::Sha256));
    EXPECT_EQ(firmware.md5, QCryptographicHash::hash(kFirmware, QCryptographicHash::Md5));
    EXPECT_EQ(firmware.versioned, 1);
    EXPECT_EQ(firmware.version, QByteArray("2.0").leftJustified(kFileEntryVersionSize, '\0'));
}

class NotADocument : public ::testing::TestWithParam<QByteArray> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, NotADocument,
    ::testing::Values(QByteArray(kDocument).replace('\n', "\r\n"), kDocument.chopped(1),
                      QByteArray(kDocument).replace("catalogue 1", "catalogue 2"),
                      QByteArray(kDocument).replace("serial 12", "serial 012"),
                      QByteArray(kDocument).replace("serial 12", "serial -1"),
                      QByteArray(kDocument).replace("2040-06-30T23:59:59Z", "2040-06-30 23:59:59"),
                      QByteArray(kDocument).replace("2040-06-30", "2040-02-30"),
                      QByteArray(kDocument).replace("23:59:59", "24:00:00"),
                      kHead + FileLine("sys\\fw.bin", kFirmware) + FileLine("readme.txt", "hello"),
                      kHead + FileLine("readme.txt", "hello") + FileLine("readme.txt", "hello"),
                      kHead + FileLine("readme.txt", "hello").toUpper().replace("README.TXT", "readme.txt"),
                      kHead + FileLine("readme.txt", "hello").replace("\t0\t", "\t"),
                      kHead + FileLine("readme.txt", "hello").replace("\t5\t", "\t4294967296\t"),
                      kHead + FileLine("readme.txt", "hello").replace("\t0\t", "\t256\t"),
                      kHead + FileLine("\xff.txt", "hello"), QByteArray(kDocument).insert(kHead.size(), "\n")));

TEST_P(NotADocument, IsRefused)
{
    EXPECT_FALSE(ParseSignedCatalogue(GetParam()));
}

TEST(SignedCatalogueDocument, MayListNoFile)
{
    ASSERT_TRUE(ParseSignedCatalogue(kHead));
    EXPECT_TRUE(ParseSignedCatalogue(kHead)->files.isEmpty());
}

// The checks of a document, in their order, with a key pair made for the test.
class SignedCatalogueCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_maker.IsValid() && m_other.IsValid()); }

    QByteArray Signature(const QByteArray& document, const MakerKey& key) const
    {
        const QString path = m_folder.filePath(QStringLiteral("catalogue.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
        file.close();
        EXPECT_TRUE(key.Sign(path));
        QFile signature(path + QStringLiteral(".minisig"));
        return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
    }

    std::optional<CatalogueRefusal> Check(const QByteArray& document, const MakerKey& key,
                                          const std::optional<QByteArray>& card = std::nullopt,
                                          const std::vector<FileEntry>& entries = Listed()) const
    {
        return CheckSignedCatalogue(document, Signature(document, key), m_maker.PublicKey(), kNow, card, entries)
            .refusal;
    }

    static std::vector<FileEntry> Listed()
    {
        return {Entry("readme.txt", "hello"), Entry("sys\\fw.bin", kFirmware, 1, "2.0")};
    }

    const QDateTime kNow = QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc());
    MakerKey m_maker;
    MakerKey m_other;
    QTemporaryDir m_folder;
};

TEST_F(SignedCatalogueCheck, AcceptsTheMakersDocumentForTheList)
{
    const CatalogueVerdict verdict =
        CheckSignedCatalogue(kDocument, Signature(kDocument, m_maker), m_maker.PublicKey(), kNow, std::nullopt, Listed());
    EXPECT_FALSE(verdict.refusal);
    EXPECT_EQ(verdict.document.serial, 12u);
    // A list of fewer files than the document names is described by it.
    EXPECT_EQ(Check(kDocument, m_maker, std::nullopt, {Listed()[1]}), std::nullopt);
    // The card's own serial is no rollback.
    EXPECT_EQ(Check(kDocument, m_maker, kDocument), std::nullopt);
}

TEST_F(SignedCatalogueCheck, RefusesEachFaultWithItsReason)
{
    EXPECT_EQ(Check(kDocument, m_other), CatalogueRefusal::Signature);
    const QByteArray signature = Signature(kDocument, m_maker);
    EXPECT_EQ(CheckSignedCatalogue(QByteArray(kDocument).replace("serial 12", "serial 99"), signature, m_maker.PublicKey(), kNow,
                                   std::nullopt, Listed())
                  .refusal,
              CatalogueRefusal::Signature);
    EXPECT_EQ(CheckSignedCatalogue(kDocument, "no signature", m_maker.PublicKey(), kNow, std::nullopt, Listed()).refusal,
              CatalogueRefusal::Signature);
    EXPECT_EQ(Check(QByteArray(kDocument).replace("2040-06-30T23:59:59Z", "2029-12-31T23:59:59Z"), m_maker),
              CatalogueRefusal::Expired);
    EXPECT_EQ(Check(kDocument, m_maker, QByteArray(kDocument).replace("serial 12", "serial 13")),
              CatalogueRefusal::OlderThanCard);
    // A card file that is no document still asks for one.
    EXPECT_EQ(Check(kDocument, m_maker, QByteArray("damaged")), std::nullopt);

    struct Listing {
        const char* what;
        FileEntry entry;
    };
    for (const Listing& listing :
         {Listing{"not in it", Entry("other.bin", "hello")}, Listing{"other size", Entry("readme.txt", "hello!")},
          Listing{"other flag", Entry("readme.txt", "hello", 1)},
          Listing{"other version", Entry("sys\\fw.bin", kFirmware, 1, "2.1")},
          Listing{"name by case", Entry("README.TXT", "hello")}}) {
        SCOPED_TRACE(listing.what);
        EXPECT_EQ(Check(kDocument, m_maker, std::nullopt, {listing.entry}), CatalogueRefusal::FileNotInIt);
    }
    FileEntry otherMd5 = Entry("readme.txt", "hello");
    otherMd5.digest[0] ^= 1;
    EXPECT_EQ(Check(kDocument, m_maker, std::nullopt, {otherMd5}), CatalogueRefusal::FileNotInIt);
}

// Without a key of its own the catalogue is checked with the updater's key.
TEST(CatalogueKey, IsTheUpdatersUnlessSet)
{
    const QByteArray updaterKey = TrustedUpdatePublicKey();
    SetTrustedUpdatePublicKey("updater key");
    SetTrustedCataloguePublicKey({});
    EXPECT_EQ(TrustedCataloguePublicKey(), "updater key");
    SetTrustedCataloguePublicKey("catalogue key");
    EXPECT_EQ(TrustedCataloguePublicKey(), "catalogue key");
    SetTrustedCataloguePublicKey({});
    SetTrustedUpdatePublicKey(updaterKey);
}

} // namespace
