// The boards' IRQ counters against hand-computed CPU-cycle counts, the A12
// scanline counters against edges at chosen cycles, and the MMC2/MMC4 latches.
// A write happens during cycle N; the board's M2 clock then runs at the start
// of each following cycle, as the master clock calls it.
#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"

namespace {

class BoardIrq : public ::testing::Test {
protected:
    uint64_t cycle = 1000;

    void load(const TestImage& t)
    {
        ASSERT_TRUE(test_load(t));
        cycle = 1000;
        cyc_cart_link_set_cycle(cycle);
    }
    void write(uint16_t addr, uint8_t value)
    {
        cyc_cart_link_set_cycle(cycle);
        cyc_cart_write(addr, value);
    }
    // One CPU cycle: the counter's M2 clock at its start.
    void step()
    {
        cyc_cart_link_set_cycle(++cycle);
        cyc_cart_m2_clock();
    }
    // Cycles stepped until the IRQ output rises (0 when it never does within max).
    unsigned steps_to_irq(unsigned max)
    {
        for (unsigned n = 1; n <= max; ++n) {
            step();
            if (cyc_cart_irq())
                return n;
        }
        return 0;
    }
    // A PPU address on the bus at a given CPU cycle (a12 edges for the boards).
    void ppu_at(uint64_t c, uint16_t addr)
    {
        cycle = c;
        cyc_cart_link_set_cycle(c);
        cyc_cart_ppu_addr(addr);
    }
};

TestImage img(unsigned mapper, uint32_t prg_kb = 128, uint32_t chr_kb = 128)
{
    TestImage t;
    t.mapper = mapper;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    return t;
}

// A CPU-cycle counter: the registers that arm it and the cycles until its IRQ.
struct CounterCase {
    const char* name;
    TestImage image;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    unsigned cycles;  // M2 clocks from the last write to the IRQ
};

TEST_F(BoardIrq, CpuCycleCountersFireOnTheHandComputedCycle)
{
    TestImage n163 = img(19, 128, 128);
    const CounterCase cases[] = {
        // VRC IRQ, scanline mode, latch $FF: the skipped reload cycle, then 114
        // counted cycles until the prescaler (341, -3 per cycle) first wraps.
        {"VRC4 scanline mode", img(21), {{0xF000, 0xF}, {0xF002, 0xF}, {0xF004, 0x02}}, 1 + 114},
        // Cycle mode, latch $FE: FE -> FF -> overflow.
        {"VRC4 cycle mode", img(21), {{0xF000, 0xE}, {0xF002, 0xF}, {0xF004, 0x06}}, 1 + 2},
        {"VRC6 cycle mode", img(24), {{0xF000, 0xFD}, {0xF001, 0x06}}, 1 + 3},
        {"VRC7 cycle mode", img(85), {{0xE008, 0xFF}, {0xF000, 0x06}}, 1 + 1},
        {"VRC3 16-bit", img(73, 128, 0),
         {{0x8000, 0xE}, {0x9000, 0xF}, {0xA000, 0xF}, {0xB000, 0xF}, {0xC000, 0x02}}, 1 + 2},
        {"VRC3 8-bit reloads the low byte", img(73, 128, 0),
         {{0x8000, 0xD}, {0x9000, 0xF}, {0xA000, 0x2}, {0xB000, 0x1}, {0xC000, 0x06}}, 1 + 3},
        // Loaded with 3: 3, 2, 1, 0, then the decrement from 0 fires.
        {"Bandai LZ93D50", img(16, 256, 256), {{0x800B, 3}, {0x800C, 0}, {0x800A, 1}}, 1 + 4},
        {"Bandai FCG counter at $6000", img(16, 256, 256), {{0x600B, 3}, {0x600C, 0}, {0x600A, 1}}, 1 + 4},
        {"Sunsoft-3", img(67), {{0xC800, 0x00}, {0xC800, 0x02}, {0xD800, 0x10}}, 3},
        {"FME-7 counter at 0", img(69, 256, 256), {{0x8000, 13}, {0xA000, 0x81}}, 1},
        {"FME-7 counter at 5", img(69, 256, 256),
         {{0x8000, 14}, {0xA000, 5}, {0x8000, 15}, {0xA000, 0}, {0x8000, 13}, {0xA000, 0x81}}, 6},
        {"H3001 latch 2", img(65, 256, 256), {{0x9005, 0}, {0x9006, 2}, {0x9004, 0}, {0x9003, 0x80}}, 2},
        {"NTDEC 2722", img(40, 64, 8), {{0xA000, 0}}, 1 + 4096},
        {"SS88006 16-bit", img(18, 256, 256),
         {{0xE000, 3}, {0xE001, 0}, {0xE002, 0}, {0xE003, 0}, {0xF000, 0}, {0xF001, 0x01}}, 4},
        {"SS88006 4-bit keeps the high bits", img(18, 256, 256),
         {{0xE000, 2}, {0xE001, 1}, {0xE002, 0}, {0xE003, 0}, {0xF000, 0}, {0xF001, 0x09}}, 3},
        {"Namco 163", n163, {{0x5000, 0xFC}, {0x5800, 0xFF}}, 3},
        // RAMBO-1 in CPU mode, latch 2: a clock every fourth cycle reloads 3,
        // then 2, 1, 0; the output follows the zero by one cycle.
        {"RAMBO-1 CPU mode", img(64), {{0xC000, 2}, {0xC001, 1}, {0xE001, 0}}, 16 + 1},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.image);
        for (auto [addr, value] : c.writes)
            write(addr, value);
        ASSERT_FALSE(cyc_cart_irq());
        EXPECT_EQ(steps_to_irq(5000), c.cycles);
    }
}

