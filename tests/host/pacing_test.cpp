// The pacing rules on a counter of our own: the schedule of deadlines (one
// period per paced pass, no wait once reached, back to back after a short
// stall, a fresh start after a long one) and the present-skip rules.
#include "host/host.h"

#include <gtest/gtest.h>

namespace {

// A 1 MHz counter with a 16.639 ms period, as the set-up derives it.
HostPacing pacing_at(uint64_t base)
{
    HostPacing p = {};
    p.frequency = 1000000;
    p.seconds_per_frame = 0.016639267339780495;
    p.period = uint64_t(double(p.frequency) * p.seconds_per_frame);
    p.late_present_limit = 6 * p.period;
    p.present_cap = 4 * p.period;
    p.half_period = p.period >> 1;
    p.reset_limit = p.frequency >> 2;
    p.base = base;
    return p;
}

const HostPassMode k_paced = {false, false, false, false};
const HostPassMode k_fast = {true, false, false, false};

TEST(PacingSchedule, MovesOnePeriodAndWaitsOnlyBeforeTheDeadline)
{
    HostPacing p = pacing_at(1000000);
    ASSERT_EQ(p.period, 16639u);
    EXPECT_TRUE(host_pacing_schedule(&p, &k_paced, 1000000 + 5000));
    EXPECT_EQ(p.base, 1000000u + 16639);
    // A pass that ends exactly at the deadline does not wait.
    EXPECT_FALSE(host_pacing_schedule(&p, &k_paced, p.base + p.period));
    EXPECT_EQ(p.base, 1000000u + 2 * 16639);
}

TEST(PacingSchedule, AShortStallRunsBackToBackUntilCaughtUp)
{
    HostPacing p = pacing_at(0);
    uint64_t now = 200000; // 200 ms late
    int back_to_back = 0;
    while (!host_pacing_schedule(&p, &k_paced, now)) {
        back_to_back++;
        now += 1000; // each quick frame takes 1 ms
        ASSERT_LT(back_to_back, 100);
    }
    // The schedule was kept: the backlog ran without waiting.
    EXPECT_GE(back_to_back, 11);
    EXPECT_EQ(p.base % p.period, 0u);
    EXPECT_GT(p.base, now);
}

TEST(PacingSchedule, ALongStallRestartsFromNow)
{
    HostPacing p = pacing_at(0);
    const uint64_t now = 300000; // 300 ms late
    EXPECT_FALSE(host_pacing_schedule(&p, &k_paced, now));
    EXPECT_EQ(p.base, now);
    EXPECT_TRUE(host_pacing_schedule(&p, &k_paced, now + 1000));
    EXPECT_EQ(p.base, now + p.period);
}

TEST(PacingSchedule, UnpacedPassesFollowTheClock)
{
    HostPacing p = pacing_at(0);
    EXPECT_FALSE(host_pacing_schedule(&p, &k_fast, 123456));
    EXPECT_EQ(p.base, 123456u);
}

TEST(PresentSkip, FollowsVsyncLatenessAndDiskLoads)
{
    struct Case {
        bool vsync;
        HostPassMode mode;
        uint64_t since_base, since_present;
        bool skipped;
        const char *why;
    };
    const uint64_t T = 16639;
    const Case cases[] = {
        {true, k_paced, T / 2, T, false, "on time"},
        {true, k_paced, T, T, true, "a whole frame behind with vsync"},
        {false, k_paced, 3 * T, T, false, "behind without vsync"},
        {true, k_paced, T, 6 * T, false, "6 periods without a picture"},
        {true, k_paced, T, 6 * T - 1, true, "just under 6 periods"},
        {true, {false, false, true, false}, 2 * T, T, false, "menu open"},
        {true, {false, false, false, true}, 2 * T, T, false, "unfocused pause"},
        {true, k_fast, 0, T, true, "vsync stayed on in fast play"},
        {false, k_fast, 0, 1, false, "fast play without vsync"},
        {false, {true, true, false, false}, 0, T - 1, true, "disk fast load within a period"},
        {false, {true, true, false, false}, 0, T, false, "disk fast load after a period"},
    };
    for (const Case &c : cases) {
        HostPacing p = pacing_at(10 * T);
        const uint64_t now = p.base + c.since_base;
        p.last_present = now - c.since_present;
        host_vsync_on = c.vsync;
        EXPECT_EQ(host_present_skipped(&p, &c.mode, now), c.skipped) << c.why;
    }
    host_vsync_on = false;
}

} // namespace
