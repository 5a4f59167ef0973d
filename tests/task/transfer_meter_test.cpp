#include "task/transfer_meter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(TransferMeter, TellsRateAndTimeLeftOnceHalfASecondHasPassed)
{
    TransferMeter meter;
    const auto start = TransferMeter::Clock::now();
    meter.Restart(start);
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
    meter.Restart(start + 2s);
    EXPECT_EQ(meter.Figures(progress, start + 2100ms).bytesPerSecond, 0);
}

} // namespace
