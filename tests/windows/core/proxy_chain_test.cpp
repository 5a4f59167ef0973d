/*
 * Checks the order in which DiscoverWindowsProxy tries its proxy sources, and on its own the
 * registry step, ReadWinHttpSettingsProxy. Each chain test that expects a proxy writes its sources
 * through the registry fixture, and the address that comes back tells which source won. The
 * sources are settings of the user and the machine, shared by these tests, so two tests running at
 * once would overwrite each other's.
 */
#include "net/proxy_chain_windows.h"
#include "registry_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>
#include <winhttp.h>

namespace {

constexpr wchar_t kRootUrl[] = L"http://updates.invalid/";
constexpr unsigned kNativeStructure = 24;
constexpr unsigned kWow64Structure = 40;
// The registry cases store a proxy address under either flags value: with 3 it counts, with 1 it
// must be ignored.
constexpr unsigned kProxyConfigured = 3;
constexpr unsigned kDirectOnly = 1;

// The automatic configuration script's URL on the test's loopback peer.
std::wstring ConfigScriptUrl()
{
    // Each char is widened on its own, which suits an ASCII URL. An unset variable gives an empty
    // string, which WriteUserSettings would take as no script at all.
    const char* url = std::getenv("QTR5800_PAC_URL");
    return url ? std::wstring(url, url + std::char_traits<char>::length(url)) : std::wstring();
}

// Fetches a URL directly with WinHTTP and returns the body, empty on failure.
std::string FetchDirectly(const std::wstring& url)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // With buffers supplied, WinHttpCrackUrl copies host and path out as terminated strings, which
    // the calls below need. A part too long for its buffer makes it fail.
    wchar_t host[256] = {};
    wchar_t path[1024] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 1024;
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
        return {};
    std::string body;
    // Opened without a proxy, so that the settings under test cannot affect this fetch.
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    // A null handle is passed down the chain, so a failure at one step skips the later ones and
    // still reaches the clean-up.
    HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                                        WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                   : nullptr;
    if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
        && WinHttpReceiveResponse(request, nullptr)) {
        char buffer[4096];
        DWORD read = 0;
        // A successful read of zero bytes marks the end of the body.
        while (WinHttpReadData(request, buffer, sizeof(buffer), &read) && read > 0)
            body.append(buffer, read);
    }
    // Children are closed before their parents: request, connection, session.
    for (HINTERNET handle : {request, connection, session})
        if (handle)
            WinHttpCloseHandle(handle);
    return body;
}

class ProxyChain : public testing::Test {
protected:
    // Cleared beforehand as well, since a run that was cut short may have left its settings
    // behind.
    void SetUp() override { RemoveProxySources(); }
    void TearDown() override { RemoveProxySources(); }
};

// If this fails, look at the peer or QTR5800_PAC_URL first: the script tests below depend on both.
TEST_F(ProxyChain, TheConfigurationScriptPeerIsReachableFromThisProcess)
{
    ASSERT_FALSE(ConfigScriptUrl().empty());
    EXPECT_NE(FetchDirectly(ConfigScriptUrl()).find("FindProxyForURL"), std::string::npos);
}

TEST_F(ProxyChain, TheUsersOwnProxyWinsOverEverySourceBehindIt)
{
    WriteUserSettings(L"user.invalid:8080", ConfigScriptUrl());
    ASSERT_TRUE(WriteWinHttpDefault(L"default.invalid:8080"));
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, false), L"user.invalid:8080");
}

TEST_F(ProxyChain, AConfigurationScriptIsEvaluatedForTheServersRootUrl)
{
    WriteUserSettings(L"", ConfigScriptUrl());
    ASSERT_TRUE(WriteWinHttpDefault(L"default.invalid:8080"));
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, false), L"script.invalid:3128");
}

