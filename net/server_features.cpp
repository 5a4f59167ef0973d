#include "net/server_features.h"

#include "net/http_session.h"

QList<QByteArray> UnderstoodFeatures()
{
    return {QByteArray(kResumeFeature), QByteArray(kCatalogueFeature), QByteArray(kDeltaFeature),
            QByteArray(kLinksFeature), QByteArray(kReportFeature)};
}

QByteArray FeaturesRequestLine(const QList<QByteArray>& words)
{
    return QByteArray(kFeaturesHeader) + ": " + words.join(", ");
}

QSet<QByteArray> ParseFeatureWords(QByteArrayView value)
{
    QSet<QByteArray> words;
    for (const QByteArray& piece : value.toByteArray().split(',')) {
        const QByteArray word = piece.trimmed().toLower();
        if (!word.isEmpty())
            words.insert(word);
    }
    return words;
}

ServerFeatures ServerFeatures::Agreed(const HttpSession& session, const QList<QByteArray>& asked)
{
    const std::optional<QByteArray> offered = session.ResponseHeader(kFeaturesHeader);
    if (!offered)
        return {};
    QSet<QByteArray> agreed = ParseFeatureWords(*offered);
    agreed.intersect(ParseFeatureWords(asked.join(',')));
    return ServerFeatures(std::move(agreed));
}
