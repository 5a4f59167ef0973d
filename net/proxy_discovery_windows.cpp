/*
 * Passes the server's root URL through the Windows proxy chain, converting between Qt and wide
 * strings.
 */
#include "net/proxy_discovery.h"

#include "net/server_config.h"
#include "net/windows_proxy_chain.h"

QString DiscoverSystemProxy()
{
    return QString::fromStdWString(DiscoverWindowsProxy(ServerRootUrl().toStdWString(), RunsUnderWow64()));
}
