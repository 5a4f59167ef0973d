#include "task/transfer_meter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(TransferMeter, TellsRateAndTimeLeftOnceHalfASecondHasPassed)
{
    TransferMeter meter;
    const auto start = TransferMeter::Clock::now();
    meter.Restart(0, start);
    TransferProgress progress{0, 2, QStringLiteral("a.bin"), 1000000, 5000000, false, 0, 5000000};

    const TransferFigures early = meter.Figures(progress, start + 400ms);
    EXPECT_EQ(early.name, "a.bin");
    EXPECT_EQ(early.bytesPerSecond, 0);
    EXPECT_EQ(early.secondsLeft, -1);

    const TransferFigures later = meter.Figures(progress, start + 2s);
    EXPECT_DOUBLE_EQ(later.bytesPerSecond, 500000);
    EXPECT_EQ(later.secondsLeft, 8);
    EXPECT_EQ(later.done, 1000000);
    EXPECT_EQ(later.size, 5000000);

    // A new file starts its own measure.
    meter.Restart(0, start + 2s);
    EXPECT_EQ(meter.Figures(progress, start + 2100ms).bytesPerSecond, 0);

    // A file that goes on from a byte already on the card is measured by
    // the bytes that arrive from there.
    meter.Restart(600000, start);
    const TransferFigures resumed = meter.Figures(progress, start + 2s);
    EXPECT_DOUBLE_EQ(resumed.bytesPerSecond, 200000);
    EXPECT_EQ(resumed.secondsLeft, 20);
}

} // namespace
