/*
 * Fills the caller's session with one hexadecimal field per detail, runs the transfer and reduces
 * its outcome to a single code. The session is borrowed, so its address and fields are replaced
 * here, and its response must be read before it is used again.
 */
#include "services/registration_submission.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "text/ui_language.h"

#include <QByteArray>
#include <QLatin1String>

namespace {

constexpr char kAccepted[] = " Done";
// sizeof also counts the terminating zero, hence 6 - 1 = 5.
constexpr qsizetype kAcceptedLength = sizeof kAccepted - 1;

// Each value goes out as its UTF-8 bytes and the terminating zero byte, in
// hexadecimal, so the server can tell an empty value ("00") from a missing one.
void AddValue(HttpSession& session, const QString& value, const char* fieldName)
{
    QByteArray bytes = value.toUtf8();
    bytes.append('\0');
    session.AddHexField(bytes.constData(), static_cast<int>(bytes.size()), QLatin1String(fieldName));
}

// The first failed test decides: a six-byte " Done" plus newline gives -2, while "Error", with
// five bytes, gives -3.
int JudgeAnswer(CURLcode transfer, const QByteArray& answer)
{
    if (transfer != CURLE_OK)
        return -1;
    if (answer.size() != kAcceptedLength)
        return -2;
    return answer == kAccepted ? 0 : -3;
}

} // namespace

int SubmitRegistration(const RegistrationDetails& details, HttpSession& session, int* result)
{
    session.SetUrl(ServerScriptUrl(kRegisterScriptPath));
    session.ClearFields();
    AddValue(session, details.name, "name");
    AddValue(session, details.company, "company");
    AddValue(session, details.distributor, "distributor");
    AddValue(session, details.zip, "zip");
    AddValue(session, details.address1, "address1");
    AddValue(session, details.address2, "address2");
    AddValue(session, details.phone, "phone");
    AddValue(session, details.fax, "fax");
    AddValue(session, details.email, "email");
    if (!IsJapaneseInterface())
        session.AddField(QStringLiteral("lang=en"));

    const CURLcode transfer = session.Perform();
    const int code = JudgeAnswer(transfer, session.Response());
    // A caller that needs only the return value may pass null.
    if (result)
        *result = code;
    return code;
}
