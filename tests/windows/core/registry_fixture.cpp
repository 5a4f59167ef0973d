/*
 * Builds the binary proxy settings byte by byte and stores them under the Connections key of the
 * user or the machine. A value is a run of 32-bit words followed by texts with their length in
 * front, so the order of the Append calls is the format. The WinHTTP default goes through
 * WinHTTP's own call instead. RemoveProxySources deletes the values again, so real settings on the
 * machine are lost.
 */
#include "registry_fixture.h"

#include <cstdint>
#include <string_view>

#include <windows.h>
#include <winhttp.h>

namespace {

constexpr wchar_t kConnectionsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr std::uint32_t kUserSettingsMagic = 0x46;
constexpr std::uint32_t kDirect = 1;
constexpr std::uint32_t kNamedProxy = 2;
constexpr std::uint32_t kConfigScript = 4;

// Lowest byte first: 0x46 becomes 46 00 00 00.
void AppendWord(std::string& bytes, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
}

// The text has no terminator, so its length must be exact: "user.invalid:8080" is 11 00 00 00 and
// then 17 bytes. An empty text is four zero bytes.
void AppendCounted(std::string& bytes, std::string_view text)
{
    AppendWord(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.append(text);
}

// Cuts each character to one byte, so it suits only ASCII hosts and URLs.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A view of 0 means the process's default view. If the key cannot be opened nothing is written or
// reported, and a test sees it only in the proxy it gets.
void WriteBinary(HKEY root, REGSAM view, const wchar_t* name, const std::string& bytes)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, kConnectionsKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

void RemoveValue(HKEY root, REGSAM view, const wchar_t* name)
{
    HKEY key = nullptr;
    // Opens and never creates, so cleaning up adds no key; where the key is missing there is
    // nothing to delete.
    if (RegOpenKeyExW(root, kConnectionsKey, 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

} // namespace

void WriteUserSettings(const std::wstring& proxy, const std::wstring& configUrl)
{
    // The flags add up: a proxy with a script gives 1 + 2 + 4 = 7, and neither leaves 1.
    std::uint32_t flags = kDirect;
    if (!proxy.empty())
        flags |= kNamedProxy;
    if (!configUrl.empty())
        flags |= kConfigScript;
    std::string bytes;
    AppendWord(bytes, kUserSettingsMagic);
    AppendWord(bytes, 1);
    AppendWord(bytes, flags);
    AppendCounted(bytes, Narrow(proxy));
    // This empty field must stay, or the script's URL would be read in its place.
    AppendCounted(bytes, {});
    AppendCounted(bytes, Narrow(configUrl));
    bytes.append(32, '\0');
    WriteBinary(HKEY_CURRENT_USER, 0, L"DefaultConnectionSettings", bytes);
}

void WriteMachineSetting(bool view64, unsigned structure, unsigned flags, const std::string& proxy)
{
    std::string bytes;
    AppendWord(bytes, structure);
    AppendWord(bytes, 0);
    AppendWord(bytes, flags);
    AppendCounted(bytes, proxy);
    AppendCounted(bytes, {});
    WriteBinary(HKEY_LOCAL_MACHINE, view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY, L"WinHttpSettings", bytes);
}

bool WriteWinHttpDefault(const std::wstring& proxy)
{
    // lpszProxy is not const, so it points to a copy that lives until the call returns.
    std::wstring name = proxy;
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = name.data();
    return WinHttpSetDefaultProxyConfiguration(&info) != FALSE;
}

void RemoveProxySources()
{
    RemoveValue(HKEY_CURRENT_USER, 0, L"DefaultConnectionSettings");
    RemoveValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"WinHttpSettings");
    RemoveValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"WinHttpSettings");
}
