#pragma once

#include "update/file_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <optional>
#include <vector>

// The maker's signed description of the software files, as its exact bytes
// read (UTF-8, LF line ends):
//   qtr5800-catalogue 1
//   serial N
//   expires YYYY-MM-DDTHH:MM:SSZ
// then one line per file, sorted by the bytes of its card path, of six
// fields separated by tabs: the card path ("\" between folders), the size in
// decimal, the SHA-256 and the MD5 in lower-case hex, the versioned flag in
// decimal and the 15 version bytes as 30 lower-case hex digits.
struct SignedCatalogueFile {
    quint32 size = 0;
    QByteArray sha256; // 32 bytes
    QByteArray md5;    // 16 bytes
    quint8 versioned = 0;
    QByteArray version; // 15 bytes
};

struct SignedCatalogue {
    quint64 serial = 0;
    QDateTime expires;
    QHash<QByteArray, SignedCatalogueFile> files; // by card path
};

// The document, or nothing when its bytes are not one exactly as written.
std::optional<SignedCatalogue> ParseSignedCatalogue(const QByteArray& document);

// Why the pass refuses the server's signed catalogue, or a file it received.
enum class CatalogueRefusal {
    Signature,     // none, or not signed with the catalogue key, or not a document
    Expired,       // past its expiry
    OlderThanCard, // a lower serial than the card has accepted: a rollback
    FileNotInIt,   // an entry of the server's list that it does not describe so
    Digest,        // a received file whose SHA-256 is not the document's
};

// The word that the status log and --json give the refusal.
const char* CatalogueRefusalReason(CatalogueRefusal refusal);

struct CatalogueVerdict {
    std::optional<CatalogueRefusal> refusal;
    SignedCatalogue document; // when accepted
};

// Checks the document and its minisign signature: the signature with
// publicKey, the expiry against now, the serial against the card's last
// accepted document (cardDocument; one that cannot be read counts as serial
// 0), and that every entry of the list is in it with the same size, MD5,
// versioned flag and version.
CatalogueVerdict CheckSignedCatalogue(const QByteArray& document, const QByteArray& signature,
                                      const QByteArray& publicKey, const QDateTime& now,
                                      const std::optional<QByteArray>& cardDocument,
                                      const std::vector<FileEntry>& entries);
