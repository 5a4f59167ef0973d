#include "update/self_replacement.h"

#include "card/card_root.h"
#include "net/http_session.h"
#include "net/server_config.h"
#include "text/catalogue_format.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "task/hand_over.h"
#include "task/progress_state.h"
#include "update/updater_signature.h"
#include "update/verified_card_file.h"
#include "task/window_messages.h"

#include <QFile>
#include <optional>

namespace {

constexpr char kSignatureSuffix[] = ".minisig";
// A minisign signature is a few hundred bytes; a larger answer is not one.
constexpr qsizetype kMaxSignatureBytes = 64 * 1024;
// The numbers that the "Cannot create file (%d)" message shows.
constexpr int kCannotCreateNumber = 1;
constexpr int kCannotWriteNumber = 2;

enum class SignatureFetch { Fetched, TransferFailed, TooLarge };

SignatureFetch FetchSignature(HttpSession& session, const QByteArray& url, QByteArray& text)
{
    bool tooLarge = false;
    session.SetUrl(url);
    const CURLcode result = session.Perform([&](const char* data, qsizetype size) {
        if (size > kMaxSignatureBytes - text.size()) {
            tooLarge = true;
            return false;
        }
        text.append(data, size);
        return true;
    });
    if (tooLarge)
        return SignatureFetch::TooLarge;
    return result == CURLE_OK ? SignatureFetch::Fetched : SignatureFetch::TransferFailed;
}

// What became of a newer updater.
enum class Outcome { Installed, TransferFailed, NotVerified, CannotCreate, CannotWrite, CardDidNotKeep, CardUnreadable };

// Takes the new updater's bytes as they arrive: feeds them to the signature
// check and streams them into the card-safe temporary file beside
// new_qtr5800.exe, which is made on the first byte.
class NewUpdaterSink {
public:
    explicit NewUpdaterSink(UpdaterSignature& signature)
        : m_signature(signature)
        , m_file(CardFilePath(QLatin1String(kNewUpdaterName)))
    {
    }

    bool Receive(const char* data, qsizetype size)
    {
        if (m_failure || !EnsureOpen())
            return false;
        if (!m_signature.Add(data, size)) {
            m_failure = Outcome::NotVerified;
            return false;
        }
        if (!m_file.Write(data, size)) {
            m_failure = Outcome::CannotWrite;
            return false;
        }
        return true;
    }

    // Gives the verified file its name, already executable where that means
    // something, once the card has given back the bytes that were verified:
    // a program the card did not keep is never started.
    bool Install()
    {
        if (!EnsureOpen())
            return false;
        switch (m_file.Verify()) {
        case CardVerdict::Kept:
            break;
        case CardVerdict::WriteFailed:
            m_failure = Outcome::CannotWrite;
            return false;
        case CardVerdict::NotKept:
            m_failure = Outcome::CardDidNotKeep;
            return false;
        case CardVerdict::Unreadable:
            m_failure = Outcome::CardUnreadable;
            return false;
        }
#ifndef Q_OS_WIN
        // A FAT card may refuse modes; its mount options then decide, so a
        // refusal is no reason to withhold the program.
        QFile::setPermissions(m_file.TemporaryPath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
#endif
        if (!m_file.Commit()) {
            m_failure = Outcome::CannotWrite;
            return false;
        }
        return true;
    }

    // Why the sink stopped taking bytes or could not install them, if it did.
    std::optional<Outcome> failure() const { return m_failure; }

private:
    bool EnsureOpen()
    {
        if (m_open)
            return true;
        m_open = m_file.Open();
        if (!m_open)
            m_failure = Outcome::CannotCreate;
        return m_open;
    }

    UpdaterSignature& m_signature;
    VerifiedCardFile m_file;
    std::optional<Outcome> m_failure;
    bool m_open = false;
};

// The signature comes first: everything about it that needs no file bytes
// is settled before the program is fetched, and the program's bytes are
// then checked as they arrive, so no unverified program ever holds the name
// new_qtr5800.exe. Every file is closed, and a partial one removed, by the
// time this returns.
Outcome InstallNewUpdater(UpdateTask& task, HttpSession& session, const QByteArray& updaterUrl)
{
    QByteArray signatureText;
    switch (FetchSignature(session, updaterUrl + kSignatureSuffix, signatureText)) {
    case SignatureFetch::TransferFailed:
        return Outcome::TransferFailed;
    case SignatureFetch::TooLarge:
        return Outcome::NotVerified;
    case SignatureFetch::Fetched:
        break;
    }
    UpdaterSignature signature;
    if (signature.Begin(TrustedUpdatePublicKey(), signatureText) != SignatureCheck::Valid)
        return Outcome::NotVerified;

    session.EnableProgress(DownloadProgress, &task);
    session.SetUrl(updaterUrl);
    NewUpdaterSink sink(signature);
    const CURLcode result = session.Perform([&sink](const char* data, qsizetype size) { return sink.Receive(data, size); });

    if (sink.failure())
        return *sink.failure();
    if (result != CURLE_OK)
        return Outcome::TransferFailed;
    if (signature.Finish() != SignatureCheck::Valid)
        return Outcome::NotVerified;
    if (!sink.Install())
        return *sink.failure();
    return Outcome::Installed;
}

} // namespace

bool RunSelfReplacement(UpdateTask& task, HttpSession& downloadSession, const QByteArray& updaterUrl)
{
    GetProgressState().SetStatus(GetCatalogueText('4').toString());
    HandOverStatus(*task.window);

    QString text;
    MessageBoxIcon icon = MessageBoxIcon::None;
    switch (InstallNewUpdater(task, downloadSession, updaterUrl)) {
    case Outcome::Installed:
        task.window->PostWindowMessage(UM_CLOSE_UPDATER, 1);
        return true;
    case Outcome::TransferFailed:
        text = GetCatalogueText('5').toString();
        break;
    case Outcome::NotVerified:
        text = NoticeText(Notice::UpdaterNotVerified);
        icon = MessageBoxIcon::Warning;
        break;
    case Outcome::CannotCreate:
        text = CatalogueTextWithNumber(':', kCannotCreateNumber);
        break;
    case Outcome::CannotWrite:
        text = CatalogueTextWithNumber(':', kCannotWriteNumber);
        break;
    case Outcome::CardDidNotKeep:
        text = NoticeText(Notice::CardDidNotKeepData, QLatin1String(kNewUpdaterName));
        break;
    case Outcome::CardUnreadable:
        text = NoticeText(Notice::CardNotReadBack, QLatin1String(kNewUpdaterName));
        break;
    }
    task.window->ShowMessageBox(text, MessageBoxButtons::Ok, icon);
    return false;
}
