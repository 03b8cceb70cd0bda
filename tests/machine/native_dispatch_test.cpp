// The dispatcher and the translated-code contract, with a page function
// written by hand the way the translator writes them: entry bits decide
// between the page and the interpreter, the stop flag and pending interrupts
// are honoured at every instruction boundary, a store at $8000 or above ends
// the page, and the bus sees exactly the interpreter's cycles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generic_page.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "native_fixture.h"

using namespace machine_test;
using namespace native_test;

namespace {

struct Seen
{
    uint64_t cycle;
    uint16_t addr;
    uint8_t value, write, flags, dma;
    bool operator==(const Seen& o) const
    {
        return cycle == o.cycle && addr == o.addr && value == o.value && write == o.write && flags == o.flags &&
               dma == o.dma;
    }
};

// What the probe does besides recording: raise the board's IRQ at the first
// read of $4016 (the handler's vector read drops it), latch an NMI edge at
// the third, or set the stop flag at the first.
enum Inject
{
    INJECT_NONE,
    INJECT_INTERRUPTS,
    INJECT_STOP,
};

std::vector<Seen> seen;
Inject inject;
unsigned reads_4016;

void probe(const CycBusCycle* b)
{
    seen.push_back(Seen{cyc_hw.cycles, b->addr, b->value, b->write, b->flags, b->dma});
    if (!b->write && b->addr == 0x4016) {
        reads_4016++;
        if (inject == INJECT_INTERRUPTS && reads_4016 == 1)
            cyc_cart.board.irq_out = 1;
        if (inject == INJECT_INTERRUPTS && reads_4016 == 3)
            cyc_cpu.nmi_edge = 1;
        if (inject == INJECT_STOP && reads_4016 == 1)
            cyc_run.stop = 1;
    }
    if (!b->write && b->addr == 0xFFFE)
        cyc_cart.board.irq_out = 0;
}

struct Probe
{
    explicit Probe(Inject how)
    {
        seen.clear();
        inject = how;
        reads_4016 = 0;
        cyc_bus_probe = probe;
    }
    ~Probe() { cyc_bus_probe = nullptr; }
};

struct Final
{
    std::string cpu, hw;
    uint64_t cycles;
};

Final final_state()
{
    return Final{std::string(reinterpret_cast<const char*>(&cyc_cpu), sizeof cyc_cpu),
                 std::string(reinterpret_cast<const char*>(&cyc_hw), sizeof cyc_hw), cyc_cpu_cycles()};
}

// Runs slices until the fixture's loop has reached $C017 `loops` times.
void run_loops(unsigned loops)
{
    if (cyc_cpu.reset_not_run)
        cyc_cpu_reset_kick();
    unsigned count = 0;
    for (int guard = 0; count < loops && guard < 100000; guard++) {
        cyc_run_slice();
        if (cyc_cpu.pc == 0xC017)
            count++;
    }
    ASSERT_EQ(count, loops);
}

// The cycles a device can see: registers and cartridge space below $8000,
// board writes, DMA.
std::vector<Seen> device_cycles(const std::vector<Seen>& all)
{
    std::vector<Seen> out;
    for (const Seen& s : all)
        if ((s.addr >= 0x2000 && s.addr < 0x8000) || (s.addr >= 0x8000 && s.write) || s.dma)
            out.push_back(s);
    return out;
}

struct FixtureRun
{
    std::vector<Seen> cycles;
    Final end;
};

FixtureRun run_fixture(bool native, bool full_clock, Inject how, unsigned loops)
{
    cyc_native_enabled = native;
    FixtureRun r;
    {
        FixtureTables tables(full_clock);
        EXPECT_TRUE(boot(fixture_image()));
        Probe p(how);
        run_loops(loops);
        r.cycles = seen;
        r.end = final_state();
        if (native) {
            EXPECT_GT(FixtureTables::calls, 0u);
        }
    }
    cyc_native_enabled = true;
    return r;
}

} // namespace

TEST(NativeDispatch, HandTranslatedPageMakesTheInterpretersCyclesOneForOne)
{
    const FixtureRun reference = run_fixture(false, false, INJECT_INTERRUPTS, 6);
    CycExecCounters before;
    cyc_exec_counters(&before);
    const FixtureRun native = run_fixture(true, true, INJECT_INTERRUPTS, 6);
    CycExecCounters after;
    cyc_exec_counters(&after);

    ASSERT_EQ(native.cycles.size(), reference.cycles.size());
    for (size_t i = 0; i < reference.cycles.size(); i++)
        ASSERT_TRUE(native.cycles[i] == reference.cycles[i])
            << "cycle " << i << ": " << std::hex << native.cycles[i].addr << " vs " << reference.cycles[i].addr;
    EXPECT_EQ(native.end.cpu, reference.end.cpu);
    EXPECT_EQ(native.end.hw, reference.end.hw);
    EXPECT_GT(after.native_cycles, before.native_cycles);
    // Both interrupts were taken, each through its own vector.
    unsigned irq = 0, nmi = 0;
    for (const Seen& s : native.cycles) {
        irq += !s.write && s.addr == 0xFFFE;
        nmi += !s.write && s.addr == 0xFFFA;
    }
    EXPECT_EQ(irq, 1u);
    EXPECT_EQ(nmi, 1u);
}

