// The master clock and the bus decode: tick bookkeeping, the PAL phase, the
// partial advance of PPU register accesses, open bus, the 2A03's internal
// registers, the Zapper bits and the RAM write watch.
#include <gtest/gtest.h>

#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "units/units.h"

using namespace machine_test;

namespace {

class ClockBus : public ::testing::Test
{
protected:
    Prg32 prg;

    void SetUp() override { prg.vectors(0x9000, 0x8000, 0xA000); }
    void TearDown() override
    {
        cyc_set_region(0);
        cyc_write_watch[5] = 0;
        cyc_write_watch_fn = [](uint32_t, uint8_t) {};
    }

    void boot_program(uint32_t seed = 0)
    {
        ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false), seed));
        cyc_cpu_reset_kick();
    }

    // Runs the instruction at $8000 (written by the test) and returns A.
    uint8_t run_load(std::initializer_list<uint8_t> code)
    {
        prg.put(0x8000, code);
        boot_program();
        cyc_cpu_interpret();
        return cyc_cpu.a;
    }
};

} // namespace

TEST_F(ClockBus, EveryCycleEndsOnTickOneAfterItsTickZero)
{
    boot_program();
    EXPECT_EQ(cyc_hw.tick, 1);
    uint64_t c0 = cyc_hw.cycles;
    cyc_cpu_read(0x0000, 0);
    cyc_cpu_write(0x0000, 1, 0);
    EXPECT_EQ(cyc_hw.cycles, c0 + 2);
    EXPECT_EQ(cyc_hw.tick, 1);
}

TEST_F(ClockBus, PartialAdvanceMovesTheTickAndTheNextCycleRunsTheRest)
{
    boot_program();
    uint64_t c0 = cyc_hw.cycles;
    cyc_cpu_cycle_start(0x2002, CYC_CODE_IO_READ);
    EXPECT_EQ(cyc_hw.tick, 0);
    cyc_clock_advance(7);
    EXPECT_EQ(cyc_hw.tick, 7);
    cyc_cpu_cycle_end(false);
    EXPECT_EQ(cyc_hw.tick, 8);
    EXPECT_EQ(cyc_hw.cycles, c0 + 1);
    cyc_cpu_read(0x0000, 0);
    EXPECT_EQ(cyc_hw.tick, 1);
    EXPECT_EQ(cyc_hw.cycles, c0 + 2);
}

TEST_F(ClockBus, PalRunsSixteenTicksAndAdvancesNineForARegisterAccess)
{
    cyc_set_region(1);
    boot_program(0);
    EXPECT_EQ(cyc_ticks_per_cycle(), 16u);
    cyc_cpu_cycle_start(0x2002, CYC_CODE_IO_READ);
    cyc_clock_advance(7);
    EXPECT_EQ(cyc_hw.tick, 9);
    cyc_cpu_cycle_end(false);
    EXPECT_EQ(cyc_hw.tick, 10);
}

TEST_F(ClockBus, PalPhaseReturnsEveryFiveCycles)
{
    cyc_set_region(1);
    boot_program(7);
    const uint8_t p0 = cyc_machine.pal_phase;
    std::vector<uint8_t> seen;
    for (int i = 0; i < 10; i++) {
        cyc_cpu_read(0x0000, 0);
        seen.push_back(cyc_machine.pal_phase);
    }
    // 5 CPU cycles are 80 ticks, exactly 16 dots of 5 ticks.
    EXPECT_EQ(seen[4], p0);
    EXPECT_EQ(seen[9], p0);
    EXPECT_EQ(seen[0], (p0 + 1) % 5);
}

TEST_F(ClockBus, PowerOnSeedGivesAlignmentAndPalPhase)
{
    boot_program(6);
    EXPECT_EQ(cyc_hw.align, 2);
    EXPECT_EQ(cyc_machine.pal_phase, 0);
    cyc_set_region(1);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false), 6));
    EXPECT_EQ(cyc_hw.align, 2);
    EXPECT_EQ(cyc_machine.pal_phase, 1);
    EXPECT_EQ(cyc_region(), 1);
}

TEST_F(ClockBus, UnmappedReadsReturnTheLastBusValue)
{
    // LDA $5000 on NROM: nothing answers, the operand's high byte remains.
    EXPECT_EQ(run_load({0xAD, 0x00, 0x50}), 0x50);
    EXPECT_EQ(cyc_hw.data_driven, 0);
    // $4000-$401F registers that do not read back are open bus as well.
    EXPECT_EQ(run_load({0xAD, 0x00, 0x40}), 0x40);
    // Without PRG-RAM, $6000 is open bus too.
    EXPECT_EQ(run_load({0xAD, 0x34, 0x62}), 0x62);
}

TEST_F(ClockBus, StatusReadLeavesTheExternalBusAlone)
{
    boot_program();
    cyc_hw.ram[0x10] = 0xA5;
    cyc_cpu_read(0x0010, 0);
    ASSERT_EQ(cyc_hw.data_bus, 0xA5);
    uint8_t status = cyc_cpu_read(0x4015, 0);
    EXPECT_EQ(cyc_hw.data_bus, 0xA5);
    EXPECT_EQ(cyc_hw.data_driven, 1);
    EXPECT_EQ(cyc_hw.internal_bus, status);
    // The next unmapped read sees the value from before the $4015 read.
    EXPECT_EQ(cyc_cpu_read(0x5000, 0), 0xA5);
}

