#include "net/proxy_discovery.h"

#include "net/server_config.h"

#include <proxy.h>

namespace {

constexpr char kDirect[] = "direct://";

// libproxy 0.4 unloads its PAC runner together with the last factory, while
// JavaScriptCore's collector thread may still run inside it; the process
// then crashes. A factory that lives as long as the process keeps the runner
// loaded. It is never asked anything, so it holds no configuration.
void KeepPacRunnerLoaded()
{
    [[maybe_unused]] static pxProxyFactory* const keeper = px_proxy_factory_new();
}

} // namespace

// libproxy consults the desktop's settings, the environment, PAC scripts and
// WPAD. A fresh factory per call reads the configuration and fetches the PAC
// script anew, so a changed setting is seen by the next task.
QString DiscoverSystemProxy()
{
    KeepPacRunnerLoaded();
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory)
        return {};
    const QByteArray rootUrl = ServerRootUrl().toUtf8();
    char** proxies = px_proxy_factory_get_proxies(factory, rootUrl.constData());
    QString proxy;
    for (char** entry = proxies; entry && *entry && proxy.isEmpty(); ++entry) {
        if (qstrcmp(*entry, kDirect) != 0)
            proxy = QString::fromUtf8(*entry);
    }
    if (proxies)
        px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    return proxy;
}
