// Native spans: when one may open and why not, what a flush pays and leaves
// on the bus, how the end of a span is counted, and the IRQ guard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "native_fixture.h"
#include "units/units.h"

using namespace machine_test;
using namespace native_test;

namespace {

// The fixture after its reset code (frame IRQ off, I clear), with the fast
// paths set up as for translated code.
void ready_fixture()
{
    ASSERT_TRUE(boot(fixture_image()));
    cyc_cpu_reset_kick();
    while (cyc_cpu.pc != 0xC000)
        cyc_run_slice();
    cyc_span_setup_rom();
    ASSERT_EQ(cyc_span.fast_on, 1);
}

uint64_t hist_column(unsigned column)
{
    uint64_t n = 0;
    for (auto& row : cyc_span_stats.hist)
        n += row[column];
    return n;
}

} // namespace

TEST(NativeSpan, BudgetNamesWhyNoSpanCanOpen)
{
    struct Case
    {
        const char* what;
        std::function<void()> set, undo;
        CycSpanReason reason;
    };
    uint8_t saved = 0;
    const Case cases[] = {
        {"partial advance", [&] { cyc_hw.tick = 2; }, [&] { cyc_hw.tick = 1; }, CYC_SPAN_TICK_NOT_1},
        {"trace", [&] { cyc_trace_switch = 1; }, [&] { cyc_trace_switch = 0; }, CYC_SPAN_DISABLED},
        {"IRQ line, I clear", [&] { cyc_hw.irq_line = 1; }, [&] { cyc_hw.irq_line = 0; }, CYC_SPAN_IRQ_LINE},
        {"IRQ line, not the steady frame IRQ",
         [&] {
             cyc_hw.irq_line = 1;
             cyc_cpu.i = 1;
         },
         [&] {
             cyc_hw.irq_line = 0;
             cyc_cpu.i = 0;
         },
         CYC_SPAN_IRQ_LINE},
        {"board IRQ now", [&] { cyc_cart.board.irq_out = 1; }, [&] { cyc_cart.board.irq_out = 0; },
         CYC_SPAN_BOARD_DEADLINE},
        {"NMI edge", [&] { cyc_cpu.nmi_edge = 1; }, [&] { cyc_cpu.nmi_edge = 0; }, CYC_SPAN_NMI_EDGE},
        {"NMI input", [&] { cyc_cpu.nmi_line = 1; }, [&] { cyc_cpu.nmi_line = 0; }, CYC_SPAN_NMI_INPUT},
        {"frame IRQ enabled", [&] { cyc_apu_write_register(0x4017, 0x00); },
         [&] { cyc_apu_write_register(0x4017, 0x40); }, CYC_SPAN_APU_FRAMEIRQ},
        {"board declines",
         [&] {
             saved = cyc_cart.clocked_before_cpu_access;
             cyc_cart.clocked_before_cpu_access = 1;
         },
         [&] { cyc_cart.clocked_before_cpu_access = saved; }, CYC_SPAN_BOARD},
    };
    ready_fixture();
    ASSERT_GT(cyc_span_budget(false), 0u);
    for (const Case& c : cases) {
        c.set();
        cyc_span.refusal_reason = CYC_SPAN_OBSERVER;
        EXPECT_EQ(cyc_span_budget(false), 0u) << c.what;
        EXPECT_EQ(cyc_span.refusal_reason, c.reason) << c.what;
        c.undo();
        EXPECT_GT(cyc_span_budget(false), 0u) << c.what;
    }
    cyc_span_stop();
}

TEST(NativeSpan, NoSpanOpensWhileAnInterruptIsPending)
{
    ready_fixture();
    cyc_cpu.irq_pending = 1;
    EXPECT_FALSE(cyc_span_begin());
    EXPECT_EQ(cyc_span.refusal_reason, CYC_SPAN_INT_PENDING);
    // The access takes the full clock, and its poll sees the line as it is.
    const uint64_t t = cyc_hw.cycles;
    cyc_cpu_read(0x0010, CYC_CF_END);
    EXPECT_EQ(cyc_hw.cycles, t + 1);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    cyc_span_stop();
}

TEST(NativeSpan, MmcOneChrSplitRefusesWithBoard)
{
    std::vector<uint8_t> prg(0x20000, 0xEA);
    prg[0x1FFFC] = 0x00;
    prg[0x1FFFD] = 0xC0;
    ASSERT_TRUE(boot(ines_image(prg, 1, true)));
    cyc_apu_write_register(0x4017, 0x40);
    for (int i = 0; i < 20; i++)
        cyc_cpu_interpret();
    ASSERT_GT(cyc_span_budget(false), 0u);
    cyc_cart.board.ctrl |= 0x10;
    cyc_cart.board.chr0 = 0x00;
    cyc_cart.board.chr1 = 0x04;
    EXPECT_EQ(cyc_span_budget(false), 0u);
    EXPECT_EQ(cyc_span.refusal_reason, CYC_SPAN_BOARD);
    cyc_cart.board.chr1 = 0x01; // bits 2-4 alike: the PRG side does not move
    EXPECT_GT(cyc_span_budget(false), 0u);
}

