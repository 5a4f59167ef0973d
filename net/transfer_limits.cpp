#include "net/transfer_limits.h"

#include <mutex>

namespace {
std::mutex g_lock;
TransferLimits g_limits;
} // namespace

TransferLimits GetTransferLimits()
{
    std::lock_guard guard(g_lock);
    return g_limits;
}

void SetTransferLimits(const TransferLimits& limits)
{
    std::lock_guard guard(g_lock);
    g_limits = limits;
}
