/*
 * Decides, before a pass downloads anything, whether the server's list may be used, by holding it
 * against a signed document. PassCatalogueGate fetches the document and then its signature, and
 * gives both to CheckSignedCatalogue with the card's accepted bytes and the list's entries. The
 * gate it returns later answers SignedSha256 for a file, while a refusal comes back as a value
 * that TellCatalogueRefusal and CatalogueRefusalText put into words.
 */
#include "update/catalogue_gate.h"

#include "card/accepted_catalogue_file.h"
#include "net/http_session.h"
#include "net/server_config.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "task/update_task.h"
#include "text/notices.h"

#include <QDateTime>

namespace {

// One part of the signed catalogue ("document" or "signature"); nothing when
// it did not arrive, or was larger than any document.
std::optional<QByteArray> FetchCataloguePart(HttpSession& session, const char* what)
{
    return PostForShortAnswer(session, kCatalogueScriptPath, QStringLiteral("what=") + QLatin1String(what),
                              kMaxCatalogueDocumentBytes);
}

} // namespace

CatalogueGate PassCatalogueGate(HttpSession& session, const ServerFeatures& features,
                                const std::vector<FileEntry>& entries)
{
    const std::optional<QByteArray> accepted = ReadAcceptedCatalogue();
    // A card that has accepted a signed catalogue takes no list without one.
    const bool required = accepted.has_value() || SignedCatalogueRequired();
    // Without the offer, the pass gets an empty gate (no refusal, no document) only when nothing
    // requires a catalogue; otherwise the missing offer counts as a missing signature.
    if (!features.Offers(kCatalogueFeature)) {
        if (required)
            return {CatalogueRefusal::Signature, {}, {}, false};
        return {};
    }
    const std::optional<QByteArray> document = FetchCataloguePart(session, "document");
    // Asked for only once the document has arrived, since one part is of no use without the other.
    const std::optional<QByteArray> signature = document ? FetchCataloguePart(session, "signature") : std::nullopt;
    if (!document || !signature)
        return {CatalogueRefusal::Signature, {}, {}, false};
    CatalogueVerdict verdict = CheckSignedCatalogue(*document, *signature, TrustedCataloguePublicKey(),
                                                    QDateTime::currentDateTimeUtc(), accepted, entries);
    if (verdict.refusal)
        return {verdict.refusal, {}, {}, false};
    // With no accepted document yet, the || ends before accepted is dereferenced. The same bytes
    // again need no new write.
    return {std::nullopt, std::move(verdict.document), *document, !accepted || *accepted != *document};
}

QByteArray SignedSha256(const CatalogueGate& gate, const FileEntry& entry)
{
    if (!gate.document)
        return {};
    return gate.document->files.value(FileEntryName(entry)).sha256;
}

void TellCatalogueRefusal(UpdateTask& task, CatalogueRefusal refusal)
{
    const QString reason = QLatin1String(CatalogueRefusalReason(refusal));
    // A file's refusal ends the line that names it.
    const QString lineEnd = refusal == CatalogueRefusal::Digest ? QStringLiteral("\r\n") : QString();
    GetProgressState().AppendStatus(lineEnd + NoticeText(Notice::CatalogueRefusalReason, reason));
    HandOverStatus(*task.window);
    task.window->TellRefusalReason(reason);
}

QString CatalogueRefusalText(CatalogueRefusal refusal)
{
    // Only expiry has a message of its own; the exact reason of the others is told by
    // TellCatalogueRefusal.
    return NoticeText(refusal == CatalogueRefusal::Expired ? Notice::CatalogueExpired : Notice::CatalogueNotSigned);
}
