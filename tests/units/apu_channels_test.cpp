// Pulse, triangle and DMC behaviour that the mix and the CPU can observe.
#include <gtest/gtest.h>

#include "apu_rig.h"
#include "units/apu_internal.h"

namespace {

TEST(ApuPulse, SilencedByShortPeriodsAndOutOfRangeSweepTargets)
{
    struct Case {
        uint16_t period;
        uint8_t sweep;  // $4001
        unsigned level;
    };
    // Duty 3 plays at duty step 0; constant volume 15. Shift 0 doubles the
    // period as target, so periods of $400 and up are silent even with the
    // sweep disabled.
    const Case cases[] = {
        {7, 0x00, 0},   {8, 0x00, 15},     {0x3FF, 0x00, 15}, {0x400, 0x00, 0},
        {0x400, 0x01, 15}, {0x7FF, 0x01, 0}, {0x7FF, 0x09, 15},  // negate: target below
    };
    for (const Case& c : cases) {
        ApuRig rig;
        rig.power_on();
        rig.write(0x4015, 0x01);
        rig.write(0x4000, 0xFF);
        rig.write(0x4001, c.sweep);
        rig.write(0x4002, c.period & 0xFF);
        rig.write(0x4003, 0x08 | (c.period >> 8));
        EXPECT_EQ(cyc_apu_channel_levels().pulse1, c.level) << "period " << c.period << " sweep " << int(c.sweep);
    }
}

TEST(ApuPulse, NegatedTargetsDifferByOneBetweenTheTwoPulses)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4001, 0x09);  // negate, shift 1
    rig.write(0x4005, 0x09);
    rig.write(0x4002, 100);
    rig.write(0x4006, 100);
    EXPECT_EQ(cyc_apu_pulse_target(0), 100u - 50u - 1u);
    EXPECT_EQ(cyc_apu_pulse_target(1), 100u - 50u);
}

TEST(ApuPulse, SweepUpdatesThePeriodOnHalfFrames)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);  // sweeps are sound-only work
    rig.write(0x4015, 0x01);
    rig.write(0x4000, 0xBF);
    rig.write(0x4001, 0x81);  // enabled, period 0 divider, shift 1
    rig.write(0x4002, 0x80);
    rig.write(0x4003, 0x08);  // period $080
    rig.write(0x4017, 0x80);  // half-frame clock now: reload flag only
    // Divider was 0 at the write, so the first clock already adjusts.
    EXPECT_EQ(cyc_apu.pulse1_period, 0x80 + 0x40);
    rig.write(0x4017, 0x80);
    EXPECT_EQ(cyc_apu.pulse1_period, 0xC0 + 0x60);
    cyc_apu_audio_start(false, 0);
}

TEST(ApuPulse, DutyStepsEveryTwoTimesPeriodPlusOneCycles)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    rig.write(0x4002, 20);
    rig.write(0x4003, 0x00);
    // Find the first duty step after the write, then measure the next one.
    uint8_t s = cyc_apu.pulse1_duty_step;
    unsigned n = 0;
    while (cyc_apu.pulse1_duty_step == s && n < 1000) {
        rig.idle(1);
        ++n;
    }
    s = cyc_apu.pulse1_duty_step;
    n = 0;
    while (cyc_apu.pulse1_duty_step == s && n < 1000) {
        rig.idle(1);
        ++n;
    }
    EXPECT_EQ(n, 2u * (20 + 1));
    cyc_apu_audio_start(false, 0);
}

TEST(ApuTriangle, PeriodsBelowTwoHoldTheLastOutput)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    rig.write(0x4015, 0x04);
    rig.write(0x4008, 0xFF);  // control set, linear reload 127
    rig.write(0x400A, 30);
    rig.write(0x400B, 0x08);
    rig.write(0x4017, 0x80);  // quarter clock loads the linear counter
    rig.idle(500);
    uint8_t held = cyc_apu.tri_output;
    rig.write(0x400A, 1);
    rig.write(0x400B, 0x08);
    uint8_t step = cyc_apu.tri_step;
    rig.idle(1000);
    EXPECT_NE(cyc_apu.tri_step, step);  // the sequencer still runs
    EXPECT_EQ(cyc_apu.tri_output, held);
    cyc_apu_audio_start(false, 0);
}

// Many shift-register clocks taken at once leave the register as single
// clocks do, in both modes, from 15-bit states and from a loaded state with
// a 16th bit.
TEST(ApuNoise, ManyClocksAtOnceMatchSingleClocks)
{
    ApuRig rig;
    rig.power_on();
    const uint16_t starts[] = {1, 0x4000, 0x7FFF, 0x1234, 0x8001, 0xFFFF, 0};
    const unsigned counts[] = {0, 1, 7, 8, 9, 93, 255, 1000, 32767, 32768, 70001};
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        cyc_apu.reg[14] = mode;
        for (uint16_t start : starts) {
            for (unsigned k : counts) {
                cyc_apu.noise_lfsr = start;
                for (unsigned i = 0; i < k; ++i)
                    cyc_apu_noise_clock_lfsr();
                const uint16_t single = cyc_apu.noise_lfsr;
                cyc_apu.noise_lfsr = start;
                cyc_apu_noise_clock_lfsr_times(k);
                EXPECT_EQ(cyc_apu.noise_lfsr, single) << "mode " << int(mode) << " start " << start << " clocks " << k;
            }
        }
    }
}

