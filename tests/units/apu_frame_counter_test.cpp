// Frame counter sequences, the frame interrupt and its flag in CPU cycles.
#include <gtest/gtest.h>

#include "apu_rig.h"

namespace {

// Runs single cycles until the frame counter shows the given value.
void run_to_counter(ApuRig& rig, unsigned value)
{
    for (int guard = 0; guard < 100000 && cyc_apu.counter != value; ++guard)
        rig.idle(1);
    ASSERT_EQ(cyc_apu.counter, value);
}

TEST(ApuFrameCounter, FirstInterruptComesAtTheEndOfTheFirstSequence)
{
    ApuRig rig;
    rig.power_on();
    // Power-on runs one step; the flag rises with the step that brings the
    // counter to 29828.
    rig.idle(29826);
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    EXPECT_EQ(cyc_apu.frame_irq_out, 0);
    rig.idle(1);
    EXPECT_EQ(cyc_apu.counter, 29828);
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    // The IRQ-line update of the same cycle raises the output for the next one.
    EXPECT_EQ(cyc_apu.frame_irq_out, 1);
    rig.idle(2);
    EXPECT_EQ(cyc_apu.counter, 0);
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    // The next sequence is 29830 cycles long.
    rig.idle(29827);
    EXPECT_EQ(cyc_apu.counter, 29827);
}

TEST(ApuFrameCounter, InhibitedFlagRisesAtTheFourthPointAndFallsAtTheSixth)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4017, 0x40);
    run_to_counter(rig, 29828);
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    EXPECT_EQ(cyc_apu.frame_irq_out, 0);
    EXPECT_TRUE(rig.read_status() & 0x40);  // read in the cycle after the step point
    rig.idle(1);
    EXPECT_EQ(cyc_apu.counter, 0);
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    EXPECT_EQ(cyc_apu.frame_irq_out, 0);
}

TEST(ApuFrameCounter, StatusReadClearsTheFlagOnlyAtTheNextPutStep)
{
    ApuRig rig;
    rig.power_on();
    run_to_counter(rig, 29829);
    ASSERT_EQ(cyc_apu.frame_irq, 1);
    // Align so that the step after the first read is a get step.
    if (cyc_apu.put == 1)
        rig.idle(1);
    ASSERT_EQ(cyc_apu.put, 0);
    EXPECT_TRUE(rig.read_status() & 0x40);
    EXPECT_TRUE(rig.read_status() & 0x40);  // the put step clears it after this read
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    EXPECT_FALSE(rig.read_status() & 0x40);
}

TEST(ApuFrameCounter, RestartDelayDependsOnParity)
{
    for (int parity = 0; parity < 2; ++parity) {
        ApuRig rig;
        rig.power_on();
        rig.idle(100);
        if (cyc_apu.put != parity)
            rig.idle(1);
        unsigned delay = parity == 0 ? 4 : 3;
        uint16_t before = cyc_apu.counter;
        rig.write(0x4017, 0x00);
        rig.idle(delay - 1);
        EXPECT_EQ(cyc_apu.counter, before + delay) << "parity " << parity;
        rig.idle(1);
        EXPECT_EQ(cyc_apu.counter, 1) << "parity " << parity;
    }
}

TEST(ApuFrameCounter, FiveStepWriteClocksAtOnceAndNeverRaisesTheFlag)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x01);
    rig.write(0x4003, 0x08);  // length index 1: 254
    ASSERT_EQ(cyc_apu.len[0].len_counter, 254);
    rig.write(0x4017, 0x80);  // half-frame clock in the very next step
    EXPECT_EQ(cyc_apu.len[0].len_counter, 253);
    rig.idle(40000);
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    // 5-step sequence: half-frame clocks at 14913 and 37281, 37282 cycles apart.
    uint8_t before = cyc_apu.len[0].len_counter;
    rig.idle(37282);
    EXPECT_EQ(cyc_apu.len[0].len_counter, before - 2);
}

TEST(ApuLength, LoadOnARunningCounterInTheHalfFrameStepIsLost)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x01);
    rig.write(0x4003, 0x08);  // 254
    run_to_counter(rig, 14912);
    rig.write(0x4003, 0x00);  // 10, pending in the step that clocks the counter
    EXPECT_EQ(cyc_apu.len[0].len_counter, 253);
    EXPECT_EQ(cyc_apu.len[0].len_reload_pending, 0);
    rig.idle(1);
    EXPECT_EQ(cyc_apu.len[0].len_counter, 253);
}

TEST(ApuLength, LoadOnAZeroCounterInTheHalfFrameStepWins)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x01);
    run_to_counter(rig, 14912);
    rig.write(0x4003, 0x08);
    EXPECT_EQ(cyc_apu.len[0].len_counter, 254);
    EXPECT_EQ(cyc_apu.len[0].len_reload_pending, 1);
    rig.idle(1);
    EXPECT_EQ(cyc_apu.len[0].len_counter, 254);
    EXPECT_EQ(cyc_apu.len[0].len_reload_pending, 0);
}

TEST(ApuLength, DisabledChannelIsZeroedAndIgnoresLoads)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x0F);
    rig.write(0x4003, 0x08);
    rig.write(0x4007, 0x08);
    rig.write(0x400B, 0x08);
    rig.write(0x400F, 0x08);
    EXPECT_EQ(rig.read_status() & 0x0F, 0x0F);
    rig.write(0x4015, 0x05);  // pulse 2 and noise off
    EXPECT_EQ(cyc_apu.len[1].len_counter, 0);
    EXPECT_EQ(cyc_apu.len[3].len_counter, 0);
    EXPECT_EQ(rig.read_status() & 0x0F, 0x05);
    rig.write(0x4007, 0x08);
    rig.idle(2);
    EXPECT_EQ(cyc_apu.len[1].len_counter, 0);
}

TEST(ApuLength, HaltBitStopsTheCount)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x01);
    rig.write(0x4000, 0x20);  // halt
    rig.write(0x4003, 0x08);
    rig.write(0x4017, 0x80);
    EXPECT_EQ(cyc_apu.len[0].len_counter, 254);
    rig.write(0x4000, 0x00);
    rig.write(0x4017, 0x80);
    EXPECT_EQ(cyc_apu.len[0].len_counter, 253);
}

}  // namespace
