// The native wait, called from a hand-translated page for an idle loop (a JMP
// to its own address) as the game's translated loop calls it: it skips whole
// passes up to the next device event and leaves the machine, and the NMI,
// exactly where the interpreter leaves them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine_helpers.h"
#include "native_fixture.h"

using namespace machine_test;
using namespace native_test;

namespace {

// Reset: frame IRQ off, two vblank waits, NMI on, then the idle loop at
// $C071. The NMI handler counts in $20.
std::vector<uint8_t> idle_image()
{
    Prg32 prg;
    prg.put(0xC000, {0xA9, 0x40, 0x8D, 0x17, 0x40,   // LDA #$40 / STA $4017
                     0x2C, 0x02, 0x20, 0x10, 0xFB,   // BIT $2002 / BPL
                     0x2C, 0x02, 0x20, 0x10, 0xFB,   // BIT $2002 / BPL
                     0xA9, 0x80, 0x8D, 0x00, 0x20,   // LDA #$80 / STA $2000
                     0x4C, 0x71, 0xC0});             // JMP $C071
    prg.put(0xC071, {0x4C, 0x71, 0xC0});             // JMP $C071
    prg.put(0xC080, {0xE6, 0x20, 0x40});             // INC $20 / RTI
    prg.vectors(0xC080, 0xC000, 0xC080);
    return ines_image(prg.bytes, 0, false);
}

// Bank 4, window 4, quarter 0: the idle loop, as translated.
void idle_page()
{
    CycCpuState& c = cyc_cpu;
    if (c.pc != 0xC071)
        return;
L_C071:
    cyc_native_wait(0xC071, 0xC0);
    if (cyc_run.stop) {
        c.pc = 0xC071;
        return;
    }
    if (cyc_cpu_fetch_opcode(0xC071, 0x4C)) {
        c.pc = 0xC071;
        cyc_cpu_interrupt(false);
        return;
    }
    cyc_cpu_read_folded(0xC072, 0x71, 0);
    cyc_cpu_read_folded(0xC073, 0xC0, 5);
    goto L_C071;
}

uint8_t idle_entries[512];
const CycPageFn idle_pages[4] = {idle_page, nullptr, nullptr, nullptr};
CycDispatchRecord idle_records[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];

CycNativeTables idle_tables()
{
    idle_entries[0x071 >> 3] = uint8_t(1u << (0x071 & 7));
    idle_records[4][4] = CycDispatchRecord{idle_entries, idle_pages};
    CycNativeTables t = cyc_native_data;
    for (auto& v : t.variant)
        v = idle_records;
    return t;
}

std::vector<uint64_t> nmi_cycles;

void note_nmi(const CycBusCycle* b)
{
    if (!b->write && b->addr == 0xFFFA)
        nmi_cycles.push_back(cyc_hw.cycles);
}

struct IdleRun
{
    std::vector<uint64_t> nmis, frame_ends;
    std::string cpu, state, memory;
};

IdleRun run_idle(bool native, unsigned frames)
{
    IdleRun r;
    cyc_native_enabled = native;
    EXPECT_TRUE(boot(idle_image()));
    nmi_cycles.clear();
    cyc_bus_probe = note_nmi;
    for (unsigned f = 0; f < frames; f++) {
        cyc_run_frame();
        r.frame_ends.push_back(cyc_cpu_cycles());
    }
    cyc_bus_probe = nullptr;
    cyc_native_enabled = true;
    r.nmis = nmi_cycles;
    r.cpu.assign(reinterpret_cast<const char*>(&cyc_cpu), sizeof cyc_cpu);
    r.state = machine_state_text();
    r.memory = machine_memory_bytes();
    return r;
}

std::string wait_report()
{
    char* text = nullptr;
    size_t size = 0;
    cyc_hr_out = open_memstream(&text, &size);
    cyc_wait_report();
    std::fclose(cyc_hr_out);
    cyc_hr_out = nullptr;
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

TEST(NativeWait, SkipsWholePassesAndTakesEachNmiOnTheInterpretersCycle)
{
    const IdleRun reference = run_idle(false, 8);
    ASSERT_GE(reference.nmis.size(), 3u);

    TablesScope scope(idle_tables());
    CycWaitStats w0, w1;
    cyc_wait_stats_snapshot(&w0);
    const IdleRun native = run_idle(true, 8);
    cyc_wait_stats_snapshot(&w1);

    EXPECT_EQ(native.nmis, reference.nmis);
    EXPECT_EQ(native.frame_ends, reference.frame_ends);
    EXPECT_EQ(native.cpu, reference.cpu);
    EXPECT_EQ(native.state, reference.state);
    EXPECT_TRUE(native.memory == reference.memory) << "memory differs";

    // Nearly all of each frame went by in bulk.
    EXPECT_EQ(w1.built, 1);
    EXPECT_EQ(w1.active, 1);
    EXPECT_GT(w1.entries, w0.entries);
    EXPECT_GT(w1.spans, w0.spans);
    EXPECT_EQ(w1.cycles - w0.cycles, 3 * (w1.iterations - w0.iterations));
    EXPECT_GT(w1.cycles - w0.cycles, 4 * 29780u);
    const std::string report = wait_report();
    EXPECT_EQ(report.rfind("HR_wait built=1 active=1 cycles=", 0), 0u) << report;
    EXPECT_NE(report.find("\nHR_wait_jump attempts="), std::string::npos) << report;
    EXPECT_NE(report.find("\nHR_wait_poll attempts=0 entries=0\nHR_wait_copy attempts=0 entries=0\n"),
              std::string::npos)
        << report;
}

TEST(NativeWait, LeavesFewerThanThreeCyclesBeforeTheNextEvent)
{
    ASSERT_TRUE(boot(idle_image()));
    cyc_cpu_reset_kick();
    while (cyc_cpu.pc != 0xC071)
        cyc_run_slice();
    for (int pass = 0; pass < 4; pass++) {
        cyc_span_setup_rom();
        const uint64_t t = cyc_cpu_cycles();
        cyc_native_wait(0xC071, 0xC0);
        const uint64_t skipped = cyc_cpu_cycles() - t;
        EXPECT_EQ(skipped % 3, 0u);
        const bool pending = cyc_cpu.nmi_pending || cyc_cpu.irq_pending;
        EXPECT_TRUE(pending || cyc_run.stop || cyc_span_budget_now() < 3) << "pass " << pass;
        if (skipped) {
            // As if the loop's last cycle had just read the target's high byte.
            EXPECT_EQ(cyc_hw.cpu_addr, 0xC073);
            EXPECT_EQ(cyc_hw.data_bus, 0xC0);
            EXPECT_EQ(cyc_hw.data_driven, 1);
        }
        cyc_span_stop();
        // The loop's pass on the full clock, then on to the next event.
        cyc_run.stop = 0;
        cyc_run_slice();
        while (cyc_cpu.pc != 0xC071)
            cyc_run_slice();
    }
}

TEST(NativeWait, DeclinesAreCountedBySlot)
{
    ASSERT_TRUE(boot(idle_image()));
    cyc_cpu_reset_kick();
    struct Case
    {
        uint16_t pc;
        bool fast_on, pending;
        int slot;
        const char* name;
    };
    const Case cases[] = {
        {0xC0FE, true, false, 1, "pc_bounds"},     // the JMP would cross a page
        {0x0071, true, false, 1, "pc_bounds"},     // not ROM
        {0xC071, false, false, 2, "intervals_disabled"},
        {0xC071, true, true, 7, "interrupt_pending"},
        {0xC071, true, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        cyc_span.fast_on = c.fast_on;
        cyc_cpu.nmi_pending = c.pending;
        const std::string before = wait_report();
        EXPECT_EQ(cyc_wait_decline(CYC_WAIT_JUMP, c.pc, 0xFD, false), c.slot);
        if (c.name) {
            EXPECT_NE(wait_report(), before);
            EXPECT_NE(wait_report().find(std::string(" decline_") + c.name + "="), std::string::npos);
        } else {
            EXPECT_EQ(wait_report(), before);
        }
    }
    cyc_cpu.nmi_pending = 0;
    cyc_span.fast_on = 0;
}

TEST(NativeWait, WithPalTimingEveryCallDeclinesAndTheLoopRunsOnTheClock)
{
    ASSERT_TRUE(cyc_set_region(1));
    ASSERT_TRUE(boot(idle_image()));
    cyc_set_region(0);
    cyc_cpu.pc = 0xC071;
    cyc_span_setup_rom();
    CycWaitStats w0, w1;
    cyc_wait_stats_snapshot(&w0);
    const uint64_t t = cyc_cpu_cycles();
    cyc_native_wait(0xC071, 0xC0);
    cyc_wait_stats_snapshot(&w1);
    EXPECT_EQ(cyc_cpu_cycles(), t);
    EXPECT_EQ(w1.attempts - w0.attempts, 1u);
    EXPECT_EQ(w1.entries, w0.entries);
    EXPECT_NE(wait_report().find("decline_intervals_disabled="), std::string::npos);
}

TEST(NativeWait, ExitSummaryOnlyWhenAsked)
{
    unsetenv("VURUDOVE_WAIT_REPORT");
    testing::internal::CaptureStderr();
    cyc_wait_exit_summary();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("VURUDOVE_WAIT_REPORT", "", 1);
    testing::internal::CaptureStderr();
    cyc_wait_exit_summary();
    const std::string line = testing::internal::GetCapturedStderr();
    unsetenv("VURUDOVE_WAIT_REPORT");
    EXPECT_EQ(line.rfind("native_wait: cycles=", 0), 0u) << line;
    EXPECT_NE(line.find(" jump_attempts="), std::string::npos);
    EXPECT_NE(line.find(" copy_entries="), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
}
