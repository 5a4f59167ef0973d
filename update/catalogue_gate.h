#pragma once

#include "net/server_features.h"
#include "update/file_entry.h"
#include "update/signed_catalogue.h"

#include <QByteArray>
#include <optional>
#include <vector>

class HttpSession;
struct UpdateTask;

// What a pass knows of the maker's signed catalogue before it downloads
// anything: refused (the pass changes nothing), not in use (a card that has
// never accepted one, from a server that offers none, unless the build
// requires one), or accepted, so that every file received must have the
// document's SHA-256.
struct CatalogueGate {
    std::optional<CatalogueRefusal> refusal;
    std::optional<SignedCatalogue> document;
    // The document's bytes, to be kept as the card's accepted one when it
    // differs from what the card holds.
    QByteArray documentBytes;
    bool keepOnCard = false;
};

// Fetches the document and its signature on the session of the check when
// the server offers the catalogue, and judges them against the card's last
// accepted document and the list's entries.
CatalogueGate PassCatalogueGate(HttpSession& session, const ServerFeatures& features,
                                const std::vector<FileEntry>& entries);

// The SHA-256 that the accepted document gives the entry; empty without one.
QByteArray SignedSha256(const CatalogueGate& gate, const FileEntry& entry);

// Puts the reason of a refusal in the status log and tells the window; the
// caller then shows the refusal's message.
void TellCatalogueRefusal(UpdateTask& task, CatalogueRefusal refusal);

// The message of a refusal of the document (not of a file).
QString CatalogueRefusalText(CatalogueRefusal refusal);
