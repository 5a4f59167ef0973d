#include "net/transfer_limits.h"

#include <QByteArray>

#include <mutex>

namespace {

// Seconds from the environment; anything but a whole number from 1 to a day
// keeps the default, so a typo cannot switch the limit off.
long SecondsFromEnvironment(const char* name, long fallback)
{
    bool ok = false;
    const long seconds = qgetenv(name).trimmed().toLong(&ok);
    constexpr long kDay = 24 * 60 * 60;
    return ok && seconds > 0 && seconds <= kDay ? seconds : fallback;
}

TransferLimits LimitsFromEnvironment()
{
    TransferLimits limits;
    limits.connectTimeoutMs = 1000 * SecondsFromEnvironment("QTR5800_CONNECT_SECONDS",
                                                            limits.connectTimeoutMs / 1000);
    limits.lowSpeedSeconds = SecondsFromEnvironment("QTR5800_STALL_SECONDS", limits.lowSpeedSeconds);
    return limits;
}

std::mutex g_lock;

// Read once, on first use.
TransferLimits& Current()
{
    static TransferLimits limits = LimitsFromEnvironment();
    return limits;
}

} // namespace

TransferLimits GetTransferLimits()
{
    std::lock_guard guard(g_lock);
    return Current();
}

void SetTransferLimits(const TransferLimits& limits)
{
    std::lock_guard guard(g_lock);
    Current() = limits;
}
