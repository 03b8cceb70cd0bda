// MMC5: the register file against tables of cases (PRG and CHR layouts, the
// PRG-RAM chips, ExRAM modes, fill, multiplier, timer), the frame detector fed
// fetch by fetch, and the scanline IRQ and the split in a running machine on
// the reference PPU engine.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "units/ppu.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

TestImage mmc5(uint32_t prg_ram = 0, uint32_t prg_nvram = 0, uint32_t chr_kb = 256)
{
    TestImage t;
    t.mapper = 5;
    t.nes2 = true;
    t.prg_kb = 512;
    t.chr_kb = chr_kb;
    t.prg_ram = prg_ram;
    t.prg_nvram = prg_nvram;
    return t;
}

void apply(const Writes& w)
{
    for (auto [a, v] : w)
        test_write(a, v);
}

// What a CPU window $8000 + 8K * slot shows: "R<bank>" for an 8 KB ROM bank,
// "W<offset/8K>" for PRG-RAM, "-" for open bus.
std::string slot(int s)
{
    uint32_t w = cyc_cart.prg_off[s * 2];
    if (w & CYC_PRG_OPEN_BUS)
        return "-";
    if (w & CYC_PRG_IS_RAM)
        return "W" + std::to_string((w & 0x1FFFF) / 8192);
    return "R" + std::to_string(w / 8192);
}

std::string layout() { return slot(0) + " " + slot(1) + " " + slot(2) + " " + slot(3); }

