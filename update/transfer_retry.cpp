/*
 * Picks the wait before a cut transfer is tried again, and sleeps it in short steps so that
 * cancelling is noticed.
 */
#include "update/transfer_retry.h"

#include "net/http_session.h"

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;

std::vector<TransferRetry::Wait>& Waits()
{
    static std::vector<TransferRetry::Wait> waits = {1s, 4s, 15s};
    return waits;
}

// A cancelled run ends its wait within this.
constexpr TransferRetry::Wait kCancelPoll = 50ms;

} // namespace

std::optional<TransferRetry::Wait> TransferRetry::NextWait(qint64 received)
{
    if (received <= 0)
        return std::nullopt;
    // Failures at 100, 100 and 500 bytes wait 1 s, 4 s and then 1 s again, since the third try
    // gained bytes.
    if (received > m_received)
        m_retries = 0;
    m_received = received;
    const std::vector<Wait> waits = TransferRetryWaits();
    if (m_retries >= int(waits.size()))
        return std::nullopt;
    return waits[std::size_t(m_retries++)];
}

std::vector<TransferRetry::Wait> TransferRetryWaits()
{
    // The caller gets a copy made under the lock, so a later change cannot disturb it.
    const std::lock_guard guard(g_lock);
    return Waits();
}

void SetTransferRetryWaitsForTesting(std::vector<TransferRetry::Wait> waits)
{
    const std::lock_guard guard(g_lock);
    Waits() = std::move(waits);
}

bool WaitBeforeRetry(TransferRetry::Wait wait)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!TransfersCancelled()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        // The last sleep is cut to what remains: 20 ms left sleeps 20, not 50.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
    }
    return false;
}