TEST(ApuDmc, RegistersGiveAddressLengthAndLevel)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4012, 0xFF);
    rig.write(0x4013, 0xFF);
    rig.write(0x4011, 0xFF);
    EXPECT_EQ(cyc_apu.dmc_sample_addr, 0xFFC0);
    EXPECT_EQ(cyc_apu.dmc_sample_len, 0xFF1);
    EXPECT_EQ(cyc_apu.dmc_level, 0x7F);
    rig.write(0x4010, 0x0F);
    EXPECT_EQ(cyc_apu.dmc_rate, 54);
}

TEST(ApuDmc, FetchAddressWrapsToEightThousand)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu.dmc_addr = 0xFFFF;
    cyc_apu.dmc_bytes = 5;
    cyc_apu_dmc_fetch_done(0x55);
    EXPECT_EQ(cyc_apu.dmc_addr, 0x8000);
    EXPECT_EQ(cyc_apu.dmc_bytes, 4);
    EXPECT_EQ(cyc_apu.dmc_buffer, 0x55);
    EXPECT_EQ(cyc_apu.dmc_dma_cooldown, 2);
}

TEST(ApuDmc, LevelSaturatesAtBothEnds)
{
    struct Case {
        uint8_t level, bit, expected;
    };
    const Case cases[] = {{125, 1, 127}, {126, 1, 126}, {127, 1, 127}, {2, 0, 0}, {1, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        cyc_apu_reset_state();
        cyc_apu.dmc_level = c.level;
        cyc_apu.dmc_out_silent = 0;
        cyc_apu.dmc_shifter = c.bit;
        cyc_apu.dmc_timer = 2;
        cyc_apu.put = 0;
        cyc_apu_dmc_get_step();
        EXPECT_EQ(cyc_apu.dmc_level, c.expected) << int(c.level) << "/" << int(c.bit);
    }
}

TEST(ApuDmc, SampleEndRaisesTheInterruptUntilAcknowledged)
{
    for (uint16_t ack : {0x4010, 0x4015}) {
        ApuRig rig;
        rig.power_on();
        rig.write(0x4010, 0x8F);  // IRQ on, no loop, fastest rate
        rig.write(0x4013, 0x00);  // one byte
        rig.write(0x4015, 0x10);
        rig.idle(20);
        EXPECT_EQ(cyc_apu.dmc_irq, 1);
        EXPECT_TRUE(rig.read_status() & 0x80);
        EXPECT_TRUE(rig.read_status() & 0x80);  // reading does not acknowledge
        EXPECT_FALSE(rig.read_status() & 0x10);
        rig.write(ack, ack == 0x4010 ? 0x0F : 0x00);
        EXPECT_EQ(cyc_apu.dmc_irq, 0) << std::hex << ack;
    }
}

TEST(ApuDmc, LoopedSampleKeepsFetching)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4010, 0x4F);
    rig.write(0x4012, 0x10);
    rig.write(0x4013, 0x01);  // 17 bytes
    rig.write(0x4015, 0x10);
    rig.dma_cycles = 0;
    rig.idle(54 * 8 * 40);
    EXPECT_TRUE(rig.read_status() & 0x10);
    EXPECT_EQ(cyc_apu.dmc_irq, 0);
    // About one fetch per 8 x 54 cycles, 3 or 4 stolen cycles each.
    EXPECT_GE(rig.dma_cycles, 36u * 3);
    EXPECT_LE(rig.dma_cycles, 41u * 4);
}

TEST(ApuDma, DmcFetchStealsThreeOrFourCycles)
{
    for (int parity = 0; parity < 2; ++parity) {
        ApuRig rig;
        rig.power_on();
        cyc_apu.dmc_dma = 1;
        cyc_apu.dmc_dma_halt = 1;
        cyc_apu.dmc_playing = 1;
        cyc_apu.dmc_bytes = 2;
        cyc_apu.put = uint8_t(parity);
        rig.dma_cycles = 0;
        rig.dma();
        EXPECT_EQ(rig.dma_cycles, parity == 0 ? 3u : 4u) << "parity " << parity;
        EXPECT_EQ(cyc_apu.dmc_dma, 0);
        EXPECT_EQ(cyc_apu.dmc_have_buffer, 1);
    }
}

TEST(ApuDma, SpriteDmaTakes513Or514Cycles)
{
    for (int parity = 0; parity < 2; ++parity) {
        ApuRig rig;
        rig.power_on();
        rig.idle(10);
        rig.write(0x4014, 0x02);
        if (cyc_apu.put != parity)
            cyc_apu.put ^= 1;  // choose the parity of the first stolen cycle
        rig.dma_cycles = 0;
        rig.dma();
        EXPECT_EQ(rig.dma_cycles, parity == 0 ? 514u : 513u) << "parity " << parity;
        EXPECT_FALSE(cyc_apu_oam_dma_active());
    }
}

TEST(ApuDma, ImplicitAbortHaltsForOneCycleThenWaits)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu.dmc_dma = 1;
    cyc_apu.dmc_dma_halt = 1;
    cyc_apu.implicit_abort = 1;
    cyc_apu.dmc_playing = 0;
    rig.dma_cycles = 0;
    rig.dma();
    EXPECT_EQ(rig.dma_cycles, 1u);
    EXPECT_EQ(cyc_apu.dmc_dma, 1);  // the request stays
    EXPECT_EQ(cyc_apu.implicit_abort, 0);
}

}  // namespace
