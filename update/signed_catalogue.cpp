/*
 * Reads the signed catalogue in its one accepted spelling and decides whether the server's file
 * list may be used with it. CheckSignedCatalogue tests the signature over the raw bytes first, and
 * only then parses them, compares expiry and serial and looks up the list's entries. The first
 * test that fails names the refusal, and the parsed document is handed back only when all of them
 * pass.
 */
#include "update/signed_catalogue.h"

#include "update/updater_signature.h"

#include <QRegularExpression>
#include <cstring>

namespace {

constexpr char kFirstLine[] = "qtr5800-catalogue 1";
constexpr char kSerialPrefix[] = "serial ";
constexpr char kExpiresPrefix[] = "expires ";
constexpr int kFileFields = 6;
constexpr int kSha256Size = 32;

// Digits without a leading zero (but "0"), of at most maxDigits.
std::optional<quint64> Decimal(const QByteArray& text, int maxDigits)
{
    // The digit limit keeps the sum below from overflowing: callers here allow 18 digits at most,
    // which quint64 holds. "0" passes, while "007" and an empty text do not.
    if (text.isEmpty() || text.size() > maxDigits || (text.size() > 1 && text.startsWith('0')))
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

// Lower-case hex of exactly size bytes.
std::optional<QByteArray> LowerHex(const QByteArray& text, int size)
{
    static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]*$"));
    // The pattern has to come before the conversion, because fromHex skips characters that are not
    // hex digits instead of failing.
    if (text.size() != 2 * size || !lowerHex.match(QLatin1String(text)).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(text);
}

std::optional<QDateTime> Expiry(const QByteArray& text)
{
    // The pattern fixes the shape alone: month 13 matches it and is caught by isValid below.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(QLatin1String(text)).hasMatch())
        return std::nullopt;
    // Only the one form of each time: no "24:00:00" for the next day's midnight.
    const QDateTime expires = QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC();
    if (!expires.isValid() || expires.toString(Qt::ISODate) != QLatin1String(text))
        return std::nullopt;
    return expires;
}

// Sets name only when the whole line is good.
std::optional<SignedCatalogueFile> FileLine(const QByteArray& line, QByteArray& name)
{
    const QList<QByteArray> fields = line.split('\t');
    // split keeps empty fields, so a doubled or trailing tab makes a seventh field and the line is
    // refused.
    if (fields.size() != kFileFields || fields[0].isEmpty())
        return std::nullopt;
    const std::optional<quint64> size = Decimal(fields[1], 10);
    const std::optional<QByteArray> sha256 = LowerHex(fields[2], kSha256Size);
    const std::optional<QByteArray> md5 = LowerHex(fields[3], kFileDigestSize);
    const std::optional<quint64> versioned = Decimal(fields[4], 3);
    const std::optional<QByteArray> version = LowerHex(fields[5], kFileEntryVersionSize);
    // Ten digits reach beyond quint32 and three beyond quint8, so the ranges are checked before
    // the casts below; 4294967296 would otherwise turn into size 0.
    if (!size || *size > 0xFFFFFFFFu || !sha256 || !md5 || !versioned || *versioned > 0xFF || !version)
        return std::nullopt;
    name = fields[0];
    return SignedCatalogueFile{quint32(*size), *sha256, *md5, quint8(*versioned), *version};
}

bool SignedWith(const QByteArray& document, const QByteArray& signature, const QByteArray& publicKey)
{
    // The calls must run in this order, and the first failure stops the chain.
    UpdaterSignature check;
    return check.Begin(publicKey, signature) == SignatureCheck::Valid
           && check.Add(document.constData(), document.size()) && check.Finish() == SignatureCheck::Valid;
}

bool Describes(const SignedCatalogue& catalogue, const FileEntry& entry)
{
    // The SHA-256 plays no part here; it is for the bytes of a received file.
    const auto file = catalogue.files.constFind(FileEntryName(entry));
    return file != catalogue.files.constEnd() && file->size == entry.size && file->versioned == entry.versioned
           && file->md5 == QByteArrayView(entry.digest, kFileDigestSize)
           && file->version == QByteArrayView(entry.version, kFileEntryVersionSize);
}

} // namespace

std::optional<SignedCatalogue> ParseSignedCatalogue(const QByteArray& document)
{
    if (!document.endsWith('\n') || document.contains('\r') || !QUtf8StringView(document).isValidUtf8())
        return std::nullopt;
    // The final line end is cut off first, or split would add an empty last line, which FileLine
    // refuses.
    const QList<QByteArray> lines = document.chopped(1).split('\n');
    // The three header lines are enough: a catalogue that names no files still parses.
    if (lines.size() < 3 || lines[0] != kFirstLine || !lines[1].startsWith(kSerialPrefix)
        || !lines[2].startsWith(kExpiresPrefix))
        return std::nullopt;
    SignedCatalogue catalogue;
    // sizeof counts the terminating null, hence the minus one: 8 - 1 skips the seven characters of
    // "serial ".
    const std::optional<quint64> serial = Decimal(lines[1].mid(qsizetype(sizeof kSerialPrefix) - 1), 18);
    const std::optional<QDateTime> expires = Expiry(lines[2].mid(qsizetype(sizeof kExpiresPrefix) - 1));
    if (!serial || !expires)
        return std::nullopt;
    catalogue.serial = *serial;
    catalogue.expires = *expires;
    // The first file line, at i == 3, has no name before it to compare with. Strict order after
    // that means insert never replaces an entry.
    QByteArray previous;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        QByteArray name;
        const std::optional<SignedCatalogueFile> file = FileLine(lines[i], name);
        // Sorted and without repeats, as the maker's tool writes it.
        if (!file || (i > 3 && !(previous < name)))
            return std::nullopt;
        catalogue.files.insert(name, *file);
        previous = name;
    }
    return catalogue;
}

const char* CatalogueRefusalReason(CatalogueRefusal refusal)
{
    switch (refusal) {
    case CatalogueRefusal::Signature:
        return "signature";
    case CatalogueRefusal::Expired:
        return "expired";
    case CatalogueRefusal::OlderThanCard:
        return "older-than-card";
    case CatalogueRefusal::FileNotInIt:
        return "file-not-in-it";
    case CatalogueRefusal::Digest:
        return "digest";
    }
    return "";
}

CatalogueVerdict CheckSignedCatalogue(const QByteArray& document, const QByteArray& signature,
                                      const QByteArray& publicKey, const QDateTime& now,
                                      const std::optional<QByteArray>& cardDocument,
                                      const std::vector<FileEntry>& entries)
{
    if (!SignedWith(document, signature, publicKey))
        return {CatalogueRefusal::Signature, {}};
    std::optional<SignedCatalogue> catalogue = ParseSignedCatalogue(document);
    if (!catalogue)
        return {CatalogueRefusal::Signature, {}};
    // The moment of expiry itself already counts as expired.
    if (catalogue->expires <= now)
        return {CatalogueRefusal::Expired, {}};
    if (cardDocument) {
        const std::optional<SignedCatalogue> accepted = ParseSignedCatalogue(*cardDocument);
        // An equal serial passes, so the same catalogue serves later runs: with 7 on the card, 6
        // is refused while 7 and 8 go on.
        if (catalogue->serial < (accepted ? accepted->serial : 0))
            return {CatalogueRefusal::OlderThanCard, {}};
    }
    // Checked in this direction only: files that the catalogue names and the list omits do not
    // matter.
    for (const FileEntry& entry : entries) {
        if (!Describes(*catalogue, entry))
            return {CatalogueRefusal::FileNotInIt, {}};
    }
    return {std::nullopt, std::move(*catalogue)};
}
