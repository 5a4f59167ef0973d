/*
 * Takes the proxy from an injected function if one is set, otherwise from the platform's
 * discovery.
 */
#include "net/proxy_discovery.h"

#include <QMutex>

namespace {

QMutex injectedLock;
std::function<bool(QString&)> injectedDiscovery;

std::function<bool(QString&)> InjectedDiscovery()
{
    // Returns a copy, so the lock is not held while a possibly slow discovery runs.
    QMutexLocker guard(&injectedLock);
    return injectedDiscovery;
}

} // namespace

bool DiscoverProxy(QString& proxy)
{
    // A local result keeps the caller's string untouched on failure.
    QString candidate;
    if (const auto injected = InjectedDiscovery()) {
        if (!injected(candidate))
            return false;
    } else {
        candidate = DiscoverSystemProxy();
    }
    if (candidate.isEmpty())
        return false;
    proxy = candidate;
    return true;
}

void SetProxyDiscoveryForTesting(std::function<bool(QString&)> discovery)
{
    QMutexLocker guard(&injectedLock);
    injectedDiscovery = std::move(discovery);
}
