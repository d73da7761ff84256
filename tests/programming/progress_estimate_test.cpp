/*
 * Checks ProgressEstimate, which turns records done and clock times, measured against a start,
 * into a percent, a rate, the time left, and text for a bar and a terminal line.
 */
#include "programming/progress_estimate.h"

#include <gtest/gtest.h>

using kor::ProgressEstimate;

TEST(ProgressEstimate, PercentRateAndTimeLeft) {
    ProgressEstimate e;
    e.start(1000, 100.0);
    EXPECT_EQ(e.barText(), QStringLiteral("0%"));
    e.update(50, 100.5); // too early for a rate
    EXPECT_LT(e.rate(), 0);
    EXPECT_EQ(e.barText(), QStringLiteral("5%"));
    // The rate is 250 records over 2.5 s, 100 per second; the 750 left take 7.5 s, shown as 0:08.
    e.update(250, 102.5); // 100 records a second, 750 left
    EXPECT_DOUBLE_EQ(e.rate(), 100.0);
    EXPECT_DOUBLE_EQ(e.secondsLeft(), 7.5);
    EXPECT_EQ(e.barText(), QStringLiteral("25% - 0:08 left"));
    // At 25%, a 10-wide bar fills 2 marks.
    EXPECT_EQ(e.terminalLine(10), QStringLiteral("[##........]  25%  100 rec/s  0:08 left"));
    e.update(1000, 110.0);
    EXPECT_EQ(e.barText(), QStringLiteral("100%"));
}

TEST(ProgressEstimate, ClockTextAndEmptyTransfers) {
    EXPECT_EQ(ProgressEstimate::clockText(0), QStringLiteral("0:00"));
    EXPECT_EQ(ProgressEstimate::clockText(65), QStringLiteral("1:05"));
    EXPECT_EQ(ProgressEstimate::clockText(3725), QStringLiteral("1:02:05"));
    ProgressEstimate e;
    // A zero total gives 0% even after an update, without dividing by zero.
    e.start(0, 0);
    e.update(5, 10);
    EXPECT_EQ(e.percent(), 0);
    EXPECT_EQ(e.barText(), QStringLiteral("0%"));
}