TEST(NativeDispatch, SpansKeepEveryDeviceCycleOnItsCycle)
{
    const FixtureRun reference = run_fixture(false, false, INJECT_INTERRUPTS, 6);
    const uint64_t spans = cyc_span_stats.spans;
    const FixtureRun native = run_fixture(true, false, INJECT_INTERRUPTS, 6);
    EXPECT_GT(cyc_span_stats.spans, spans);
    // RAM and program-byte cycles inside spans never reach the probe;
    // everything a device can see does, on the same CPU cycle.
    EXPECT_LT(native.cycles.size(), reference.cycles.size());
    const std::vector<Seen> a = device_cycles(native.cycles), b = device_cycles(reference.cycles);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_TRUE(a[i] == b[i]) << "device cycle " << i << ": " << a[i].cycle << " " << std::hex << a[i].addr
                                  << " " << unsigned(a[i].value) << " flags " << unsigned(a[i].flags) << " vs "
                                  << std::dec << b[i].cycle << " " << std::hex << b[i].addr << " "
                                  << unsigned(b[i].value) << " flags " << unsigned(b[i].flags);
    EXPECT_EQ(native.end.cpu, reference.end.cpu);
    EXPECT_EQ(native.end.hw, reference.end.hw);
}

TEST(NativeDispatch, EntryBitDecidesBetweenThePageAndOneInterpretedInstruction)
{
    FixtureTables tables;
    ASSERT_TRUE(boot(fixture_image()));
    cyc_cpu_reset_kick();
    ASSERT_EQ(cyc_cpu.pc, 0xC040);
    CycExecCounters c0, c1;
    cyc_exec_counters(&c0);
    for (int i = 0; i < 4; i++)
        cyc_run_slice(); // the reset code has no entry bits
    cyc_exec_counters(&c1);
    EXPECT_EQ(FixtureTables::calls, 0u);
    EXPECT_EQ(c1.dispatch_misses - c0.dispatch_misses, 4u);
    ASSERT_EQ(cyc_cpu.pc, 0xC000);

    // From $C000 the page runs until the store to $8000 hands back at $C017,
    // whose JMP has no entry bit.
    cyc_run_slice();
    EXPECT_EQ(cyc_cpu.pc, 0xC017);
    EXPECT_EQ(FixtureTables::calls, 2u); // $C000 up to the RTS, then $C00F up to the store
    cyc_run_slice();
    EXPECT_EQ(cyc_cpu.pc, 0xC000);
    EXPECT_EQ(FixtureTables::calls, 2u);

    // The middle of an instruction is no entry: one instruction (PHP, the
    // operand byte $08) on the interpreter, then native code again.
    cyc_cpu.pc = 0xC001;
    cyc_exec_counters(&c0);
    cyc_run_slice();
    cyc_exec_counters(&c1);
    EXPECT_EQ(cyc_cpu.pc, 0xC002);
    EXPECT_EQ(c1.dispatch_misses - c0.dispatch_misses, 1u);
    EXPECT_EQ(FixtureTables::calls, 2u);
    cyc_run_slice();
    EXPECT_EQ(FixtureTables::calls, 4u);
}

TEST(NativeDispatch, StopFlagLeavesThePcAtTheNextInstruction)
{
    FixtureTables tables;
    ASSERT_TRUE(boot(fixture_image()));
    cyc_cpu_reset_kick();
    while (cyc_cpu.pc != 0xC000)
        cyc_run_slice();
    Probe p(INJECT_STOP);
    cyc_run_slice();
    // The stop came on the last cycle of LDA $4016: the page returns before
    // the next instruction starts.
    EXPECT_EQ(cyc_cpu.pc, 0xC012);
    EXPECT_EQ(seen.back().addr, 0x4016);
    EXPECT_EQ(FixtureTables::calls, 2u);
    // The dispatcher does not enter again while the flag stands.
    cyc_native_dispatch();
    EXPECT_EQ(FixtureTables::calls, 2u);
    cyc_run.stop = 0;
    cyc_run_slice();
    EXPECT_EQ(cyc_cpu.pc, 0xC017);
    EXPECT_EQ(FixtureTables::calls, 3u);
}