TEST(NativeSpan, FlushPaysTheCyclesAndLeavesTheBusAsTheLastAccessLeftIt)
{
    ready_fixture();
    const uint64_t cycles = cyc_hw.cycles, spans = cyc_span_stats.spans, left = hist_column(4);
    cyc_cpu_write(0x0010, 0x5A, 0);
    const uint8_t v = cyc_cpu_read(0x0811, CYC_CF_END); // a mirror of $0011
    EXPECT_EQ(v, cyc_hw.ram[0x11]);
    EXPECT_EQ(cyc_hw.ram[0x10], 0x5A);
    // Counted, not yet paid: the CPU's time already includes them.
    EXPECT_EQ(cyc_hw.cycles, cycles);
    EXPECT_EQ(cyc_cpu_cycles(), cycles + 2);
    EXPECT_EQ(cyc_span_open_cycles(), 2u);

    cyc_hw.data_driven = 0;
    cyc_span_flush();
    EXPECT_EQ(cyc_hw.cycles, cycles + 2);
    EXPECT_EQ(cyc_hw.cpu_addr, 0x0811);
    EXPECT_EQ(cyc_hw.data_bus, v);
    EXPECT_EQ(cyc_hw.internal_bus, v);
    EXPECT_EQ(cyc_hw.data_driven, 1);
    EXPECT_EQ(cyc_hw.cpu_reading, 1);
    EXPECT_EQ(cyc_span_stats.spans, spans + 1);
    EXPECT_EQ(hist_column(4), left + 1); // flushed with budget left
    EXPECT_EQ(cyc_span.budget, 0u);

    // An open-bus read right after the span sees the last RAM value.
    cyc_span_stop();
    EXPECT_EQ(cyc_cpu_read(0x5000, 0), v);
}

TEST(NativeSpan, ZeroCycleFlushTouchesOnlyTheSpanRecord)
{
    ready_fixture();
    ASSERT_TRUE(cyc_span_begin());
    ASSERT_GT(cyc_span.budget, 0u);
    CycHwState before;
    std::memcpy(&before, &cyc_hw, sizeof before);
    const uint64_t spans = cyc_span_stats.spans;
    cyc_span_flush();
    EXPECT_EQ(std::memcmp(&before, &cyc_hw, sizeof before), 0);
    EXPECT_EQ(cyc_span.budget, 0u);
    EXPECT_EQ(cyc_span.counter, 0u);
    EXPECT_EQ(cyc_span.irq_guard, nullptr);
    EXPECT_EQ(cyc_span_stats.spans, spans);
    cyc_span_stop();
}

TEST(NativeSpan, EndOfASpanIsCountedByWhatEndedIt)
{
    struct Case
    {
        const char* what;
        std::function<void()> end;
        unsigned column;
    };
    const Case cases[] = {
        {"I/O read", [] { cyc_cpu_read(0x4016, 0); }, 1},
        {"I/O write", [] { cyc_cpu_write(0x4018, 0, 0); }, 2},
        {"watched RAM write",
         [] {
             cyc_write_watch[0x20] = 1;
             cyc_cpu_write(0x0020, 0x77, 0);
             cyc_write_watch[0x20] = 0;
         },
         3},
        {"budget used up",
         [] {
             cyc_span.budget = 1;
             cyc_cpu_read(0x0010, 0);
             cyc_cpu_read(0x0010, 0); // opens the next span
         },
         0},
    };
    ready_fixture();
    for (const Case& c : cases) {
        cyc_span_setup_rom();
        cyc_cpu_read(0x0010, 0); // opens a span
        ASSERT_EQ(cyc_span_open_cycles(), 1u) << c.what;
        const uint64_t before = hist_column(c.column);
        c.end();
        EXPECT_EQ(hist_column(c.column), before + 1) << c.what;
        cyc_span_stop();
    }
}

TEST(NativeSpan, IrqGuardStopsTheSpanWhenIIsClearedUnderASteadyFrameIrq)
{
    // Reset with I set, frame IRQ left on: after a frame the APU's IRQ line
    // stands high and steady.
    Prg32 prg;
    prg.put(0x8000, {0x4C, 0x00, 0x80});
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    cyc_cpu_reset_kick();
    while (!cyc_hw.irq_line && cyc_hw.cycles < 40000)
        cyc_cpu_interpret();
    for (int i = 0; i < 10; i++)
        cyc_cpu_interpret();
    ASSERT_TRUE(cyc_hw.irq_line);
    ASSERT_EQ(cyc_cpu.i, 1);
    ASSERT_TRUE(cyc_apu_irq_steady());

    cyc_span_setup_rom();
    ASSERT_TRUE(cyc_span_begin());
    EXPECT_EQ(cyc_span.irq_guard, &cyc_cpu.i);
    cyc_cpu_read(0x0010, 0);
    EXPECT_EQ(cyc_span_open_cycles(), 1u);
    // CLI: the next RAM access goes to the full clock and polls the IRQ.
    cyc_cpu.i = 0;
    const uint64_t t = cyc_hw.cycles;
    cyc_cpu_read(0x0010, CYC_CF_END);
    EXPECT_EQ(cyc_span.fast_on, 0);
    EXPECT_EQ(cyc_hw.cycles, t + 2);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
}

