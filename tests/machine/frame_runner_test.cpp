// The frame runner: the first reset, the stop flag at instruction
// boundaries, mid-frame events and the frame count.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

int cycles_seen;
int mid_frame_calls;

// Stands in for the PPU: a mid-frame event at cycle 100, the frame's end at 200.
void fake_ppu(const CycBusCycle*)
{
    cycles_seen++;
    if (cycles_seen == 100) {
        cyc_run.mid_frame_event = 1;
        cyc_run.stop = 1;
    } else if (cycles_seen == 200) {
        cyc_run.frame_done = 1;
        cyc_run.stop = 1;
    }
}

} // namespace

TEST(FrameRunner, RunsTheResetKickThenSlicesUntilTheFrameIsDone)
{
    Prg32 prg;
    prg.put(0x8000, {0x4C, 0x00, 0x80}); // JMP $8000
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    cycles_seen = 0;
    mid_frame_calls = 0;
    cyc_mid_frame_callback = [] { mid_frame_calls++; };
    cyc_bus_probe = fake_ppu;
    cyc_run_frame();
    cyc_bus_probe = nullptr;
    cyc_mid_frame_callback = nullptr;
    EXPECT_EQ(cyc_cpu.reset_not_run, 0);
    EXPECT_EQ(mid_frame_calls, 1);
    EXPECT_EQ(cyc_frame_number, 1);
    // The frame ends at the instruction boundary after the stop: the
    // 3-cycle JMP loop after 7 reset cycles is at a boundary every 3 cycles.
    EXPECT_GE(cycles_seen, 200);
    EXPECT_LT(cycles_seen, 203);
    EXPECT_EQ((cyc_cpu_cycles() - 7) % 3, 0u);
    EXPECT_EQ(cyc_cpu.pc, 0x8000);
    // The next frame clears the flags and goes on from there.
    cycles_seen = 199;
    cyc_bus_probe = fake_ppu;
    cyc_run_frame();
    cyc_bus_probe = nullptr;
    EXPECT_EQ(cyc_frame_number, 2);
    EXPECT_EQ(mid_frame_calls, 1);
}