// Same sources as in the test above, but for this URL the script answers direct. That does not end
// the search: the next source is still asked.
TEST_F(ProxyChain, AScriptThatAnswersDirectLeavesTheWinHttpDefault)
{
    WriteUserSettings(L"", ConfigScriptUrl());
    ASSERT_TRUE(WriteWinHttpDefault(L"default.invalid:8080"));
    EXPECT_EQ(DiscoverWindowsProxy(L"http://elsewhere.invalid/", false), L"default.invalid:8080");
}

// Windows keeps the WinHTTP default in the native view's WinHttpSettings
// value, with structure 24: a 32-bit reader of the registry refuses that, so
// only the WinHTTP source can find it there.
TEST_F(ProxyChain, WithoutAUserProxyTheWinHttpDefaultIsUsed)
{
    WriteUserSettings(L"", L"");
    ASSERT_TRUE(WriteWinHttpDefault(L"default.invalid:8080"));
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, true), L"default.invalid:8080");
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, false), L"default.invalid:8080");
}

TEST_F(ProxyChain, A32BitProcessFallsBackToThe64BitMachineSetting)
{
    WriteUserSettings(L"", L"");
    WriteMachineSetting(true, kWow64Structure, kProxyConfigured, "machine64.invalid:3128");
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, true), L"machine64.invalid:3128");
}

TEST_F(ProxyChain, NothingConfiguredAnywhereFindsNoProxy)
{
    WriteUserSettings(L"", L"");
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, false), L"");
    EXPECT_EQ(DiscoverWindowsProxy(kRootUrl, true), L"");
}

// The registry step on its own, with values in both registry views: under
// WOW64 only the 64-bit view's value with structure 40 counts; natively only
// the process's own view's value with structure 24.
struct MachineSettingCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    bool view64;
    unsigned structure;
    unsigned flags;
    bool wow64;
    const wchar_t* expected;
};

class MachineSetting : public testing::TestWithParam<MachineSettingCase> {
protected:
    void SetUp() override { RemoveProxySources(); }
    void TearDown() override { RemoveProxySources(); }
};

TEST_P(MachineSetting, IsReadFromTheRightViewWithTheRightStructure)
{
    const MachineSettingCase& c = GetParam();
    WriteMachineSetting(c.view64, c.structure, c.flags, "machine.invalid:3128");
    // A marker that no source writes: a refused value must return false and also leave the
    // caller's string alone.
    std::wstring proxy = L"untouched";
    EXPECT_EQ(ReadWinHttpSettingsProxy(c.wow64, proxy), std::wstring(c.expected) != L"untouched");
    EXPECT_EQ(proxy, c.expected);
}

// Each refused case differs from an accepted one in a single field: Wow64Ignores32BitView changes
// only the view, NoProxyFlag only the flags. The native cases take the 64-bit view as the
// process's own, so they hold for a 64-bit build of the tests.
INSTANTIATE_TEST_SUITE_P(
    BothViews, MachineSetting,
    testing::Values(
        MachineSettingCase{"Wow64Reads64BitView", true, kWow64Structure, kProxyConfigured, true,
                           L"machine.invalid:3128"},
        MachineSettingCase{"Wow64Ignores32BitView", false, kWow64Structure, kProxyConfigured, true, L"untouched"},
        MachineSettingCase{"Wow64RefusesNativeStructure", true, kNativeStructure, kProxyConfigured, true,
                           L"untouched"},
        MachineSettingCase{"NativeReadsOwnView", true, kNativeStructure, kProxyConfigured, false,
                           L"machine.invalid:3128"},
        MachineSettingCase{"NativeRefusesWow64Structure", true, kWow64Structure, kProxyConfigured, false,
                           L"untouched"},
        MachineSettingCase{"NativeIgnoresTheOtherView", false, kNativeStructure, kProxyConfigured, false,
                           L"untouched"},
        MachineSettingCase{"NoProxyFlag", true, kNativeStructure, kDirectOnly, false, L"untouched"}),
    [](const testing::TestParamInfo<MachineSettingCase>& info) { return std::string(info.param.name); });

} // namespace
