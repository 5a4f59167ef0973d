/*
 * Runs real transfers through HttpSession and checks both the answer the session holds and the
 * request the other end recorded. The fixture tests talk to a ReferenceServer with one registered
 * device, and LastRequest shows what arrived there; other tests use a LoopbackPeer that gives a
 * fixed answer or stays silent. A transfer is prepared with SetUrl and then fields or form parts
 * before Perform. Several tests reuse one session to see what carries over from one transfer to
 * the next, while the joining of fields is checked without any transfer.
 */
#include "net/http_session.h"
#include "net/transfer_limits.h"

#include "loopback_peer.h"
#include "reference_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>


namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the requests or cookies
// left by another.
class HttpSessionAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        // The device must exist before CheckIn runs, which sends this same serial and password. A
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(m_server.Admin({"device-add", "QTR000001", "secret"}));
    }

    QString Url(const char* path) const { return m_server.BaseUrl() + QLatin1String(path); }

    // Leaves its fields and its answer in the session, so a caller that goes on with the same
    // session clears both before building the next request.
    void CheckIn(HttpSession& session)
    {
        session.SetUrl(Url("/script/update.php"));
        session.AddField("serial=QTR000001&pwd=secret&clientversion=306");
        ASSERT_EQ(session.Perform(), CURLE_OK);
    }

    // Takes the newest recorded request. The check for an empty list is needed because back() on
    // an empty container is undefined.
    ServerRequest LastRequest() const
    {
        const auto requests = m_server.Requests();
        return requests.empty() ? ServerRequest{} : requests.back();
    }

    ReferenceServer m_server;
};

} // namespace

TEST(HttpSessionFields, AreJoinedWithoutLeadingAmpersand)
{
    HttpSession session;
    session.AddField("a=1");
    session.AddField("b=2");
    EXPECT_EQ(session.Fields(), "a=1&b=2");

    HttpSession hex;
    hex.AddField("a=1");
    // The length is passed separately and the bytes become uppercase hex pairs: 0x41 0x0A gives
    // 410A.
    hex.AddHexField("\x41\x0A", 2, "x");
    EXPECT_EQ(hex.Fields(), "a=1&x=410A");
    hex.ClearFields();
    // The second byte is zero, so this holds only if the length, not a terminator, ends the data.
    // It also shows that the first field after ClearFields gets no ampersand in front.
    hex.AddHexField("\xFF\x00", 2, "y");
    // Length 0 ignores the text and still adds the name with an empty value, "z=".
    hex.AddHexField("ignored", 0, "z");
    EXPECT_EQ(hex.Fields(), "y=FF00&z=");
}

TEST_F(HttpSessionAgainstServer, SessionCookieStaysWithItsSession)
{
    HttpSession checked;
    CheckIn(checked);
    EXPECT_TRUE(LastRequest().cookie.isNull());

    checked.ClearResponse();
    checked.ClearFields();
    checked.SetUrl(Url("/script/get.php"));
    checked.AddField("f=0");
    ASSERT_EQ(checked.Perform(), CURLE_OK);
    // The check-in answer set this cookie and the same session returns it, although its fields and
    // response were cleared in between.
    EXPECT_TRUE(LastRequest().cookie.startsWith("PHPSESSID=")) << LastRequest().cookie.toStdString();

    // A second session in the same process must not share the first one's cookies, so the server
    // sees it as not checked in.
    HttpSession other;
    other.SetUrl(Url("/script/get.php"));
    other.AddField("f=0");
    ASSERT_EQ(other.Perform(), CURLE_OK);
    EXPECT_TRUE(LastRequest().cookie.isNull());
    EXPECT_FALSE(other.Response().startsWith("BF"));
}

