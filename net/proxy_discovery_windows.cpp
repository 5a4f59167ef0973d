/*
 * Joins the Qt interface to the wide-string proxy chain for the server's root URL.
 */
#include "net/proxy_discovery.h"

#include "net/server_config.h"
#include "net/proxy_chain_windows.h"

QString DiscoverSystemProxy()
{
    return QString::fromStdWString(DiscoverWindowsProxy(ServerRootUrl().toStdWString(), RunsUnderWow64()));
}
