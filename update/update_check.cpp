/*
 * Builds and sends the update check, then sorts the answer into a kind by its first byte. Judging
 * touches neither network nor card, so the caller can act on the kind alone, with the updater's
 * URL or the entry count filled in where the kind has one.
 */
#include "update/update_check.h"

#include "update/file_entry.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "net/server_features.h"
#include "net/updater_platform.h"

#include <QtEndian>

namespace {
constexpr char kClientUpdatePrefix[] = "Client Update: http://";
constexpr qsizetype kClientUpdatePrefixLength = sizeof kClientUpdatePrefix - 1;
constexpr qsizetype kUpdaterUrlOffset = 15;
constexpr qsizetype kShortestFileList = 30;
} // namespace

QString BuildUpdateCheckBody(const QString& serial, const QString& password, UpdateCheckOptions options)
{
    QString body = QStringLiteral("serial=") + serial + QStringLiteral("&pwd=") + password;
    if (options.notify)
        body += QStringLiteral("&notify=1");
    if (options.batch)
        body += QStringLiteral("&batch=1");
    return body + QStringLiteral("&clientversion=") + QLatin1String(kClientVersion);
}

CURLcode PerformUpdateCheck(HttpSession& session, const QString& body)
{
    session.AddField(body);
    session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
    session.SetRequestHeaders({FeaturesRequestLine(UnderstoodFeatures()), PlatformRequestLine()});
    const CURLcode result = session.Perform();
    // The session goes on to other requests, which must not carry these lines; they are cleared
    // after a failed transfer too.
    session.SetRequestHeaders({});
    return result;
}

UpdateAnswer JudgeUpdateAnswer(const char* data, qsizetype length)
{
    UpdateAnswer answer;
    // Leaves the default kind, TooShort, and makes the read of the first byte below valid.
    if (length < 2)
        return answer;
    const QByteArrayView bytes(data, length);
    switch (bytes[0]) {
    case 'C':
        if (bytes.startsWith(QByteArrayView(kClientUpdatePrefix, kClientUpdatePrefixLength))) {
            answer.kind = UpdateAnswerKind::NewerUpdater;
            answer.updaterUrl = QByteArray(data + kUpdaterUrlOffset, length - kUpdaterUrlOffset);
        } else {
            answer.kind = UpdateAnswerKind::MalformedUpdater;
        }
        break;
    case 'I':
        answer.kind = UpdateAnswerKind::CredentialsRejected;
        break;
    case 'L': {
        // Also guarantees that the two count bytes read below exist.
        if (length < kShortestFileList) {
            answer.kind = UpdateAnswerKind::FileListTooShort;
            break;
        }
        // Bytes 2 and 3 hold the count, high byte first: 0x01 0x02 is 258 entries.
        const int count = qFromBigEndian<quint16>(data + 2);
        // The length must match exactly, so whoever walks entryCount records stays inside the
        // answer.
        if (length != kFileListHeaderSize + qsizetype(kFileEntrySize) * count) {
            answer.kind = UpdateAnswerKind::FileListWrongLength;
            break;
        }
        answer.kind = UpdateAnswerKind::FileList;
        answer.entryCount = count;
        break;
    }
    case 'P':
        answer.kind = UpdateAnswerKind::ConfirmationPending;
        break;
    case 'U':
        answer.kind = UpdateAnswerKind::RegistrationRequired;
        break;
    default:
        answer.kind = UpdateAnswerKind::Unrecognised;
        break;
    }
    return answer;
}

UpdateAnswer JudgeUpdateAnswer(const QByteArray& answer)
{
    return JudgeUpdateAnswer(answer.constData(), answer.size());
}
