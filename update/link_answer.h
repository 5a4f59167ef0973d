#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// A server's answer to a link request (the extension "links"): "LK", the Unix
// time after which its URLs are refused, and the URLs of the file under its
// content name in the order to try, one per cache.
struct LinkAnswer {
    qint64 expires = 0;
    QList<QByteArray> urls;
};

// The answer's lines; nothing when it is not one (no "LK", no expiry, no
// URL, or a URL that is not http or https). Lines of other keys are skipped.
std::optional<LinkAnswer> ParseLinkAnswer(const QByteArray& answer);
