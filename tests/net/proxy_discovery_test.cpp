/*
 * Checks how DiscoverProxy finds a proxy for the configured server: from the environment, from a
 * PAC script, or from a function injected by a test. Tests set the server base URL and http_proxy
 * first and then call DiscoverProxy, which returns whether it found one and writes the address to
 * its argument. The last test hands the result to an HttpSession and watches which peer gets the
 * request. Environment, base URL and injected function belong to the whole process, so the fixture
 * resets them around each test.
 */
#include "net/http_session.h"
#include "net/proxy_discovery.h"
#include "net/server_config.h"

#include "loopback_peer.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Everything through which libproxy could learn of a proxy, or of a desktop
// whose settings it would read instead of the environment.
const char* const kConsultedVariables[] = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "no_proxy", "NO_PROXY",
    "PX_MODULE_PATH", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "XDG_CURRENT_DESKTOP",
};

// Each test starts with none of those variables set and the real discovery in
// place, and leaves the process as it found it. Nothing here may reach past
// loopback: no test configures WPAD, and the PAC scripts resolve no names.
class ProxyDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kConsultedVariables) {
            // Whether the variable was set is kept apart from its value, because qgetenv returns
            // an empty array both for an unset variable and for an empty one.
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
        m_serverUrl = ServerBaseUrl();
        // An empty function means no injection, so the real discovery answers.
        SetProxyDiscoveryForTesting({});
    }

    void TearDown() override
    {
        SetProxyDiscoveryForTesting({});
        SetServerBaseUrl(m_serverUrl);
        for (const SavedVariable& v : m_saved) {
            if (v.wasSet)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
    }

    static void SetHttpProxy(const QString& value) { qputenv("http_proxy", value.toUtf8()); }

    // Put into the output argument before a call. If it is still there afterwards, a discovery
    // that found nothing did not write to it.
    const QString m_untouched = QStringLiteral("untouched");

private:
    // The name pointer is kept without a copy, which is enough because it points to a string
    // literal of the table above.
    struct SavedVariable {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<SavedVariable> m_saved;
    QString m_serverUrl;
};

// One row of environment, server and expected result. The null pointers differ from empty strings:
// they mean that the variable is absent or that no proxy is reported.
struct EnvironmentCase {
    const char* httpProxy; // nullptr: not set
    const char* serverUrl;
    const char* proxy;     // nullptr: none found
};

} // namespace

TEST_F(ProxyDiscovery, EnvironmentProxyIsUsedEvenForLoopbackServers)
{
    const EnvironmentCase cases[] = {
        {"http://127.0.0.1:3128", "http://127.0.0.1:18080", "http://127.0.0.1:3128"},
        {"http://127.0.0.1:3128", "http://localhost:18080/updates", "http://127.0.0.1:3128"},
        {"http://127.0.0.1:3128", "http://update.invalid", "http://127.0.0.1:3128"},
        {"socks5://127.0.0.1:1080", "http://update.invalid", "socks5://127.0.0.1:1080"},
        {"direct://", "http://update.invalid", nullptr},
        {nullptr, "http://update.invalid", nullptr},
        {nullptr, "http://127.0.0.1:18080", nullptr},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 for %2").arg(c.httpProxy ? c.httpProxy : "(unset)", c.serverUrl).toStdString());
        // The variable outlives one pass of the loop, so a row without a proxy has to remove what
        // an earlier row set.
        if (c.httpProxy)
            SetHttpProxy(c.httpProxy);
        else
            qunsetenv("http_proxy");
        SetServerBaseUrl(c.serverUrl);
        QString proxy = m_untouched;
        EXPECT_EQ(DiscoverProxy(proxy), c.proxy != nullptr);
        EXPECT_EQ(proxy, c.proxy ? QString(c.proxy) : m_untouched);
    }
}

TEST_F(ProxyDiscovery, RunsAgainOnEveryCall)
{
    SetServerBaseUrl("http://update.invalid");
    QString proxy;
    SetHttpProxy("http://127.0.0.1:3128");
    ASSERT_TRUE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, "http://127.0.0.1:3128");
    SetHttpProxy("http://127.0.0.1:8118");
    ASSERT_TRUE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, "http://127.0.0.1:8118");
    qunsetenv("http_proxy");
    // With the variable gone nothing is found, and the argument keeps the 8118 address of the call
    // before it.
    EXPECT_FALSE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, "http://127.0.0.1:8118");
}

