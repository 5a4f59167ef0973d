#include "net/proxy_discovery.h"

#include "net/server_config.h"
#include "net/windows_proxy_chain.h"
#include "net/winhttp_settings.h"

#include <string>

bool ReadWinHttpSettingsProxy(QString& proxy)
{
    std::wstring found;
    if (!ReadWinHttpSettingsRegistryProxy(RunsUnderWow64(), found))
        return false;
    proxy = QString::fromStdWString(found);
    return true;
}

QString DiscoverSystemProxy()
{
    return QString::fromStdWString(DiscoverWindowsProxy(ServerRootUrl().toStdWString(), RunsUnderWow64()));
}
