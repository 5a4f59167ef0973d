/*
 * Runs SubmitRegistration against a reference server that stores registrations, a peer that gives
 * canned answers, and a port where the connection fails. With the reference server, the fixture
 * first carries an update check on m_session and the test submits on that same session, since its
 * cookie tells the server which device is meant. The recorded request shows what was sent, the
 * admin listing what was stored. The base URL and UI language outlive a test, so the fixtures and
 * tests set them anew.
 */
#include "services/registration_submission.h"

#include "net/http_session.h"
#include "net/server_config.h"
#include "text/ui_language.h"
#include "update/update_check.h"

#include "loopback_peer.h"
#include "reference_server.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

constexpr char kSerial[] = "QTR000002";
constexpr char kPassword[] = "pw4711";
constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;

// One value of each kind: ASCII, non-ASCII, empty.
RegistrationDetails SampleDetails()
{
    // The values stand in the order of the body's fields, so address1 is the fifth. Each travels
    // as the hex of its UTF-8 bytes and a closing zero byte: "Ann" becomes 416E6E00, an empty
    // value 00.
    return {QStringLiteral("Ann"), QStringLiteral("山田"), QStringLiteral("Kei"), QString(),
            QStringLiteral("A1"), QString(), QStringLiteral("03"), QString(), QStringLiteral("a@b.jp")};
}

// SampleDetails as the body carries them.
constexpr char kSampleFields[] = "name=416E6E00&company=E5B1B1E794B000&distributor=4B656900&zip=00"
                                 "&address1=413100&address2=00&phone=303300&fax=00&email=6140622E6A7000";

// The last registration that the server holds, split into its columns
// without the time: serial, the nine values, lang.
QStringList LastRegistration(const ReferenceServer& server)
{
    QString out;
    EXPECT_TRUE(server.Admin({"registrations"}, &out));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    // Empty columns are kept, so positions hold: with the time dropped, the serial is at 0, the
    // values at 1 to 9 and lang at 10.
    return lines.last().split(QLatin1Char('\t')).mid(1);
}

// A session that has just carried the update check of an unregistered
// device, as the registration form receives it.
class RegistrationAgainstServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<ReferenceServer>();
        s_started = s_server->Start();
    }

    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_started);
        SetServerBaseUrl(s_server->BaseUrl());
        SetUiLanguageIdForTesting(kEnglish);
        // The tests of a suite share one server, so the second language meets a device that the
        // first left pending. Adding it again must make it unregistered, or the check below stops
        // the test.
        ASSERT_TRUE(s_server->Admin({"device-add", kSerial, kPassword, "--unregistered"}));
        ASSERT_EQ(Check(m_session), UpdateAnswerKind::RegistrationRequired);
        // Drops the check's own request, so that a test can expect exactly one.
        s_server->ClearRequests();
    }

    void TearDown() override { SetUiLanguageIdForTesting(kEnglish); }

    static UpdateAnswerKind Check(HttpSession& session)
    {
        session.SetUrl(ServerScriptUrl(kUpdateScriptPath));
        session.AddField(BuildUpdateCheckBody(kSerial, kPassword, {}));
        EXPECT_EQ(session.Perform(), CURLE_OK);
        return JudgeUpdateAnswer(session.Response()).kind;
    }

    static std::unique_ptr<ReferenceServer> s_server;
    static bool s_started;
    HttpSession m_session;
};

std::unique_ptr<ReferenceServer> RegistrationAgainstServer::s_server;
bool RegistrationAgainstServer::s_started = false;

class RegistrationByLanguage : public RegistrationAgainstServer, public ::testing::WithParamInterface<quint16> {
};

} // namespace

