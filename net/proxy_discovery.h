#pragma once

#include <QString>
#include <functional>

// Finds the proxy through which this machine reaches the update server's
// root URL. True with a non-empty proxy stored in `proxy`; false leaves
// `proxy` untouched. Runs the whole discovery on every call and may block
// for seconds while an automatic configuration is fetched and evaluated.
bool DiscoverProxy(QString& proxy);

// Lets a test decide what DiscoverProxy finds, without asking the machine.
// An empty function restores the machine's own discovery.
void SetProxyDiscoveryForTesting(std::function<bool(QString&)> discovery);

// The machine's own discovery, one implementation per platform: the proxy
// for the server's root URL, or an empty string when there is none.
QString DiscoverSystemProxy();
