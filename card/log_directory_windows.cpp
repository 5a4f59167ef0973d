#include "card/log_directory_windows.h"

namespace {

constexpr std::size_t kDriveRootLength = 3;
constexpr wchar_t kSeparators[] = L"\\/";

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// "\\server\share\" with its closing separator, or empty when the path does
// not name both a server and a share.
std::wstring ShareRoot(const std::wstring& path)
{
    const std::size_t serverEnd = path.find_first_of(kSeparators, 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2)
        return {};
    const std::size_t shareEnd = path.find_first_of(kSeparators, serverEnd + 1);
    if (shareEnd == serverEnd + 1)
        return {};
    if (shareEnd == std::wstring::npos)
        return path + path[serverEnd];
    return path.substr(0, shareEnd + 1);
}

} // namespace

std::wstring WindowsLogDirectoryFor(const std::wstring& updaterPath)
{
    if (updaterPath.empty())
        return L"D:\\logs_2";
    if (updaterPath.size() > 2 && IsSeparator(updaterPath[0]) && IsSeparator(updaterPath[1])) {
        const std::wstring share = ShareRoot(updaterPath);
        if (!share.empty())
            return share + L"logs";
    }
    return updaterPath.substr(0, kDriveRootLength) + L"logs";
}
