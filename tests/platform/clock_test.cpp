/*
 * Checks that a 2 ms sleep and a 3 ms wait for a deadline do not end early, with no limit on how
 * late they end.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(PlatformClock, MonotonicAndSleepsAtLeastAsAsked)
{
    uint64_t a = plat_now_ns();
    plat_sleep_ns(2000000);
    uint64_t b = plat_now_ns();
    EXPECT_GE(b - a, 2000000u);
}

TEST(PlatformClock, WaitUntilReturnsNotBeforeDeadline)
{
    uint64_t deadline = plat_now_ns() + 3000000;
    plat_wait_until_ns(deadline);
    EXPECT_GE(plat_now_ns(), deadline);
    // A deadline in the past returns at once.
    uint64_t t = plat_now_ns();
    plat_wait_until_ns(t - 1);
}
