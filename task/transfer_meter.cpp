/*
 * Turns the byte counts of one transfer into a rate and a time left, both measured from the last
 * Restart.
 */
#include "task/transfer_meter.h"

namespace {

// A rate over less time than this jumps too much to be worth showing.
constexpr std::chrono::milliseconds kSteadyAfter{500};

} // namespace

void TransferMeter::Restart(qint64 from, Clock::time_point now)
{
    m_started = now;
    m_from = from;
}

TransferFigures TransferMeter::Figures(const TransferProgress& progress, Clock::time_point now) const
{
    TransferFigures figures;
    figures.name = progress.name;
    figures.done = progress.received;
    figures.size = progress.expected;
    figures.checking = progress.checking;
    figures.fromCard = progress.fromCard;
    figures.fetched = progress.fetched;
    const auto elapsed = now - m_started;
    if (elapsed >= kSteadyAfter && progress.received > m_from) {
        // From byte 1000, 5000 received after 2 s give 2000 bytes/s; with 9000 expected, 4000 /
        // 2000 + 0.5 is cut to 2 s left.
        figures.bytesPerSecond = (progress.received - m_from) / std::chrono::duration<double>(elapsed).count();
        // An unknown size (-1) fails this test, so no time is worked out.
        if (progress.expected >= progress.received)
            figures.secondsLeft = qint64((progress.expected - progress.received) / figures.bytesPerSecond + 0.5);
    }
    return figures;
}