TEST_F(ClockBus, ControllerReadTakesItsUpperBitsFromTheOpenBus)
{
    uint8_t v = run_load({0xAD, 0x16, 0x40});
    EXPECT_EQ(v & 0xE0, 0x40);
    EXPECT_EQ(v & 0x18, 0); // no Zapper bits
}

TEST_F(ClockBus, ZapperOnPortTwoReportsNoLightAndTheTrigger)
{
    prg.put(0x8000, {0xAD, 0x17, 0x40, 0xAD, 0x17, 0x40});
    boot_program();
    ASSERT_TRUE(cyc_zapper_set_port(2));
    cyc_zapper_set(100, 100, true);
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.a, 0x40 | 0x08 | 0x10);
    cyc_zapper_set(100, 100, false);
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.a, 0x40 | 0x08);
}

TEST_F(ClockBus, ZapperSeesLightFor6820DotsAfterABrightPixelNearTheAim)
{
    boot_program();
    ASSERT_TRUE(cyc_zapper_set_port(2));
    cyc_zapper_set(100, 100, false);
    // The brightest colour of the palette in use.
    const uint32_t* pal = cyc_ppu_rgb_palette();
    unsigned best = 0, best_luma = 0;
    for (unsigned i = 0; i < 512; i++) {
        unsigned r = (pal[i] >> 16) & 0xFF, g = (pal[i] >> 8) & 0xFF, b = pal[i] & 0xFF;
        unsigned luma = 77 * r + 150 * g + 29 * b;
        if (luma > best_luma) {
            best_luma = luma;
            best = i;
        }
    }
    if (best_luma <= 21759)
        GTEST_SKIP() << "no bright colour in the palette in use";
    cyc_zapper_sense(110, 100, uint16_t(best)); // too far away
    EXPECT_GE(cyc_machine.light_counter, cyc_machine.light_until);
    cyc_zapper_sense(104, 96, uint16_t(best));
    EXPECT_LT(cyc_machine.light_counter, cyc_machine.light_until);
    EXPECT_EQ(cyc_cpu_read(0x4017, 0) & 0x08, 0);
    cyc_machine.light_counter += 6820;
    EXPECT_EQ(cyc_cpu_read(0x4017, 0) & 0x08, 0x08);
}

TEST_F(ClockBus, WriteWatchReportsChangesBeforeTheStore)
{
    boot_program();
    static std::vector<std::pair<uint32_t, uint8_t>> calls;
    static uint8_t stored_at_call;
    calls.clear();
    cyc_write_watch[5] = 1;
    cyc_write_watch_fn = [](uint32_t off, uint8_t v) {
        calls.push_back({off, v});
        stored_at_call = cyc_hw.ram[off];
    };
    cyc_hw.ram[5] = 0x11;
    cyc_cpu_write(0x0805, 0x11, 0); // a mirror; same value: no call
    EXPECT_TRUE(calls.empty());
    BusRecorder rec;
    cyc_cpu_write(0x0005, 0x22, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 5u);
    EXPECT_EQ(calls[0].second, 0x22);
    EXPECT_EQ(stored_at_call, 0x11);
    EXPECT_EQ(cyc_hw.ram[5], 0x22);
    ASSERT_EQ(rec.cycles().size(), 1u);
    EXPECT_EQ(rec.cycles()[0].code, CYC_CODE_WATCH_WRITE);
}

TEST_F(ClockBus, WritesSetBothBusesAndReadsTheInternalOne)
{
    boot_program();
    cyc_cpu_write(0x0000, 0x5A, 0);
    EXPECT_EQ(cyc_hw.data_bus, 0x5A);
    EXPECT_EQ(cyc_hw.internal_bus, 0x5A);
    cyc_cpu_read(0x8000, 0);
    EXPECT_EQ(cyc_hw.internal_bus, prg.at(0x8000));
    EXPECT_EQ(cyc_hw.cpu_reading, 1);
    EXPECT_EQ(cyc_hw.cpu_addr, 0x8000);
}

TEST_F(ClockBus, DmcDmaDuringPpuDataReadsStealsWholeCyclesAndEnds)
{
    // DMC at its fastest rate fetching from $C000 while the CPU reads $2007
    // in a loop: the halted read repeats on the PPU port inside the stolen
    // cycles, each of which must still be exactly one CPU cycle.
    prg.put(0x8000, {0xA9, 0x0F, 0x8D, 0x10, 0x40,  // LDA #$0F, STA $4010
                     0xA9, 0x00, 0x8D, 0x12, 0x40,  // sample at $C000
                     0xA9, 0xFF, 0x8D, 0x13, 0x40,  // longest sample
                     0xA9, 0x10, 0x8D, 0x15, 0x40,  // start it
                     0xAD, 0x07, 0x20,              // loop: LDA $2007
                     0x4C, 0x14, 0x80});            //       JMP loop
    boot_program();
    BusRecorder rec;
    uint64_t c0 = cyc_cpu_cycles();
    for (int i = 0; i < 20000; i++)
        cyc_run_slice();
    size_t dma = 0;
    for (const CycBusCycle& c : rec.cycles())
        dma += c.dma;
    EXPECT_GT(dma, 0u);
    EXPECT_EQ(rec.cycles().size(), cyc_cpu_cycles() - c0);
    EXPECT_TRUE(cyc_hw.tick == 1 || cyc_hw.tick == 8) << int(cyc_hw.tick);
}