TEST(NativeSpan, PalAndTraceKeepEveryCycleOnTheFullClock)
{
    ready_fixture();
    EXPECT_EQ(cyc_native_off_reason(), nullptr);
    cyc_trace_switch = 1;
    cyc_span_setup_rom();
    EXPECT_EQ(cyc_span.fast_on, 0);
    EXPECT_STREQ(cyc_native_off_reason(), "trace mode (a traced session or netplay trace)");
    cyc_trace_switch = 0;
    cyc_cart.clocked_before_cpu_access = 1;
    cyc_span_setup_rom();
    EXPECT_EQ(cyc_span.disabled_reason, CYC_SPAN_BOARD);
    EXPECT_STREQ(cyc_native_off_reason(), "mapper 0 declines: clocked_before_cpu_access");
    cyc_cart.clocked_before_cpu_access = 0;

    ASSERT_TRUE(cyc_set_region(1));
    ASSERT_TRUE(boot(fixture_image()));
    cyc_set_region(0);
    cyc_span_setup_rom();
    EXPECT_EQ(cyc_span.fast_on, 0);
    EXPECT_EQ(cyc_span.disabled_reason, CYC_SPAN_REGION);
    EXPECT_STREQ(cyc_native_off_reason(), "PAL timing");
    EXPECT_EQ(cyc_span_budget(false), 0u);
    EXPECT_EQ(cyc_span.refusal_reason, CYC_SPAN_REGION);
    const uint64_t t = cyc_hw.cycles;
    cyc_cpu_read(0x0010, 0);
    EXPECT_EQ(cyc_hw.cycles, t + 1);
    cyc_span_stop();
}

namespace {

void plain_rts_observer() {}

unsigned open_cycles_seen;
uint8_t flush_checking_read(uint16_t, uint16_t, uint8_t value)
{
    open_cycles_seen = cyc_span_open_cycles();
    return value;
}
bool flush_checking_write(uint16_t, uint16_t, uint8_t)
{
    open_cycles_seen = cyc_span_open_cycles();
    return false;
}

} // namespace

TEST(NativeSpan, OnlyTheHookSitesWrapperLetsAnRtsObserverShareSpans)
{
    ready_fixture();
    const CycObserverSlots saved = cyc_observers;
    cyc_observers.rts_observer = plain_rts_observer;
    cyc_span_setup_rom();
    EXPECT_EQ(cyc_span.fast_on, 0);
    EXPECT_STREQ(cyc_native_off_reason(), "unwrapped RTS observer");
    const uint64_t t = cyc_hw.cycles;
    cyc_cpu_read(0x0010, 0);
    EXPECT_EQ(cyc_hw.cycles, t + 1) << "the cycle ran on the clock";

    cyc_observers.rts_observer = cyc_hooks_rts_observer;
    cyc_span_setup_rom();
    EXPECT_EQ(cyc_span.fast_on, 1);
    EXPECT_EQ(cyc_native_off_reason(), nullptr);
    cyc_observers = saved;
    cyc_span_stop();
}

TEST(NativeSpan, RamObserversSeeTheSpanPaidFirst)
{
    ready_fixture();
    const CycObserverSlots saved = cyc_observers;
    cyc_observers.ram_read_observer = flush_checking_read;
    cyc_observers.ram_write_observer = flush_checking_write;
    for (const bool write : {false, true}) {
        cyc_cpu_read(0x0010, 0);
        cyc_cpu_read(0x0011, 0);
        ASSERT_EQ(cyc_span_open_cycles(), 2u);
        open_cycles_seen = 99;
        if (write)
            cyc_cpu_ram_write_observed(0x8000, 0x0012, 0x34, 0);
        else
            cyc_cpu_ram_read_observed(0x8000, 0x0011, 0x12);
        EXPECT_EQ(open_cycles_seen, 0u) << (write ? "write" : "read");
    }
    // Above the RAM mirrors no observer is asked and nothing is paid early.
    cyc_cpu_read(0x0010, 0);
    const unsigned open = cyc_span_open_cycles();
    ASSERT_GT(open, 0u);
    open_cycles_seen = 99;
    EXPECT_EQ(cyc_cpu_ram_read_observed(0x8000, 0x2002, 0x80), 0x80);
    EXPECT_EQ(open_cycles_seen, 99u);
    EXPECT_EQ(cyc_span_open_cycles(), open);
    cyc_observers = saved;
    cyc_span_stop();
}