TEST(NativeDispatch, PendingInterruptIsTakenByThePageAtTheInstructionBoundary)
{
    FixtureTables tables;
    ASSERT_TRUE(boot(fixture_image()));
    cyc_cpu_reset_kick();
    while (cyc_cpu.pc != 0xC000)
        cyc_run_slice();
    cyc_cpu.pc = 0xC00F;
    cyc_cpu.nmi_edge = 1; // latched before LDA $4016; its last cycle makes it pending
    const uint8_t count = cyc_hw.ram[0x12];
    cyc_run_slice();
    // The NMI was taken in place of STA $11: its address is on the stack and
    // the handler ran natively up to its RTI, which returned there.
    EXPECT_EQ(cyc_hw.ram[0x12], uint8_t(count + 1));
    EXPECT_EQ(cyc_hw.ram[0x1FD], 0xC0);
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x12);
    EXPECT_EQ(cyc_cpu.pc, 0xC017);
    EXPECT_EQ(cyc_cpu.nmi_pending, 0);
}

TEST(NativeDispatch, InterpOnlyNeverCallsAPageAndEveryRomInstructionIsAMiss)
{
    FixtureTables tables;
    cyc_native_enabled = false;
    ASSERT_TRUE(boot(fixture_image()));
    cyc_cpu_reset_kick();
    CycExecCounters c0, c1;
    cyc_exec_counters(&c0);
    for (int i = 0; i < 500; i++)
        cyc_run_slice();
    cyc_exec_counters(&c1);
    cyc_native_enabled = true;
    EXPECT_EQ(FixtureTables::calls, 0u);
    EXPECT_EQ(c1.dispatch_misses - c0.dispatch_misses, 500u);
    EXPECT_EQ(c1.native_cycles, c0.native_cycles);
    EXPECT_EQ(c1.interp_rom - c0.interp_rom, cyc_cpu_cycles() - 7);
}

TEST(NativeDispatch, JammedCpuSpendsEachSliceInOneDummyRead)
{
    Prg32 prg;
    prg.put(0x8000, {0x02}); // JAM
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    cyc_cpu_reset_kick();
    cyc_run_slice();
    ASSERT_EQ(cyc_cpu.jammed, 1);
    BusRecorder rec;
    const uint64_t t = cyc_cpu_cycles();
    for (int i = 0; i < 3; i++)
        cyc_run_slice();
    EXPECT_EQ(cyc_cpu_cycles() - t, 3u);
    for (const CycBusCycle& c : BusRecorder::cycles())
        EXPECT_EQ(c.addr, 0xFFFF);
    EXPECT_EQ(cyc_cpu.pc, 0x8000);
}

TEST(NativeDispatch, StoreThatSwitchesBanksMakesTheNextLookupUseTheNewBank)
{
    // UxROM, 128 KB: the code at $8000 in 16 KB bank 0 selects bank 1 and
    // runs on into it. Only 4 KB bank 0 in window 0 has translated code.
    std::vector<uint8_t> prg(0x20000, 0xEA);
    const uint8_t code[] = {0xA9, 0x01, 0x8D, 0x00, 0x80}; // LDA #$01 / STA $8000
    std::memcpy(&prg[0], code, sizeof code);
    prg[0x4005] = 0xE8; // bank 1 at $8005: INX
    prg[0x1FFFC] = 0x00; // reset vector $8000 in the fixed bank
    prg[0x1FFFD] = 0x80;
    GenericTables generic;
    static CycDispatchRecord only_bank0[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
    only_bank0[0][0] = cyc_native_data.variant[0][0][0];
    CycNativeTables t = cyc_native_data;
    for (auto& v : t.variant)
        v = only_bank0;
    TablesScope scope(t);
    ASSERT_TRUE(boot(ines_image(prg, 2, true)));
    ASSERT_TRUE(cyc_miss_log_enable());
    cyc_cpu_reset_kick();
    const uint64_t calls = page_calls;
    cyc_run_slice();
    EXPECT_EQ(cyc_cpu.pc, 0x8005);
    EXPECT_EQ(page_calls - calls, 1u);
    EXPECT_EQ(cyc_prg_bank_of(0x8005), 4u);
    // Bank 4 has no record: the INX is a dispatch miss of bank 4.
    const uint8_t x = cyc_cpu.x;
    cyc_run_slice();
    EXPECT_EQ(cyc_cpu.x, uint8_t(x + 1));
    EXPECT_EQ(page_calls - calls, 1u);
    EXPECT_EQ(cyc_miss_counters[4u << 15 | 0x0005], 1u);
}

TEST(NativeDispatch, MissKeySplitsIntoBankAndAddress)
{
    unsigned bank = 0;
    uint16_t addr = 0;
    cyc_miss_index(0x28123, &bank, &addr);
    EXPECT_EQ(bank, 5u);
    EXPECT_EQ(addr, 0x8123);
}