TEST_F(BoardIrq, DeadlinePredictsTheCycleCountersIrq)
{
    // irq_deadline is the span budget: the IRQ may not rise before it.
    struct Row {
        TestImage image;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const Row rows[] = {
        {img(21), {{0xF000, 0xF}, {0xF002, 0xF}, {0xF004, 0x02}}},
        {img(16, 256, 256), {{0x800B, 40}, {0x800C, 0}, {0x800A, 1}}},
        {img(65, 256, 256), {{0x9005, 0}, {0x9006, 90}, {0x9004, 0}, {0x9003, 0x80}}},
        {img(40, 64, 8), {{0xA000, 0}}},
        {img(69, 256, 256), {{0x8000, 14}, {0xA000, 77}, {0x8000, 13}, {0xA000, 0x81}}},
    };
    for (const Row& r : rows) {
        load(r.image);
        for (auto [addr, value] : r.writes)
            write(addr, value);
        step();  // past the write's own cycle mark
        unsigned deadline = cyc_cart_irq_deadline();
        ASSERT_NE(deadline, 0xFFFFu) << r.image.mapper;
        unsigned n = steps_to_irq(70000);
        EXPECT_GE(n, deadline) << r.image.mapper;
        EXPECT_EQ(cyc_cart_irq_deadline(), 0u) << r.image.mapper;
    }
}

TEST_F(BoardIrq, CountersAfterTheIrq)
{
    // Bandai keeps counting from $FFFF.
    load(img(16, 256, 256));
    write(0x800B, 3);
    write(0x800A, 1);
    EXPECT_EQ(steps_to_irq(10), 5u);
    EXPECT_EQ(cyc_cart.board.irq_counter16, 0xFFFF);
    // H3001 stays at 0 and does not fire again once acknowledged.
    load(img(65, 256, 256));
    write(0x9006, 2);
    write(0x9004, 0);
    write(0x9003, 0x80);
    EXPECT_EQ(steps_to_irq(10), 2u);
    write(0x9003, 0x80);
    EXPECT_EQ(steps_to_irq(100), 0u);
    EXPECT_EQ(cyc_cart.board.irq_counter16, 0);
    // SS88006 4-bit mode at $1230 fires at once and wraps the low nibble only.
    load(img(18, 256, 256));
    cyc_jaleco().ss_counter = 0x1230;
    write(0xF001, 0x09);
    EXPECT_EQ(steps_to_irq(1), 1u);
    EXPECT_EQ(cyc_jaleco().ss_counter, 0x123F);
    // Namco 163 at $FFFF does not count.
    load(img(19));
    write(0x5000, 0xFF);
    write(0x5800, 0xFF);
    EXPECT_EQ(steps_to_irq(100), 0u);
    // NTDEC 2722 stops at 4096; writing $8000 acknowledges and clears.
    load(img(40, 64, 8));
    write(0xA000, 0);
    EXPECT_EQ(steps_to_irq(5000), 4097u);
    EXPECT_EQ(steps_to_irq(10), 1u);
    EXPECT_EQ(cyc_cart.board.irq_counter16, 4096);
    write(0x8000, 0);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(cyc_cart.board.irq_counter16, 0);
    // Sunsoft-3 disables itself; $D800 between the two counter bytes restarts at the high byte.
    load(img(67));
    write(0xC800, 0x12);
    write(0xD800, 0x00);
    write(0xC800, 0x34);
    EXPECT_EQ(cyc_cart.board.irq_counter16, 0x3400);
    write(0xC800, 0x56);
    EXPECT_EQ(cyc_cart.board.irq_counter16, 0x3456);
    // The VRC acknowledge re-enables from the "enable after acknowledge" bit.
    load(img(21));
    write(0xF000, 0xF);
    write(0xF002, 0xF);
    write(0xF004, 0x07);  // cycle mode, enabled, enable after acknowledge
    EXPECT_EQ(steps_to_irq(5), 2u);
    write(0xF006, 0);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(steps_to_irq(5), 1u) << "latch $FF reloads and fires on every clock";
    write(0xF004, 0x04);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(steps_to_irq(300), 0u);
}

TEST_F(BoardIrq, VrcScanlinePrescalerRepeats114_114_113)
{
    load(img(21));
    write(0xF000, 0xE);
    write(0xF002, 0xF);  // latch $FE
    write(0xF004, 0x03);  // scanline mode, enabled, enabled again by the acknowledge
    step();  // the reload cycle does not count
    unsigned last = 0, n = 0;
    std::vector<unsigned> gaps;
    for (unsigned i = 1; i <= 1200 && gaps.size() < 6; ++i) {
        uint8_t before = cyc_cart.board.irq_counter;
        step();
        ++n;
        if (cyc_cart.board.irq_counter != before || cyc_cart_irq()) {
            gaps.push_back(n - last);
            last = n;
            if (cyc_cart_irq())
                write(0xF006, 0);
        }
    }
    ASSERT_GE(gaps.size(), 6u);
    EXPECT_EQ(gaps[0], 114u);
    EXPECT_EQ(gaps[1], 114u);
    EXPECT_EQ(gaps[2], 113u);
    EXPECT_EQ(gaps[3], 114u);
    EXPECT_EQ(gaps[4], 114u);
    EXPECT_EQ(gaps[5], 113u);
}

TEST_F(BoardIrq, Mmc3CounterClocksOnFilteredA12Rises)
{
    load(img(4));
    write(0xC000, 2);
    write(0xC001, 0);
    write(0xE001, 0);
    ppu_at(100, 0x0000);
    ppu_at(110, 0x1000);  // reload to 2
    EXPECT_EQ(cyc_cart.board.irq_counter, 2);
    ppu_at(120, 0x0000);
    ppu_at(122, 0x1000);  // low for only 2 cycles: filtered
    EXPECT_EQ(cyc_cart.board.irq_counter, 2);
    ppu_at(130, 0x0000);
    ppu_at(133, 0x1000);  // 3 cycles low counts
    EXPECT_EQ(cyc_cart.board.irq_counter, 1);
    EXPECT_FALSE(cyc_cart_irq());
    ppu_at(140, 0x0000);
    cyc_cart_a12_at(0x1000, 150);  // the native engine's replay path
    EXPECT_EQ(cyc_cart.board.irq_counter, 0);
    EXPECT_TRUE(cyc_cart_irq());
    // $E000 acknowledges and disables; $C001 reloads at the next rise.
    write(0xE000, 0);
    EXPECT_FALSE(cyc_cart_irq());
    write(0xC000, 5);
    write(0xC001, 0);
    ppu_at(160, 0x0000);
    ppu_at(170, 0x1000);
    EXPECT_EQ(cyc_cart.board.irq_counter, 5);
    EXPECT_FALSE(cyc_cart_irq()) << "disabled";

    // Latch 0 with reload: every clock raises the IRQ again.
    write(0xC000, 0);
    write(0xC001, 0);
    write(0xE001, 0);
    for (uint64_t c = 200; c < 260; c += 20) {
        ppu_at(c, 0x0000);
        ppu_at(c + 10, 0x1000);
        EXPECT_TRUE(cyc_cart_irq()) << c;
        write(0xE000, 0);
        write(0xE001, 0);
    }
}

TEST_F(BoardIrq, Tc0690IrqFollowsTheCounterBy22Cycles)
{
    load(img(48, 256, 256));
    write(0xC000, 0xFF);  // latch := value XOR $FF = 0
    write(0xC001, 0);
    write(0xC002, 0);
    ppu_at(100, 0x0000);
    ppu_at(110, 0x1000);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(steps_to_irq(100), 22u);
    write(0xC003, 0);
    EXPECT_FALSE(cyc_cart_irq());
}

TEST_F(BoardIrq, Rambo1A12ClockRaisesTheOutputTwoCyclesLater)
{
    load(img(64));
    write(0xC000, 0);
    write(0xC001, 0);  // A12 mode, reload
    write(0xE001, 0);
    ppu_at(100, 0x0000);
    ppu_at(110, 0x1000);
    EXPECT_EQ(cyc_cart.board.irq_counter, 0);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(steps_to_irq(10), 2u);
    // Latch 4 with reload loads 5 (latch OR 1); rises 3 cycles after a fall count.
    write(0xE000, 0);
    write(0xE001, 0);
    write(0xC000, 4);
    write(0xC001, 0);
    ppu_at(200, 0x0000);
    ppu_at(202, 0x1000);
    EXPECT_EQ(cyc_cart.board.irq_counter, 0) << "filtered";
    ppu_at(210, 0x0000);
    ppu_at(213, 0x1000);
    EXPECT_EQ(cyc_cart.board.irq_counter, 5);
}

TEST_F(BoardIrq, Mmc2LatchesFlipAfterTheFetchThatTriggersThem)
{
    struct Row {
        unsigned mapper;
        uint16_t addr;
        int half;      // which latch, -1 none
        uint8_t value;
    };
    const Row rows[] = {
        {9, 0x0FD8, 0, 0}, {9, 0x0FE8, 0, 1}, {9, 0x0FDA, -1, 0}, {9, 0x1FDA, 1, 0}, {9, 0x1FE8, 1, 1},
        {10, 0x0FDA, 0, 0}, {10, 0x0FEF, 0, 1}, {10, 0x1FD8, 1, 0}, {10, 0x0FC8, -1, 0},
    };
    for (const Row& r : rows) {
        load(img(r.mapper));
        write(0xB000, 2);  // $0000 half, latch 0
        write(0xC000, 3);  // latch 1
        write(0xD000, 4);  // $1000 half, latch 0
        write(0xE000, 5);  // latch 1
        EXPECT_EQ(test_chr_page(0), 12) << "power-on latches are 1";
        EXPECT_EQ(test_chr_page(4), 20);
        if (r.value == 1) {
            // Move the latch to 0 first so that the flip to 1 shows.
            cyc_cart_chr_read(uint16_t(r.addr - 0x10));
            cyc_cart_tile_latch(false);
        }
        int before0 = test_chr_page(0), before4 = test_chr_page(4);
        int trigger_page = test_chr_page(r.addr >> 10);
        uint8_t b = cyc_cart_chr_read(r.addr);
        EXPECT_EQ(b, uint8_t(trigger_page)) << "the trigger is drawn from the old bank";
        EXPECT_EQ(test_chr_page(0), before0) << "nothing moves before the strobe ends";
        // A second fetch before the strobe ends does not replace the noted address.
        cyc_cart_chr_read(0x0000);
        cyc_cart_tile_latch(false);
        int want0 = before0, want4 = before4;
        if (r.half == 0)
            want0 = r.value ? 12 : 8;
        if (r.half == 1)
            want4 = r.value ? 20 : 16;
        EXPECT_EQ(test_chr_page(0), want0) << r.mapper << " " << std::hex << r.addr;
        EXPECT_EQ(test_chr_page(4), want4) << r.mapper << " " << std::hex << r.addr;
    }
}

}  // namespace