TEST_P(RegistrationByLanguage, SendsHexValuesOnTheCheckedSessionAndLeavesTheDevicePending)
{
    const bool japanese = GetParam() == kJapanese;
    SetUiLanguageIdForTesting(GetParam());

    // 99 is none of the expected results, so a result that is never written shows up.
    int result = 99;
    EXPECT_EQ(SubmitRegistration(SampleDetails(), m_session, &result), 0);
    EXPECT_EQ(result, 0);

    const std::vector<ServerRequest> requests = s_server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ServerRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QLatin1String(kRegisterScriptPath));
    EXPECT_EQ(request.body, QByteArray(kSampleFields) + (japanese ? "" : "&lang=en"));
    EXPECT_FALSE(request.body.contains(kSerial));
    EXPECT_FALSE(request.body.contains(kPassword));
    EXPECT_FALSE(request.cookie.isEmpty()) << "the device is known only by the check's cookie";

    EXPECT_EQ(LastRegistration(*s_server),
              (QStringList{kSerial, "Ann", "山田", "Kei", "", "A1", "", "03", "", "a@b.jp",
                           japanese ? "" : "en"}));
    // A new session brings no cookie along, so the pending state it is told of is the server's
    // own.
    HttpSession later;
    EXPECT_EQ(Check(later), UpdateAnswerKind::ConfirmationPending);
}

INSTANTIATE_TEST_SUITE_P(Languages, RegistrationByLanguage, ::testing::Values(kEnglish, kJapanese),
                         [](const ::testing::TestParamInfo<quint16>& info) {
                             return info.param == kJapanese ? "Japanese" : "English";
                         });

// Far beyond what the form lets through, yet within what the server keeps:
// the value is sent whole.
TEST_F(RegistrationAgainstServer, LongValueIsSentWhole)
{
    RegistrationDetails details = SampleDetails();
    // Each character takes three UTF-8 bytes: 999 bytes, 1000 with the closing zero, and so 2000
    // hex digits in the body.
    details.address1 = QString(333, QChar(u'山'));

    int result = 99;
    EXPECT_EQ(SubmitRegistration(details, m_session, &result), 0);
    // Column 5 is address1, after serial, name, company, distributor and zip. value() gives an
    // empty string when the column is missing, so a lost row fails the comparison.
    EXPECT_EQ(LastRegistration(*s_server).value(5), details.address1);
}

namespace {

struct CannedAnswer {
    const char* name;
    const char* body;
    int expected;
};

void PrintTo(const CannedAnswer& row, std::ostream* out)
{
    *out << '"' << row.body << '"';
}

class RegistrationVerdict : public ::testing::TestWithParam<CannedAnswer> {
protected:
    void SetUp() override { SetUiLanguageIdForTesting(kEnglish); }
};

} // namespace

// The rows tell two refusals apart: an answer that is not five bytes long gives -2, as "Done" with
// its four; one of five bytes that differs from " Done" gives -3, as " DONE".
TEST_P(RegistrationVerdict, OnlyExactlySpaceDoneIsAccepted)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer, GetParam().body);
    ASSERT_NE(peer.Port(), 0);
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(peer.Port()));

    HttpSession session;
    int result = 99;
    EXPECT_EQ(SubmitRegistration(SampleDetails(), session, &result), GetParam().expected);
    EXPECT_EQ(result, GetParam().expected);
    ASSERT_EQ(peer.RequestHeads().size(), 1);
    EXPECT_TRUE(peer.RequestHeads().front().startsWith("POST /script/register.php "));
}

INSTANTIATE_TEST_SUITE_P(Answers, RegistrationVerdict,
                         ::testing::Values(CannedAnswer{"SpaceDone", " Done", 0},
                                           CannedAnswer{"WithoutSpace", "Done", -2},
                                           CannedAnswer{"WithLineEnd", " Done\n", -2},
                                           CannedAnswer{"Empty", "", -2},
                                           CannedAnswer{"Capitals", " DONE", -3},
                                           CannedAnswer{"OtherFiveBytes", "Error", -3}),
                         [](const ::testing::TestParamInfo<CannedAnswer>& info) { return info.param.name; });

TEST(RegistrationTransfer, NoConnectionGivesMinusOne)
{
    // Nothing is expected to listen on port 1, so the transfer fails before there is an answer to
    // judge.
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    HttpSession session;
    int result = 99;
    EXPECT_EQ(SubmitRegistration(SampleDetails(), session, &result), -1);
    EXPECT_EQ(result, -1);
}