TEST_F(ProxyDiscovery, PacScriptIsEvaluatedForTheServerRootUrl)
{
    LoopbackPeer pacServer(LoopbackPeer::Mode::Answer,
                           "function FindProxyForURL(url, host) {\n"
                           "  if (url == \"http://update.invalid/\" && host == \"update.invalid\")\n"
                           "    return \"PROXY 127.0.0.1:4321; DIRECT\";\n"
                           "  return \"DIRECT\";\n"
                           "}\n");
    ASSERT_NE(pacServer.Port(), 0);
    // The pac+ prefix tells libproxy that the address is that of a script to fetch and evaluate,
    // not of a proxy.
    SetHttpProxy(QStringLiteral("pac+http://127.0.0.1:%1/proxy.pac").arg(pacServer.Port()));

    const std::pair<const char*, const char*> cases[] = {
        {"http://update.invalid/script/base", "http://127.0.0.1:4321"},
        {"http://other.invalid", nullptr},
    };
    for (const auto& [serverUrl, expected] : cases) {
        SCOPED_TRACE(serverUrl);
        SetServerBaseUrl(serverUrl);
        // Tasks discover on worker threads and on the interface thread alike.
        for (const bool onWorker : {false, true}) {
            QString proxy = m_untouched;
            // The worker thread writes this and proxy by reference. It is joined at once, so both
            // can be read below without a lock.
            bool found = false;
            if (onWorker)
                std::thread([&] { found = DiscoverProxy(proxy); }).join();
            else
                found = DiscoverProxy(proxy);
            EXPECT_EQ(found, expected != nullptr);
            EXPECT_EQ(proxy, expected ? QString(expected) : m_untouched);
        }
    }
    // Fetched again for every discovery, nothing cached between tasks; and
    // the process survived the PAC runner of each discovery being released.
    const QList<QByteArray> heads = pacServer.RequestHeads();
    // Two servers, each looked up on two threads, make four fetches of the script.
    ASSERT_EQ(heads.size(), 4);
    for (const QByteArray& head : heads)
        EXPECT_TRUE(head.startsWith("GET /proxy.pac HTTP/1.")) << head.constData();
}

TEST_F(ProxyDiscovery, InjectedDiscoveryReplacesTheMachine)
{
    SetServerBaseUrl("http://update.invalid");
    // A real proxy stays configured throughout, so a result other than 3128 shows that the
    // injected function was asked instead of the environment.
    SetHttpProxy("http://127.0.0.1:3128");
    struct InjectedCase {
        bool found;
        const char* proxy;
        const char* expected; // nullptr: DiscoverProxy reports none
    };
    const InjectedCase cases[] = {
        {true, "http://127.0.0.1:9999", "http://127.0.0.1:9999"},
        {true, "", nullptr},
        {false, "http://127.0.0.1:9999", nullptr},
    };
    for (const InjectedCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.found).arg(c.proxy).toStdString());
        int calls = 0;
        // The function captures the local counter by reference, so it must not be called after
        // this pass of the loop. The next pass replaces it, and the reset after the loop removes
        // the last one.
        SetProxyDiscoveryForTesting([&](QString& proxy) {
            ++calls;
            proxy = c.proxy;
            return c.found;
        });
        for (int run = 1; run <= 2; ++run) {
            QString proxy = m_untouched;
            EXPECT_EQ(DiscoverProxy(proxy), c.expected != nullptr);
            EXPECT_EQ(proxy, c.expected ? QString(c.expected) : m_untouched);
            // One call per discovery: the count is 1 after the first run and 2 after the second,
            // so an earlier result is not reused, not even a negative one.
            EXPECT_EQ(calls, run);
        }
    }

    // Removing the injected function brings back the environment's proxy, which was set all along.
    SetProxyDiscoveryForTesting({});
    QString proxy;
    ASSERT_TRUE(DiscoverProxy(proxy));
    EXPECT_EQ(proxy, "http://127.0.0.1:3128");
}

TEST_F(ProxyDiscovery, DiscoveredProxyCarriesTheSessionsRequests)
{
    // The two peers give different answers, so the response alone already tells which of them was
    // reached.
    LoopbackPeer proxyPeer(LoopbackPeer::Mode::Answer, "via proxy");
    LoopbackPeer serverPeer(LoopbackPeer::Mode::Answer, "direct");
    ASSERT_NE(proxyPeer.Port(), 0);
    ASSERT_NE(serverPeer.Port(), 0);
    SetServerBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPeer.Port()));
    SetHttpProxy(QStringLiteral("http://127.0.0.1:%1").arg(proxyPeer.Port()));

    QString proxy;
    ASSERT_TRUE(DiscoverProxy(proxy));
    // libcurl would follow http_proxy by itself; without it only SetProxy
    // can route the request through the peer.
    qunsetenv("http_proxy");

    HttpSession session;
    session.SetProxy(proxy);
    const QString url = ServerScriptUrl(kUpdateScriptPath);
    session.SetUrl(url);
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(session.Response(), "via proxy");
    ASSERT_EQ(proxyPeer.RequestHeads().size(), 1);
    // The request line holds the full URL of the server, the form a client uses towards a proxy.
    EXPECT_TRUE(proxyPeer.RequestHeads().first().startsWith("GET " + url.toUtf8() + " HTTP/1.1"))
        << proxyPeer.RequestHeads().first().constData();
    // The server's own peer saw nothing, so the request did not also go out directly.
    EXPECT_TRUE(serverPeer.RequestHeads().isEmpty());
}
