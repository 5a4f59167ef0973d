#pragma once

#include "task/task_window.h"
#include "text/transfer_line.h"

#include <chrono>

// Measures one file under way, from its first progress call: the rate since
// then and the time left, once half a second has passed.
class TransferMeter {
public:
    using Clock = std::chrono::steady_clock;

    // A new file (or a new check) begins now, or one goes on from a byte that
    // is already on the card: only the bytes from here on count for the rate.
    void Restart(qint64 from = 0, Clock::time_point now = Clock::now());
    TransferFigures Figures(const TransferProgress& progress, Clock::time_point now = Clock::now()) const;

private:
    Clock::time_point m_started = Clock::now();
    qint64 m_from = 0;
};
