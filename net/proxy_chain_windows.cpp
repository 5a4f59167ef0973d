#include "net/proxy_chain_windows.h"

#include "net/winhttp_settings_bytes.h"

#include <windows.h>
#include <winhttp.h>

namespace {

constexpr wchar_t kConnectionsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kWinHttpSettingsValue[] = L"WinHttpSettings";
constexpr DWORD kMinimumValueBytes = 20;

void FreeWindowsString(LPWSTR text)
{
    if (text)
        GlobalFree(text);
}

// Copies a string that WinHTTP allocated for us, then releases it.
std::wstring TakeWindowsString(LPWSTR text)
{
    std::wstring copy = text ? std::wstring(text) : std::wstring();
    FreeWindowsString(text);
    return copy;
}

// Runs the automatic configuration for the server's root URL: detection by
// DHCP and DNS when asked for (a configuration URL is then not tried),
// otherwise the given configuration script.
std::wstring ProxyFromAutomaticConfiguration(const std::wstring& rootUrl, bool autoDetect,
                                             const std::wstring& configUrl)
{
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return {};
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = configUrl.c_str();
    }
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO info{};
    std::wstring proxy;
    if (WinHttpGetProxyForUrl(session, rootUrl.c_str(), &options, &info)) {
        proxy = TakeWindowsString(info.lpszProxy);
        FreeWindowsString(info.lpszProxyBypass);
    }
    WinHttpCloseHandle(session);
    return proxy;
}

// The user's own proxy wins; only without one is the automatic
// configuration that the user's settings call for consulted.
std::wstring ProxyFromUserSettings(const std::wstring& rootUrl)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    const bool proxySet = config.lpszProxy != nullptr;
    const bool autoDetect = config.fAutoDetect != FALSE;
    const bool configUrlSet = config.lpszAutoConfigUrl != nullptr;
    const std::wstring proxy = TakeWindowsString(config.lpszProxy);
    const std::wstring configUrl = TakeWindowsString(config.lpszAutoConfigUrl);
    FreeWindowsString(config.lpszProxyBypass);
    if (proxySet)
        return proxy;
    if (autoDetect || configUrlSet)
        return ProxyFromAutomaticConfiguration(rootUrl, autoDetect, configUrl);
    return {};
}

std::wstring ProxyFromWinHttpDefault()
{
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info))
        return {};
    std::wstring proxy = TakeWindowsString(info.lpszProxy);
    FreeWindowsString(info.lpszProxyBypass);
    return proxy;
}

} // namespace

bool RunsUnderWow64()
{
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (!kernel)
        return false;
    // Looked up at run time because older systems lack it; the detour through
    // a plain function pointer keeps the cast free of warnings.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool ReadWinHttpSettingsProxy(bool wow64, std::wstring& proxy)
{
    // A 32-bit process on 64-bit Windows reads the 64-bit view, where the
    // machine-wide setting lives.
    const REGSAM access = wow64 ? KEY_READ | KEY_WOW64_64KEY : KEY_READ;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConnectionsKey, 0, access, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, kWinHttpSettingsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && type == REG_BINARY && size >= kMinimumValueBytes) {
        std::string value(size, '\0');
        DWORD read = size;
        if (RegQueryValueExW(key, kWinHttpSettingsValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &read) == ERROR_SUCCESS) {
            // The value may have shrunk since its size was asked for.
            value.resize(read);
            found = ParseWinHttpSettingsBytes(value, wow64, proxy);
        }
    }
    RegCloseKey(key);
    return found;
}

std::wstring DiscoverWindowsProxy(const std::wstring& rootUrl, bool wow64)
{
    std::wstring proxy = ProxyFromUserSettings(rootUrl);
    if (proxy.empty())
        proxy = ProxyFromWinHttpDefault();
    if (proxy.empty())
        ReadWinHttpSettingsProxy(wow64, proxy);
    return proxy;
}
