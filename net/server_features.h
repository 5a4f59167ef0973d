#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>

class HttpSession;

// The protocol's extensions are named by words on one header: the update
// check asks for the words this updater understands, the server answers
// with the words it offers, and only words that both name are used for the
// rest of the session. A server that answers without the header speaks the
// protocol as it always was.
inline constexpr char kFeaturesHeader[] = "X-QTR5800-Features";

// A file request may go on from an offset (o=OFFSET); the answer that does
// names the offset on kOffsetHeader, one without it holds the whole file.
inline constexpr char kResumeFeature[] = "resume";
inline constexpr char kOffsetHeader[] = "X-QTR5800-Offset";

// The maker's signed description of the file list can be fetched on the
// session of the check (kCatalogueScriptPath, what=document and what=signature).
inline constexpr char kCatalogueFeature[] = "catalogue";

// A block index of each file can be fetched (kBlocksScriptPath, f=INDEX),
// and a file request may name a stretch (o=OFFSET&n=LENGTH), whose answer
// names its length on kLengthHeader beside the offset.
inline constexpr char kDeltaFeature[] = "delta";
inline constexpr char kLengthHeader[] = "X-QTR5800-Length";

// A signed link to each file can be asked for (kLinkScriptPath, f=INDEX):
// the file's bytes then come by GET and Range from the caches it names.
inline constexpr char kLinksFeature[] = "links";

// The closing request says how the pass ended: "f=-1&r=CODE", CODE the
// command line's exit code for the run.
inline constexpr char kReportFeature[] = "report";

// The words this updater understands, in the order it names them.
QList<QByteArray> UnderstoodFeatures();

// "X-QTR5800-Features: a, b" for the words.
QByteArray FeaturesRequestLine(const QList<QByteArray>& words);

// The words of a header value: comma-separated, blanks around each dropped,
// compared without regard to case (kept in lower case); empty words dropped.
QSet<QByteArray> ParseFeatureWords(QByteArrayView value);

// What the server agreed to for a session.
class ServerFeatures {
public:
    ServerFeatures() = default;
    explicit ServerFeatures(QSet<QByteArray> words)
        : m_words(std::move(words))
    {
    }

    // The words asked for that the last answer on the session offered.
    static ServerFeatures Agreed(const HttpSession& session, const QList<QByteArray>& asked);

    bool Offers(const char* word) const { return m_words.contains(QByteArray(word)); }
    const QSet<QByteArray>& Words() const { return m_words; }

private:
    QSet<QByteArray> m_words;
};
