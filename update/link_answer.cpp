/*
 * Turns the lines of a link answer into a LinkAnswer, all or nothing: one URL that IsWebUrl turns
 * down voids the whole answer.
 */
#include "update/link_answer.h"

namespace {

constexpr char kLinkMarker[] = "LK";

bool IsWebUrl(const QByteArray& url)
{
    const QByteArray lower = url.toLower();
    return (lower.startsWith("http://") || lower.startsWith("https://")) && !url.contains(' ');
}

} // namespace

std::optional<LinkAnswer> ParseLinkAnswer(const QByteArray& answer)
{
    const QList<QByteArray> lines = answer.split('\n');
    if (lines.value(0).trimmed() != kLinkMarker)
        return std::nullopt;
    LinkAnswer link;
    bool expiresRead = false;
    for (const QByteArray& raw : lines.mid(1)) {
        const QByteArray line = raw.trimmed();
        // A line without a blank gives -1 here, and left(-1) is empty, so it matches no key and is
        // skipped.
        const qsizetype blank = line.indexOf(' ');
        const QByteArray key = line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1).trimmed();
        if (key == "expires") {
            // A later expires line replaces both time and flag, so the last one decides.
            link.expires = value.toLongLong(&expiresRead);
        } else if (key == "url") {
            if (!IsWebUrl(value))
                return std::nullopt;
            link.urls.append(value);
        }
    }
    if (!expiresRead || link.urls.isEmpty())
        return std::nullopt;
    return link;
}
