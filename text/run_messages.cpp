/*
 * Turns the text of a shown message back into a name and an exit code by comparing it with the
 * texts that the program could have shown. RecogniseMessage tries the catalogue outcomes, the "#2"
 * variant, the notices and the internal error in that order, and the first match wins. The tables
 * hold keys rather than texts: each format is fetched anew on every call and turned into a regular
 * expression by MatchesFormat.
 */
#include "text/run_messages.h"

#include "text/catalogue_format.h"
#include "text/message_catalogue.h"
#include "text/notices.h"

#include <QRegularExpression>

namespace {

// Messages shown with the catalogue's text of their key, or that text with a
// number in place of its "%d".
struct CatalogueOutcome {
    MessageKey key;
    ExitCode code;
};

// Rows are tried from the top, so of two formats that match the same text the upper one names it.
// The Success rows still give a key, which tells their messages from an unknown text.
constexpr CatalogueOutcome kCatalogueOutcomes[] = {
    {'\'', ExitCode::Usage},
    {')', ExitCode::Unreachable},
    {'*', ExitCode::NotUnderstood},
    {'1', ExitCode::Refused},
    {'+', ExitCode::NeedsOwner},
    {'-', ExitCode::NeedsOwner},
    {'5', ExitCode::DownloadFailed},
    {'6', ExitCode::DownloadFailed},
    {'7', ExitCode::DownloadFailed},
    {'8', ExitCode::DownloadFailed},
    {'9', ExitCode::DownloadFailed},
    {':', ExitCode::CardNotWritten},
    {'<', ExitCode::DownloadFailed},
    {'B', ExitCode::CardNotWritten},
    {'2', ExitCode::Success},
    {'>', ExitCode::Success},
};

struct NoticeOutcome {
    Notice notice;
    const char* key;
    ExitCode code;
};

// A notice without a row here, such as ManualSaved, is not recognised through this table.
constexpr NoticeOutcome kNoticeOutcomes[] = {
    {Notice::UpdaterNotVerified, "updater-not-verified", ExitCode::NotVerified},
    {Notice::NotEnoughSpace, "not-enough-space", ExitCode::CardNotWritten},
    {Notice::CardWriteProtected, "card-write-protected", ExitCode::CardNotWritten},
    {Notice::NeedsRegistration, kNeedsRegistrationKey, ExitCode::NeedsOwner},
    {Notice::RegistrationPending, kRegistrationPendingKey, ExitCode::NeedsOwner},
    {Notice::NewerVersionAvailable, "newer-version-available", ExitCode::InstalledNeedsNewerVersion},
    {Notice::CardDidNotKeepData, "card-did-not-keep-data", ExitCode::CardNotWritten},
    {Notice::CardNotReadBack, "card-not-read-back", ExitCode::CardNotWritten},
    {Notice::CardBusy, "card-busy", ExitCode::CardBusy},
    {Notice::FileNotAsListed, "file-not-as-listed", ExitCode::DownloadFailed},
    {Notice::NewUpdaterNotNewer, "new-updater-not-newer", ExitCode::NotVerified},
    {Notice::CatalogueNotSigned, "catalogue-not-signed", ExitCode::NotSigned},
    {Notice::CatalogueExpired, "catalogue-expired", ExitCode::NotSigned},
    {Notice::FileNotSigned, "file-not-signed", ExitCode::NotSigned},
};

// The message of an entry table that cannot be allocated: not from the catalogue.
constexpr char kInternalError[] = "Internal Error #1";

// Whether text is the format with a number in place of its "%d" and any
// text in place of its "%s".
bool MatchesFormat(const QString& format, const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[ds]"));
    QString pattern;
    qsizetype from = 0;
    // Text between placeholders is escaped, so its punctuation stands for itself. "a (%d)" is
    // taken apart as "a (", the number and ")": it matches "a (12)" and "a (-3)" but not "a (x)".
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(format)) {
        pattern += QRegularExpression::escape(format.mid(from, match.capturedStart() - from));
        pattern += match.captured() == QLatin1String("%d") ? QStringLiteral("-?[0-9]+") : QStringLiteral(".*");
        from = match.capturedEnd();
    }
    pattern += QRegularExpression::escape(format.mid(from));
    // The pattern must cover the whole text, or a short format would be found inside a longer
    // message. The dot also takes line breaks, since an argument may contain them.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

QString KeyName(MessageKey key)
{
    return QString(QChar(char16_t(key)));
}

} // namespace

RecognisedMessage RecogniseMessage(const QString& text)
{
    for (const CatalogueOutcome& outcome : kCatalogueOutcomes) {
        if (MatchesFormat(GetCatalogueText(outcome.key).toString(), text))
            return {KeyName(outcome.key), outcome.code, {}};
    }
    // The check's answer of the wrong length.
    if (text == FormatWithCatalogueText(QStringLiteral("%s (#2)"), '*'))
        return {KeyName('*'), ExitCode::NotUnderstood, {}};
    for (const NoticeOutcome& outcome : kNoticeOutcomes) {
        // Passing "%s" as the argument puts the placeholder back into the notice, so that
        // MatchesFormat can accept whatever argument the shown text had.
        if (MatchesFormat(NoticeText(outcome.notice, QStringLiteral("%s")), text))
            return {QLatin1String(outcome.key), outcome.code, {}};
    }
    if (text == QLatin1String(kInternalError))
        return {QStringLiteral("internal-error"), ExitCode::DownloadFailed, {}};
    return {};
}