TEST_F(HttpSessionAgainstServer, BodyDecidesTheMethodAndFieldsWinOverParts)
{
    QTemporaryDir dir;
    const QByteArray logFile = QDir(dir.path()).filePath("a.log").toUtf8();
    QFile file(QString::fromUtf8(logFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Nine bytes including the newline, the size expected of the uploaded part below. The file is
    // closed first so that the bytes are on disk when the transfer reads them.
    file.write("log line\n");
    file.close();

    HttpSession session;
    session.SetUrl(Url("/script/get.php"));
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(LastRequest().method, "GET");
    EXPECT_EQ(LastRequest().userAgent, "qvs-updater/1.0");

    session.AddField("f=-1");
    // Fields and a form part are both present here. The fields decide the body, so the request is
    // a urlencoded POST that carries only "f=-1".
    session.AddFormPart("file", FormPartKind::File, logFile);
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(LastRequest().method, "POST");
    EXPECT_TRUE(LastRequest().contentType.startsWith("application/x-www-form-urlencoded"));
    EXPECT_EQ(LastRequest().body, "f=-1");

    // The form went with that transfer; without fields the next one is a GET
    // even though the handle carried a body before.
    session.ClearFields();
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(LastRequest().method, "GET");

    session.AddFormPart("file", FormPartKind::File, logFile);
    session.AddFormPart("name", FormPartKind::CopyContents, "a.log");
    session.SetUrl(Url("/script/logupload.php"));
    ASSERT_EQ(session.Perform(), CURLE_OK);
    const ServerRequest upload = LastRequest();
    EXPECT_TRUE(upload.contentType.startsWith("multipart/form-data"));
    ASSERT_EQ(upload.parts.size(), 2u);
    EXPECT_EQ(upload.parts[0].name, "file");
    // The part is added with a full path, but only the last component reaches the server as the
    // file name.
    EXPECT_EQ(upload.parts[0].filename, "a.log");
    EXPECT_EQ(upload.parts[0].size, 9);
    EXPECT_EQ(upload.parts[1].name, "name");
    EXPECT_EQ(upload.parts[1].value, "a.log");
}

TEST_F(HttpSessionAgainstServer, ResponsesAreReplacedAndErrorPagesAreAnswers)
{
    HttpSession session;
    session.SetUrl(Url("/no/such/page.html"));
    // Perform reports the transfer, not the HTTP status: an error page is still CURLE_OK, and its
    // body is the response.
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_TRUE(session.Response().contains("<")) << session.Response().constData();
    EXPECT_EQ(session.ResponseLength(), session.Response().size());
    // The byte just past the reported length is zero, so callers may read the response as a C
    // string.
    EXPECT_EQ(session.Response().constData()[session.ResponseLength()], '\0');

    // Fields stay for the next transfer unless cleared.
    session.SetUrl(Url("/script/update.php"));
    session.AddField("serial=QTR000001&pwd=wrong&clientversion=306");
    ASSERT_EQ(session.Perform(), CURLE_OK);
    // The first byte already belongs to the new answer, so the error page was replaced rather than
    // added to.
    EXPECT_EQ(session.Response().at(0), 'I');
    ASSERT_EQ(session.Perform(), CURLE_OK);
    // The second Perform added no field, yet the same body arrives. The server records the
    // password as [hidden], so the comparison uses that text.
    EXPECT_EQ(LastRequest().body, "serial=QTR000001&pwd=[hidden]&clientversion=306");

    session.ClearResponse();
    EXPECT_TRUE(session.Response().isEmpty());
    EXPECT_EQ(session.ResponseLength(), 0);
}

// Longer than any script of the server takes, so a peer that keeps every byte hears it.
TEST(HttpSessionToPeer, LongBodyIsSentWhole)
{
    LoopbackPeer peer(LoopbackPeer::Mode::Answer);
    HttpSession session;
    session.SetUrl(peer.BaseUrl() + QStringLiteral("/script/get.php"));
    // Each é takes two bytes in UTF-8, so the body is 2 + 20000 * 2 = 40002 bytes. A length
    // counted in characters would cut it short.
    const QString value(20000, QChar(u'é'));
    session.AddField("f=" + value);
    ASSERT_EQ(session.Perform(), CURLE_OK);
    ASSERT_EQ(peer.Requests().size(), 1);
    const QByteArray request = peer.Requests().front();
    EXPECT_EQ(request.mid(request.indexOf("\r\n\r\n") + 4), ("f=" + value).toUtf8());
}

TEST(HttpSessionFailures, RefusedUrlsAndDeadPeersFailThePerform)
{
    HttpSession session;
    // The explicit length of 21 keeps the zero byte at index 19 and the x after it. Read as a C
    // string, the URL would end before them and look valid.
    session.SetUrl(QByteArray("http://127.0.0.1:1/\0x", 21));
    EXPECT_EQ(session.Perform(), CURLE_URL_MALFORMAT);

    session.SetUrl(QByteArray());
    EXPECT_NE(session.Perform(), CURLE_OK);

    session.SetUrl(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(session.Perform(), CURLE_COULDNT_CONNECT);
    EXPECT_TRUE(session.Response().isEmpty());
}

TEST(HttpSessionFailures, StalledTransferIsAborted)
{
    LoopbackPeer silent(LoopbackPeer::Mode::Silent);
    const TransferLimits saved = GetTransferLimits();
    SetTransferLimits({2000, 1, 1});
    HttpSession session;
    // The short limits are in force only while the session is constructed, so the test relies on
    // the constructor picking them up. Restoring them here keeps other tests unaffected.
    SetTransferLimits(saved);
    session.SetUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.Port()));
    EXPECT_EQ(session.Perform(), CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpSessionProxy, AppliedUpTo1022Bytes)
{
    // This one peer is both the proxy and the target. The answer is therefore the same on either
    // route, and only the request line tells them apart.
    LoopbackPeer proxy(LoopbackPeer::Mode::Answer, "via proxy");
    const QString target = QStringLiteral("http://127.0.0.1:%1/direct").arg(proxy.Port());
    const QString address = QStringLiteral("@127.0.0.1:%1").arg(proxy.Port());
    // Pads the password until the whole URL has the wanted length. With a five-digit port, 1022
    // bytes are 12 of prefix, 994 of padding and 16 of address.
    const auto proxyOfLength = [&](int bytes) {
        const QString prefix = QStringLiteral("http://user:");
        return prefix + QString(bytes - prefix.size() - address.size(), 'p') + address;
    };

    for (const auto& [length, viaProxy] : {std::pair{1022, true}, std::pair{1023, false}}) {
        SCOPED_TRACE(length);
        HttpSession session;
        session.SetProxy(proxyOfLength(length));
        session.SetUrl(target);
        ASSERT_EQ(session.Perform(), CURLE_OK);
        EXPECT_EQ(session.Response(), "via proxy");
        // A proxy is sent the absolute URL in the request line, a server only the path. At 1023
        // bytes the setting has no effect and the request goes out directly.
        const QByteArray expectedLine = viaProxy ? "GET " + target.toUtf8() + " HTTP/1.1" : QByteArray("GET /direct HTTP/1.1");
        EXPECT_TRUE(proxy.RequestHeads().last().startsWith(expectedLine)) << proxy.RequestHeads().last().constData();
    }
}

TEST_F(HttpSessionAgainstServer, SinkReceivesTheAnswerAndCanAbortIt)
{
    HttpSession session;
    session.SetUrl(Url("/no/such/page.html"));
    QByteArray streamed;
    ASSERT_EQ(session.Perform([&](const char* data, qsizetype size) {
        streamed.append(data, size);
        return true;
    }),
              CURLE_OK);
    EXPECT_TRUE(streamed.contains("<"));
    EXPECT_TRUE(session.Response().isEmpty());

    // A sink that returns false stops the transfer, which libcurl reports as a write error.
    EXPECT_EQ(session.Perform([](const char*, qsizetype) { return false; }), CURLE_WRITE_ERROR);

    // The next plain transfer holds its answer in memory again.
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(session.Response(), streamed);
}