TEST(Mmc5, PrgModesAndBanks)
{
    struct Case {
        const char* name;
        Writes writes;
        const char* expect;
    } cases[] = {
        {"power-on: mode 3, $5114-$5117 = $80 $81 $82 $FF", {}, "R0 R1 R2 R63"},
        {"mode 0: one 32 KB bank from $5117", {{0x5100, 0}, {0x5117, 0x86}}, "R4 R5 R6 R7"},
        {"mode 0 ignores bit 7", {{0x5100, 0}, {0x5117, 0x09}}, "R8 R9 R10 R11"},
        {"mode 1: 16 KB from $5115, 16 KB ROM from $5117", {{0x5100, 1}, {0x5115, 0x93}, {0x5117, 0x8B}},
         "R18 R19 R10 R11"},
        {"mode 1: RAM in the low half", {{0x5100, 1}, {0x5115, 0x01}}, "W0 W1 R62 R63"},
        {"mode 2: 16 KB + 8 KB + 8 KB", {{0x5100, 2}, {0x5115, 0x84}, {0x5116, 0x8F}, {0x5117, 0x90}},
         "R4 R5 R15 R16"},
        {"mode 3: four 8 KB banks", {{0x5114, 0x85}, {0x5115, 0x86}, {0x5116, 0x02}, {0x5117, 0x07}},
         "R5 R6 W2 R7"},
        {"$5117 always selects ROM", {{0x5117, 0x03}}, "R0 R1 R2 R3"},
        {"banks wrap to the image", {{0x5114, 0xC1}}, "R1 R1 R2 R63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_load(mmc5(64 * 1024)));
        apply(c.writes);
        EXPECT_EQ(layout(), c.expect);
    }
}

TEST(Mmc5, PrgRamChipsBySize)
{
    // Bank value -> page offset in 8 KB units, or -1 for open bus.
    struct Case {
        const char* name;
        uint32_t ram, nvram;
        int page[8];  // values 0-7
    } cases[] = {
        {"8 KB", 8192, 0, {0, 0, 0, 0, -1, -1, -1, -1}},
        {"16 KB", 16384, 0, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"32 KB", 32768, 0, {0, 1, 2, 3, -1, -1, -1, -1}},
        {"64 KB", 65536, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"8 KB battery + 8 KB", 8192, 8192, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"32 KB battery + 8 KB", 8192, 32768, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"none", 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_load(mmc5(c.ram, c.nvram)));
        for (unsigned v = 0; v < 8; ++v) {
            uint32_t w = cyc_mmc5_prg_ram_page(uint8_t(v));
            int got = (w & CYC_PRG_OPEN_BUS) ? -1 : int((w & 0x1FFFF) / 8192);
            EXPECT_EQ(got, c.page[v]) << "value " << v;
        }
    }
}

TEST(Mmc5, PrgRamWritesNeedBothProtectKeys)
{
    ASSERT_TRUE(test_load(mmc5(65536)));
    test_write(0x6000, 0x11);
    EXPECT_EQ(test_cpu_read(0x6000), 0x00) << "locked after power-on";
    test_write(0x5102, 2);
    test_write(0x6000, 0x22);
    EXPECT_EQ(test_cpu_read(0x6000), 0x00) << "one key is not enough";
    test_write(0x5103, 1);
    test_write(0x6000, 0x33);
    test_write(0x7FFF, 0x44);
    EXPECT_EQ(test_cpu_read(0x6000), 0x33);
    EXPECT_EQ(test_cpu_read(0x7FFF), 0x44);

    // $5114 = $00 in mode 3: $8000-$9FFF is PRG-RAM page 0, the page $5113 shows.
    test_write(0x5114, 0x00);
    EXPECT_EQ(test_cpu_read(0x8000), 0x33);
    test_write(0x9FFF, 0x55);
    EXPECT_EQ(test_cpu_read(0x7FFF), 0x55);
    // A ROM slot ignores the write.
    test_write(0xA000, 0x66);
    EXPECT_EQ(test_cpu_read(0xA000), uint8_t(2));
    // Another page through $5113.
    test_write(0x5113, 3);
    EXPECT_EQ(test_cpu_read(0x6000), 0x00);
    EXPECT_EQ(cyc_cart.prg_ram[3 * 8192], 0x00);
    test_write(0x6001, 0x77);
    EXPECT_EQ(cyc_cart.prg_ram[3 * 8192 + 1], 0x77);
}

TEST(Mmc5, MultiplierAndReadRegisters)
{
    ASSERT_TRUE(test_load(mmc5()));
    const uint8_t cases[][4] = {
        {200, 3, 0x58, 0x02}, {255, 255, 0x01, 0xFE}, {0, 77, 0, 0}, {16, 16, 0x00, 0x01}, {1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        test_write(0x5205, c[0]);
        test_write(0x5206, c[1]);
        EXPECT_EQ(test_cpu_read(0x5205), c[2]) << int(c[0]) << "*" << int(c[1]);
        EXPECT_EQ(test_cpu_read(0x5206), c[3]) << int(c[0]) << "*" << int(c[1]);
    }
    // $5208: bits 6-7 come from $5208 where $5207 makes them outputs.
    test_write(0x5207, 0x40);
    test_write(0x5208, 0xC0);
    EXPECT_EQ(test_cpu_read(0x5208, 0x2A), 0xAA);
    // Everything else in $4020-$5FFF is open bus.
    EXPECT_EQ(test_cpu_read(0x5100, 0x5A), 0x5A);
    EXPECT_EQ(test_cpu_read(0x4800, 0x5A), 0x5A);
}

TEST(Mmc5, ExramModes)
{
    struct Case {
        uint8_t mode;
        bool in_frame;
        uint8_t stored;  // what a CPU write of $99 to $5C10 leaves
        bool readable;
    } cases[] = {
        {0, false, 0x00, false}, {0, true, 0x99, false}, {1, false, 0x00, false},
        {2, false, 0x99, true},  {3, false, 0x42, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        ASSERT_TRUE(test_load(mmc5()));
        cyc_cart.exram[0x10] = 0x42;
        test_write(0x5104, c.mode);
        cyc_mmc5().in_frame = c.in_frame;
        test_write(0x5C10, 0x99);
        EXPECT_EQ(cyc_cart.exram[0x10], c.stored);
        uint8_t v = 0xA5;
        EXPECT_EQ(cyc_cart_read(0x5C10, &v), c.readable);
        if (c.readable) {
            EXPECT_EQ(v, c.stored);
        }
    }
}

TEST(Mmc5, NametableMappingAndFill)
{
    ASSERT_TRUE(test_load(mmc5()));
    uint8_t* ciram = cyc_machine_ciram(nullptr);
    ciram[0x005] = 0x11;
    ciram[0x405] = 0x22;
    cyc_cart.exram[0x005] = 0x33;
    test_write(0x5104, 0);      // ExRAM as a nametable
    test_write(0x5105, 0xE4);   // quadrants: CIRAM 0, CIRAM 1, ExRAM, fill
    test_write(0x5106, 0x7E);
    test_write(0x5107, 0x02);
    const std::pair<uint16_t, uint8_t> reads[] = {
        {0x2005, 0x11}, {0x2405, 0x22}, {0x2805, 0x33}, {0x2C05, 0x7E}, {0x2FC0, 0xAA},
    };
    for (auto [addr, want] : reads) {
        uint8_t v = 0;
        ASSERT_TRUE(cyc_cart_nt_read(addr, true, &v));
        EXPECT_EQ(v, want) << std::hex << addr;
        cyc_cart_tile_latch(false);
    }
    // Writes: CIRAM and ExRAM (modes 0 and 1) store, fill ignores.
    EXPECT_TRUE(cyc_cart_nt_write(0x2406, 0x44));
    EXPECT_TRUE(cyc_cart_nt_write(0x2806, 0x55));
    EXPECT_TRUE(cyc_cart_nt_write(0x2C06, 0x66));
    EXPECT_EQ(ciram[0x406], 0x44);
    EXPECT_EQ(cyc_cart.exram[6], 0x55);
    test_write(0x5104, 2);
    EXPECT_TRUE(cyc_cart_nt_write(0x2807, 0x77));
    EXPECT_EQ(cyc_cart.exram[7], 0x00);
    uint8_t v = 0xFF;
    cyc_cart_nt_read(0x2805, true, &v);
    EXPECT_EQ(v, 0x00) << "ExRAM as CPU RAM reads 0 as a nametable";
}

TEST(Mmc5, ChrModesAndTheTwoRegisterSets)
{
    // Page seen at PPU address A for chr_mode and register values, sprite set
    // ($5120-$5127) vs background set ($5128-$512B) with 8x16 sprites.
    struct Case {
        const char* name;
        uint8_t mode;
        Writes regs;
        uint16_t addr;
        bool background;
        int page;
    } cases[] = {
        {"8 KB mode from $5127", 0, {{0x5127, 2}}, 0x1C00, false, 23},
        {"8 KB mode background from $512B", 0, {{0x512B, 3}}, 0x0400, true, 25},
        {"4 KB mode $5123 low half", 1, {{0x5123, 5}}, 0x0800, false, 22},
        {"4 KB mode $5127 high half", 1, {{0x5127, 6}}, 0x1400, false, 25},
        {"2 KB mode $5125", 2, {{0x5125, 7}}, 0x1600, false, 15},
        {"1 KB mode $5122", 3, {{0x5122, 9}}, 0x0800, false, 9},
        {"1 KB mode background $5129 for page 5", 3, {{0x5129, 40}}, 0x1400, true, 40},
        {"upper bits from $5130", 3, {{0x5130, 1}, {0x5120, 4}}, 0x0000, false, (256 + 4) & 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_load(mmc5()));
        test_write(0x5101, c.mode);
        apply(c.regs);
        test_write(0x2000, 0x20);  // 8x16 sprites
        // Outside a frame the last written set applies.
        test_write(c.background ? 0x512B : 0x5127, 0);
        apply(c.regs);
        if (c.background)
            test_write(0x512B, c.regs.back().first == 0x512B ? c.regs.back().second : 0);
        uint32_t off = cyc_cart_mmc5_chr_addr(c.addr);
        EXPECT_EQ(int(off / 1024), c.page);
        EXPECT_EQ(off & 0x3FF, c.addr & 0x3FFu);
        EXPECT_EQ(cyc_cart_chr_read(c.addr), uint8_t(c.page)) << "the fixture's page byte";
        cyc_cart_tile_latch(false);
    }
}

TEST(Mmc5, TimerCountsCpuCyclesAndRaisesItsIrq)
{
    ASSERT_TRUE(test_load(mmc5()));
    cyc_cart_link_set_cycle(1000);
    cyc_cart_write(0x520A, 0);
    cyc_cart_write(0x5209, 5);
    // The cycle after the write does not count; then five cycles run it out.
    int fired_at = -1;
    for (int i = 1; i <= 10 && fired_at < 0; ++i) {
        cyc_cart_link_set_cycle(1000 + i);
        cyc_cart_m2_clock();
        if (cyc_cart_irq())
            fired_at = i;
    }
    EXPECT_EQ(fired_at, 6);
    EXPECT_EQ(test_cpu_read(0x5209), 0x80);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(test_cpu_read(0x5209), 0x00);
}

// ---- the frame detector, fetch by fetch ----------------------------------

void fetch(uint16_t addr)
{
    uint8_t v;
    if (addr >= 0x2000)
        cyc_cart_nt_read(addr, true, &v);
    else
        cyc_cart_chr_read(addr);
    cyc_cart_tile_latch(false);
    cyc_cart_tile_latch(true);
}

// One scanline's fetches as the PPU makes them: 32 tiles of NT, AT, two
// pattern bytes, 8 sprites (two garbage NT reads, two pattern reads), two
// tiles of the next line, then the two dummy NT reads.
void scanline(unsigned row)
{
    const unsigned next_row = (row == 261 || row == 239) ? 0 : row + 1;
    uint16_t nt = uint16_t(0x2000 + (row / 8) * 32);
    for (unsigned t = 0; t < 32; ++t) {
        fetch(uint16_t(nt + ((t + 2) & 31)));
        fetch(uint16_t(0x23C0 + ((row / 32) * 8) + ((t + 2) & 31) / 4));
        fetch(uint16_t(row & 7));
        fetch(uint16_t(8 + (row & 7)));
    }
    for (unsigned s = 0; s < 8; ++s) {
        fetch(0x2000);
        fetch(0x2000);
        fetch(0x1000);
        fetch(0x1008);
    }
    uint16_t next = uint16_t(0x2000 + (next_row / 8) * 32);
    for (unsigned t = 0; t < 2; ++t) {
        fetch(uint16_t(next + t));
        fetch(0x23C0);
        fetch(0);
        fetch(8);
    }
    fetch(uint16_t(next + 2));
    fetch(uint16_t(next + 2));
}

void idle_cycles(int n)
{
    cyc_cart_tile_latch(false);
    for (int i = 0; i < n; ++i)
        cyc_cart_m2_clock();
}

TEST(Mmc5, FrameDetectorCountsScanlinesAndRaisesTheLineIrq)
{
    ASSERT_TRUE(test_load(mmc5()));
    test_write(0x2001, 0x08);
    test_write(0x5203, 20);
    test_write(0x5204, 0x80);
    CycMmc5Block& m = cyc_mmc5();
    scanline(261);  // the pre-render line ends with the triple that starts the frame
    fetch(0x2002);  // line 0's first tile: the third identical fetch
    EXPECT_EQ(m.nt_repeats, 3);
    fetch(0x23C0);
    EXPECT_EQ(m.in_frame, 1);
    EXPECT_EQ(m.scanline, 0);
    bool irq_seen_before = false;
    for (unsigned line = 0; line < 19; ++line) {
        scanline(line);
        fetch(0x2000 + ((line + 1) / 8) * 32 + 2);
        fetch(0x23C0);
        irq_seen_before |= cyc_cart_irq();
    }
    EXPECT_FALSE(irq_seen_before);
    EXPECT_EQ(m.scanline, 19);
    scanline(19);
    fetch(0x2000 + (20 / 8) * 32 + 2);
    fetch(0x23C0);
    EXPECT_EQ(m.scanline, 20);
    EXPECT_TRUE(cyc_cart_irq());
    EXPECT_EQ(test_cpu_read(0x5204), 0xC0);
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(test_cpu_read(0x5204), 0x40);

    // Three CPU cycles without a PPU read end the frame.
    idle_cycles(1);  // the cycle of the last fetch
    idle_cycles(2);
    EXPECT_EQ(m.in_frame, 1);
    idle_cycles(1);
    EXPECT_EQ(m.in_frame, 0);
    EXPECT_EQ(test_cpu_read(0x5204), 0x00);
}

TEST(Mmc5, SplitRowAndExramIndexStayInsideExramForEveryScroll)
{
    // The fixture's attribute fetches read the split's attribute byte too.
    for (unsigned scroll : {0u, 200u, 239u, 240u, 250u, 255u}) {
        SCOPED_TRACE(scroll);
        ASSERT_TRUE(test_load(mmc5()));
        test_write(0x5104, 0);
        test_write(0x5200, 0x80 | 31);  // split on the left 31 columns
        test_write(0x5201, uint8_t(scroll));
        test_write(0x2001, 0x08);
        CycMmc5Block& m = cyc_mmc5();
        scanline(261);
        // The split's own row: from the scroll value at the frame's start, one
        // line further each scanline, 239 wrapping to 0.
        unsigned y = scroll;
        auto next = [](unsigned v) { return v == 239 ? 0u : (v + 1) & 255; };
        for (unsigned line = 0; line < 240; ++line) {
            scanline(line);
            ASSERT_LT(m.split_nt, 1024);
            // The line's last fetches are for the next line's first tiles.
            EXPECT_EQ(m.split_nt >> 5, (next(y) >> 3) & 31) << "line " << line;
            y = next(y);
        }
    }
}

// ---- in the running machine ----------------------------------------------

// An MMC5 program that sets a palette, fills the screen with tile 0, splits the left eight columns from
// CHR bank 1 and the line IRQ at scanline 20, turns the background on and
// spins. The IRQ handler stores two $5204 reads and the PPU line it ran on.
std::vector<uint8_t> split_program()
{
    std::vector<uint8_t> img = test_build_image(mmc5(65536, 0, 8));
    const size_t base = 16 + 512 * 1024 - 0x2000;  // the fixed last 8 KB at $E000
    for (size_t i = 0; i < 0x2000; ++i)
        img[base + i] = 0xEA;
    uint16_t pc = 0xE000;
    auto emit = [&](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            img[base + (pc++ - 0xE000)] = b;
    };
    auto store = [&](uint16_t addr, uint8_t v) { emit({0xA9, v, 0x8D, uint8_t(addr), uint8_t(addr >> 8)}); };
    emit({0x78, 0xD8, 0xA2, 0xFF, 0x9A});
    store(0x4017, 0x40);
    for (int i = 0; i < 2; ++i)
        emit({0x2C, 0x02, 0x20, 0x10, 0xFB});  // BIT $2002 / BPL -5
    store(0x2006, 0x3F);
    store(0x2006, 0x00);
    store(0x2007, 0x0F);
    store(0x2007, 0x00);
    store(0x2007, 0x00);
    store(0x2007, 0x30);
    store(0x5104, 0x00);
    store(0x5105, 0xFF);  // fill mode everywhere outside the split: tile 0, palette 0
    store(0x5106, 0x00);
    store(0x5107, 0x00);
    store(0x5200, 0x88);
    store(0x5202, 0x01);
    store(0x5201, 0x00);
    store(0x5203, 20);
    store(0x5204, 0x80);
    store(0x2000, 0x00);
    store(0x2005, 0x00);
    store(0x2005, 0x00);
    store(0x2001, 0x0A);
    emit({0x58});
    uint16_t loop = pc;
    emit({0x4C, uint8_t(loop), uint8_t(loop >> 8)});
    uint16_t irq = pc;
    // LDA $5204 STA $20 LDA $5204 STA $21 INC $22 RTI
    emit({0xAD, 0x04, 0x52, 0x85, 0x20, 0xAD, 0x04, 0x52, 0x85, 0x21, 0xE6, 0x22, 0x40});
    uint16_t nmi = pc;
    emit({0x40});
    auto vec = [&](uint16_t at, uint16_t to) {
        img[base + (at - 0xE000)] = uint8_t(to);
        img[base + (at - 0xE000) + 1] = uint8_t(to >> 8);
    };
    vec(0xFFFA, nmi);
    vec(0xFFFC, 0xE000);
    vec(0xFFFE, irq);
    return img;
}

int irq_line_seen = -1;
void note_irq_line(const CycBusCycle* c)
{
    if (!c->write && c->addr == 0xFFFE && irq_line_seen < 0)
        irq_line_seen = cyc_ppu_scanline();
}

TEST(Mmc5Machine, LineIrqAndSplitOnTheReferenceEngine)
{
    ASSERT_TRUE(machine_test::boot(split_program()));
    irq_line_seen = -1;
    cyc_bus_probe = note_irq_line;
    for (int f = 0; f < 5; ++f)
        cyc_run_frame();
    cyc_bus_probe = nullptr;
    const uint8_t* ram = cyc_machine_ram();
    ASSERT_GE(ram[0x22], 1) << "no line IRQ";
    EXPECT_EQ(ram[0x20], 0xC0);
    EXPECT_EQ(ram[0x21], 0x40);
    EXPECT_EQ(irq_line_seen, 20);

    // The split's tile 0 comes from CHR bank 1 (1 KB page 4, whose bytes are 4:
    // pixel 5 of every tile row set); the rest of the screen shows page 0.
    const uint16_t* px = cyc_frame_indices();
    for (unsigned y : {8u, 100u, 200u}) {
        for (unsigned x = 0; x < 96; ++x) {
            bool split = x < 64;
            uint16_t want = (split && x % 8 == 5) ? 0x30 : 0x0F;
            if ((px[y * 256 + x] & 0x3F) != want) {
                std::string row;
                for (unsigned i = 0; i < 96; ++i)
                    row += std::to_string(px[y * 256 + i]) + " ";
                FAIL() << "x=" << x << " y=" << y << ": " << row;
            }
        }
    }
}

}  // namespace
