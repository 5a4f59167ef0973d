#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

// When a cut file transfer is tried again within a run, on a server that
// offers "resume": after a failure that left bytes of the file received,
// once after each wait in turn; a try that gains a byte starts the waits
// again from the first.
class TransferRetry {
public:
    using Wait = std::chrono::milliseconds;

    // After a failed try, with the bytes of the file received by then: the
    // wait before the next try, or nothing when the file is given up.
    std::optional<Wait> NextWait(qint64 received);

private:
    int m_retries = 0;
    qint64 m_received = 0;
};

// The waits: 1 s, 4 s and 15 s, unless a test shortened them.
std::vector<TransferRetry::Wait> TransferRetryWaits();
void SetTransferRetryWaitsForTesting(std::vector<TransferRetry::Wait> waits);

// Waits, ending at once when the run's transfers are cancelled; false then.
bool WaitBeforeRetry(TransferRetry::Wait wait);
