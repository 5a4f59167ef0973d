#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>

class HttpSession;

// The updater's own version, as the server compares it.
inline constexpr char kClientVersion[] = "306";

// What the check says beside the credentials: the owner asks for update
// news (notify=1), and nobody watches the run (batch=1).
struct UpdateCheckOptions {
    bool notify = false;
    bool batch = false;
};

// serial=…&pwd=…[&notify=1][&batch=1]&clientversion=306, unescaped.
QString BuildUpdateCheckBody(const QString& serial, const QString& password, UpdateCheckOptions options);

// Sends the update check with body to the server's update script on session,
// with the header lines that go with the check alone (the extensions this
// updater understands, the platform whose updater may be offered); the
// session keeps the answer, whose headers name the extensions it agreed to.
CURLcode PerformUpdateCheck(HttpSession& session, const QString& body);

enum class UpdateAnswerKind {
    TooShort,
    NewerUpdater,
    MalformedUpdater,
    CredentialsRejected,
    FileList,
    FileListTooShort,
    FileListWrongLength,
    ConfirmationPending,
    RegistrationRequired,
    Unrecognised,
};

struct UpdateAnswer {
    UpdateAnswerKind kind = UpdateAnswerKind::TooShort;
    QByteArray updaterUrl; // NewerUpdater: from the "h" of "http://" to the end
    int entryCount = 0;    // FileList: N; the records start at byte 4
};

inline constexpr int kFileListHeaderSize = 4;

// Judges the bytes of an answer to the update check; reads nothing past them.
UpdateAnswer JudgeUpdateAnswer(const char* data, qsizetype length);
UpdateAnswer JudgeUpdateAnswer(const QByteArray& answer);
