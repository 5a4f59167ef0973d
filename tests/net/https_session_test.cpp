/*
 * Checks that an HTTPS transfer succeeds only when the server's certificate comes from the trusted
 * CA file and names the host in the URL. For each case the fixture makes a CA and certificate,
 * starts an openssl server with them and waits until it accepts connections; the test then sets
 * the trusted CA file and compares curl's result. That setting lives outside the session, so the
 * fixture saves it and puts it back.
 */
#include "net/http_session.h"
#include "net/server_config.h"

#include "reference_server.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A TLS server on loopback whose certificate, for 127.0.0.1 only, comes
// from a test CA made by the reference server's own script.
class HttpsSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the first assertion: TearDown also runs after a failed SetUp, and would
        // otherwise put back an empty path.
        m_savedCaFile = TrustedCaFile();
        ASSERT_TRUE(m_tls.isValid());
        QProcess ca;
        // The certificate names the address alone, so that localhost is another name.
        ca.start(SourcePath(QStringLiteral("server/bin/qtr-test-ca")), {m_tls.path(), QStringLiteral("IP:127.0.0.1")});
        ASSERT_TRUE(ca.waitForFinished(60000));
        ASSERT_EQ(ca.exitCode(), 0);
        m_port = FreeLoopbackPort();
        ASSERT_NE(m_port, 0);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("openssl"),
                       {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                        QStringLiteral("-cert"), TlsFile("server.pem"), QStringLiteral("-key"), TlsFile("server.key"),
                        QStringLiteral("-www"), QStringLiteral("-quiet")});
        ASSERT_TRUE(m_server.waitForStarted(5000));
        for (int i = 0; i < 500 && !AcceptsOnLoopback(m_port); ++i)
            QThread::msleep(10);
        // The loop also ends after 500 tries with 10 ms pauses, so one more connection tells a
        // ready server from a timeout.
        ASSERT_TRUE(AcceptsOnLoopback(m_port));
    }

    void TearDown() override
    {
        SetTrustedCaFile(m_savedCaFile);
        m_server.kill();
        m_server.waitForFinished(3000);
    }

    QString TlsFile(const char* name) const { return QDir(m_tls.path()).filePath(QLatin1String(name)); }

    // Declared before the server process and so destroyed after it: the key and certificate
    // outlive their user.
    QTemporaryDir m_tls;
    QProcess m_server;
    quint16 m_port = 0;
    QString m_savedCaFile;
};

struct Case {
    const char* name;
    bool trustTestCa;
    const char* host;
    CURLcode expected;
};

// GoogleTest finds this through the namespace of Case, and prints the name in place of the
// struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class HttpsSessionCases : public HttpsSession, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(HttpsSessionCases, VerifiesTheServerCertificate)
{
    const Case& c = GetParam();
    SetTrustedCaFile(c.trustTestCa ? TlsFile("ca.pem") : QString());
    HttpSession session;
    session.SetUrl(QStringLiteral("https://%1:%2/").arg(QLatin1String(c.host)).arg(m_port));

    EXPECT_EQ(session.Perform(), c.expected);
    // With -www the server answers with a status page, so a body is expected exactly when the
    // handshake passes.
    EXPECT_EQ(session.Response().isEmpty(), c.expected != CURLE_OK);
}

// Each failing case changes one thing from the first: the CA is not trusted, or the same server is
// reached by a name that its certificate lacks.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsSessionCases,
    ::testing::Values(Case{"TrustedThroughTheCaFile", true, "127.0.0.1", CURLE_OK},
                      Case{"CaNotTrusted", false, "127.0.0.1", CURLE_PEER_FAILED_VERIFICATION},
                      Case{"CertificateForAnotherName", true, "localhost", CURLE_PEER_FAILED_VERIFICATION}),
    [](const auto& info) { return std::string(info.param.name); });
