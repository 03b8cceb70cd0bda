// The reference engine's parts in small fixtures: the palette corruption
// table, the OAM corruption copy, sprite evaluation on chosen OAM, the data
// port's timing, the choice of engine by board with its notice, and the
// hand-over to the native engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/states.h"
#include "ppu_fixture.h"
#include "units/ppu_internal.h"

namespace {

using ppu_test::make_image;

// A machine on the reference engine with the PPU stepped by hand.
class RefPpu : public ::testing::Test {
public:
    void power_on(unsigned seed = 0, unsigned mapper = 0, int engine = 0)
    {
        image = make_image(mapper, 2);
        cyc_ppu_select_engine(engine);
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(seed);
        cyc_exec_power_on();
        cyc_ppu_select_engine(-1);
    }

    void SetUp() override { power_on(); }
    void TearDown() override { cyc_ppu_select_engine(-1); }

    static CycPpuRegisters& regs() { return cyc_ppu.regs; }

    static void dot()
    {
        cyc_ppu_half_dot1();
        cyc_ppu_half_dot2();
    }

    // Runs whole dots until the position is (line, dot) after a first half.
    static void run_to(unsigned line, unsigned at)
    {
        for (unsigned guard = 0; guard < 2 * 89342; guard++) {
            if (regs().scanline == line && regs().dot == at)
                return;
            dot();
        }
        FAIL() << "never reached line " << line << " dot " << at;
    }

    // Rendering on (both layers, left columns too) as if $2001 had landed long ago.
    static void rendering_on()
    {
        CycPpuRegisters& r = regs();
        r.show_bg = r.show_spr = r.eval_bg = r.eval_spr = r.instant_bg = r.instant_spr = 1;
        r.show_bg8 = r.show_spr8 = 1;
        r.render_count = 5;
        cyc_ppu_rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    }

    std::vector<uint8_t> image;
};

struct PaletteCase {
    const char* name;
    unsigned colour;
    uint16_t v;
    uint8_t before[16];
    // Entries that change, as (index, value) pairs; 0xFF ends the list.
    uint8_t changes[8][2];
};

// Worked by hand from the console's palette-corruption table.
const PaletteCase k_palette_cases[] = {
    {"colour 0: the majority of entries 0, v & 12 and v & 15",
     0, 0x3F05, {0x03, 0, 0, 0, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{5, 0x07}, {0xFF, 0}}},
    {"colour 1 at entry 0",
     1, 0x3F00, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F},
     {{0, 0x11}, {4, 0x15}, {8, 0x19}, {12, 0x1D}, {0xFF, 0}}},
    {"colour 2 at entry 1",
     2, 0x3F01, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F},
     {{1, 0x1F}, {3, 0x12}, {5, 0x15}, {9, 0x19}, {13, 0x1E}, {15, 0x1E}, {0xFF, 0}}},
    {"colour 3 at entry 12",
     3, 0x3F0C, {0x3F, 0, 0, 0, 0x11, 0, 0, 0x05, 0x3F, 0, 0, 0, 0x22, 0, 0, 0x3F},
     {{0, 0x37}, {4, 0x05}, {8, 0x2F}, {12, 0x3F}, {0xFF, 0}}},
    {"colour 1 at entry 5: nothing", 1, 0x3F05,
     {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}, {{0xFF, 0}}},
};

}  // namespace

TEST_F(RefPpu, PaletteCorruptionFollowsItsTableAtAlignmentTwoOnly)
{
    for (unsigned seed : {2u, 0u, 1u, 3u}) {
        power_on(seed);
        for (const PaletteCase& c : k_palette_cases) {
            CycPpuRegisters& r = regs();
            std::memcpy(r.palette_ram, c.before, 16);
            for (unsigned i = 16; i < 32; i++)
                r.palette_ram[i] = (uint8_t)(0x20 + i);
            r.v = c.v;
            cyc_ppu_palette_corrupt(c.colour);
            uint8_t want[32];
            std::memcpy(want, c.before, 16);
            for (unsigned i = 16; i < 32; i++)
                want[i] = (uint8_t)(0x20 + i);
            if (seed == 2)
                for (const auto& change : c.changes) {
                    if (change[0] == 0xFF)
                        break;
                    want[change[0]] = change[1];
                }
            for (unsigned i = 0; i < 32; i++)
                EXPECT_EQ(r.palette_ram[i], want[i]) << c.name << ", entry " << i << ", alignment " << seed;
        }
    }
}

TEST_F(RefPpu, DisablingRenderingOnASensitiveDotCorruptsThePaletteThroughThePixel)
{
    power_on(2);
    run_to(10, 1);
    rendering_on();
    CycPpuRegisters& r = regs();
    run_to(10, 96);
    r.v = 0x3F05;
    // At dot 96 ((dot & 6) = 0) with v at $3C00 or above: armed at once.
    cyc_ppu_write_register(0x2001, 0x00);
    EXPECT_EQ(r.palc_disabled, 1);
    EXPECT_EQ(r.oamc_disabled_now, 1);
    r.palette_ram[0] = 0x03;
    r.palette_ram[4] = 0x05;
    r.palette_ram[5] = 0x06;
    // The next pixel with rendering still on takes colour 0 (CHR-RAM is blank).
    r.bg_shift = r.attr_shift = 0;
    dot();
    EXPECT_EQ(r.palc_disabled, 0);
    EXPECT_EQ(r.palette_ram[5], 0x07);
}

TEST_F(RefPpu, OamCorruptionCopiesRowZeroOverTheRecordedRowWhenRenderingResumes)
{
    CycPpuRegisters& r = regs();
    for (unsigned i = 0; i < 256; i++)
        r.oam[i] = (uint8_t)i;
    for (unsigned i = 0; i < 32; i++)
        r.oam2[i] = (uint8_t)(0x80 + i);
    struct Case {
        uint8_t index, reenabled;
        unsigned row;  // the row overwritten, 99 none
    } cases[] = {{3, 0, 3}, {31, 0, 31}, {32, 0, 0}, {5, 1, 99}};
    for (const Case& c : cases) {
        uint8_t oam[256], oam2[32];
        std::memcpy(oam, r.oam, 256);
        std::memcpy(oam2, r.oam2, 32);
        r.oamc_pending = 1;
        r.oamc_index = c.index;
        r.oamc_reenabled = c.reenabled;
        r.instant_bg = 1;
        r.scanline = 20;
        r.dot = 330;  // past the sprite fetches: the dot itself changes nothing else in OAM
        cyc_ppu_sprite_eval_dot();
        if (c.row != 99) {
            std::memcpy(&oam[8 * c.row], oam, 8);
            oam2[c.row] = oam2[0];
        }
        EXPECT_EQ(std::memcmp(oam, r.oam, 256), 0) << "index " << unsigned(c.index);
        EXPECT_EQ(std::memcmp(oam2, r.oam2, 32), 0) << "index " << unsigned(c.index);
        EXPECT_EQ(r.oamc_pending, 0);
        EXPECT_EQ(r.oamc_reenabled, 0);
    }
    // Nothing happens while rendering stays off.
    r.instant_bg = r.instant_spr = 0;
    r.oamc_pending = 1;
    r.oamc_index = 4;
    const uint8_t row4 = r.oam[32];
    cyc_ppu_sprite_eval_dot();
    EXPECT_EQ(r.oamc_pending, 1);
    EXPECT_EQ(r.oam[32], row4);
}

TEST_F(RefPpu, AMidLineDisableAndALaterEnableCopyOamRowZero)
{
    CycPpuRegisters& r = regs();
    // Sprites 0-2 on line 40, so the secondary OAM address stands at 12 after
    // their evaluation; sprite 0 is row 0 of OAM.
    std::memset(r.oam, 0xF0, 256);
    for (unsigned s = 0; s < 3; s++) {
        r.oam[4 * s] = 38;
        r.oam[4 * s + 1] = (uint8_t)(s + 1);
        r.oam[4 * s + 3] = (uint8_t)(16 * s);
    }
    run_to(39, 1);
    rendering_on();
    run_to(40, 200);
    cyc_ppu_write_register(0x2001, 0x00);  // off mid-line, after the three were copied
    run_to(42, 10);
    EXPECT_EQ(r.oamc_pending, 1);
    // The secondary address after three sprites of four bytes.
    const unsigned row = r.oamc_index;
    ASSERT_EQ(row, 12u);
    uint8_t want[8];
    std::memcpy(want, r.oam, 8);
    cyc_ppu_write_register(0x2001, 0x1E);
    run_to(43, 10);
    EXPECT_EQ(r.oamc_pending, 0);
    EXPECT_EQ(std::memcmp(&r.oam[8 * row], want, 8), 0) << "row " << row;
}

// Nine sprites on a line raise the overflow flag; eight do not; on the
// pre-render line the secondary OAM keeps what it had.
TEST_F(RefPpu, SpriteEvaluationFindsTheNinthSpriteAndCopiesNothingBeforeTheFrame)
{
    for (unsigned count : {8u, 9u}) {
        power_on();
        CycPpuRegisters& r = regs();
        std::memset(r.oam, 0xF0, 256);
        for (unsigned s = 0; s < count; s++) {
            r.oam[4 * s] = 100;
            r.oam[4 * s + 3] = (uint8_t)(8 * s);
        }
        run_to(99, 0);
        rendering_on();
        run_to(101, 0);
        EXPECT_EQ(r.overflow, count == 9 ? 1 : 0) << count << " sprites";
        // The first eight sprites are in the secondary OAM for line 101.
        for (unsigned s = 0; s < 8; s++)
            EXPECT_EQ(r.oam2[4 * s], 100) << "sprite " << s;
    }
    CycPpuRegisters& r = regs();
    run_to(ppu_prerender_line(), 0);
    uint8_t oam2[32];
    std::memcpy(oam2, r.oam2, 32);
    run_to(ppu_prerender_line(), 300);
    EXPECT_EQ(std::memcmp(oam2, r.oam2, 32), 0);
}

// A $2007 read returns the old buffer at once; the buffer holds the new byte
// and v has stepped from the fourth dot on (counting the request's dot as 0).
TEST_F(RefPpu, TheDataPortLoadsTheBufferAndStepsVThreeDotsLater)
{
    CycPpuRegisters& r = regs();
    run_to(245, 10);
    for (unsigned i = 0; i < 40; i++)
        dot();  // the port settles from power-on
    ASSERT_TRUE(cyc_ppu_rt.port_idle);
    r.ciram[0x123] = 0x5A;
    r.v = r.vbus = 0x2123;
    r.read_buffer = 0x11;
    EXPECT_EQ(cyc_ppu_read_register(0x2007), 0x11);
    unsigned dots = 0;
    while (r.read_buffer != 0x5A && dots < 10) {
        dot();
        dots++;
    }
    EXPECT_EQ(r.read_buffer, 0x5A);
    EXPECT_LE(dots, 4u);
    EXPECT_EQ(r.v, 0x2124);
    for (unsigned i = 0; i < 4; i++)
        dot();
    EXPECT_TRUE(cyc_ppu_rt.port_idle);

    // Two writes three dots apart both complete.
    r.v = r.vbus = 0x2200;
    cyc_ppu_write_register(0x2007, 0xA1);
    for (unsigned i = 0; i < 3; i++)
        dot();
    cyc_ppu_write_register(0x2007, 0xA2);
    for (unsigned i = 0; i < 8; i++)
        dot();
    EXPECT_EQ(r.ciram[0x200], 0xA1);
    EXPECT_EQ(r.ciram[0x201], 0xA2);
    EXPECT_EQ(r.v, 0x2202);
}

TEST_F(RefPpu, TheBoardsThatWatchEveryFetchGetTheReferenceEngineWithANotice)
{
    EXPECT_STREQ(cyc_ppu_reference_reason(5), "mmc5_ppu_reads");
    EXPECT_STREQ(cyc_ppu_reference_reason(96), "nametable_fetch_latch");
    EXPECT_STREQ(cyc_ppu_reference_reason(153), "ppu_address_prg_lines");
    EXPECT_STREQ(cyc_ppu_reference_reason(157), "ppu_address_prg_lines");
    EXPECT_EQ(cyc_ppu_reference_reason(0), nullptr);
    EXPECT_EQ(cyc_ppu_reference_reason(2), nullptr);

    // Mapper 96 is built here; it draws with the reference engine.
    testing::internal::CaptureStderr();
    power_on(0, 96, -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[ppu native] mapper 96: reference picture for this cartridge (nametable_fetch_latch); counted on "
                   "HR_ppu_native\n");
    EXPECT_EQ(cyc_ppu_native_mode, 0);
    char line[4096] = "";
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    cyc_hr_out = out;
    cyc_ppu_print_counters();
    cyc_hr_out = nullptr;
    std::rewind(out);
    std::string text;
    while (std::fgets(line, sizeof line, out))
        text += line;
    std::fclose(out);
    EXPECT_NE(text.find("HR_ppu_native on=0 fallback=nametable_fetch_latch fallback_powerons="), std::string::npos)
        << text;

    testing::internal::CaptureStderr();
    power_on(0, 0, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cyc_ppu_native_mode, 1);
}

// A reference-engine state that allows the native engine hands over at line
// 241 dot 1 and goes on as a native run from the same power-on would.
TEST(RefPpuHandOver, AtVblankTheNativeEngineTakesOverAndKeepsTheSameFrames)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
    std::vector<uint64_t> native;
    cyc_ppu_select_engine(1);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    for (int f = 0; f < 60; f++) {
        cyc_run_frame();
        native.push_back(cyc_machine_hash_memory());
    }

    cyc_ppu_select_engine(0);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
    ASSERT_EQ(cyc_ppu_native_mode, 0);
    cyc_ppu.regs.nat.native_allowed = 1;
    const uint64_t switches = cyc_ppu_rt.count.hdpack_switches;
    cyc_run_frame();
    EXPECT_EQ(cyc_ppu_native_mode, 1);
    EXPECT_EQ(cyc_ppu.regs.nat.native_active, 1);
    EXPECT_EQ(cyc_ppu_rt.count.hdpack_switches, switches + 1);
    EXPECT_EQ(cyc_ppu_scanline(), 241);
    // The first frame's picture was the reference engine's; from the second
    // on everything matches.
    for (int f = 1; f < 60; f++) {
        cyc_run_frame();
        ASSERT_EQ(cyc_machine_hash_memory(), native[f]) << "frame " << f;
    }
}

// The demo cartridge (UxROM, the game's board) on both engines, NTSC, PAL and
// with extra scanlines switched on mid-run:
// the CPU sees the same machine every frame, and the pictures and memories
// agree once the start-up has written the palette. During it the demo writes
// palette RAM through $2007 with rendering off, so the picture shows the
// entries v passes over, and v steps a few dots later on the reference
// engine's data port.
TEST(RefPpuDemo, BothEnginesDrawTheDemoAlike)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
    struct Mark {
        uint64_t memory, cycles;
        std::vector<uint8_t> ram;
    };
    struct Variant {
        int region;
        unsigned seed, extra;
    };
    for (const Variant& variant : {Variant{0, 1, 0}, Variant{1, 3, 0}, Variant{0, 0, 20}}) {
        const int region = variant.region;
        ASSERT_TRUE(cyc_set_region(region));
        std::vector<Mark> marks[2];
        for (int engine = 0; engine < 2; engine++) {
            cyc_ppu_select_engine(engine);
            ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
            cyc_machine_power_on(variant.seed);
            cyc_exec_power_on();
            cyc_ppu_select_engine(-1);
            for (int f = 0; f < 100; f++) {
                if (f == 10 && variant.extra) {
                    ASSERT_TRUE(cyc_set_extra_scanlines(variant.extra));
                }
                cyc_run_frame();
                marks[engine].push_back(
                    {cyc_machine_hash_memory(), cyc_cpu_cycles(), {cyc_machine_ram(), cyc_machine_ram() + 2048}});
            }
        }
        for (int f = 0; f < 100; f++) {
            ASSERT_EQ(marks[0][f].cycles, marks[1][f].cycles) << "frame " << f << ", region " << region;
            if (f == 99 && variant.extra) {
                EXPECT_GT(marks[0][f].cycles - marks[0][f - 1].cycles, 29781u + 20 * 113u);
            }
            ASSERT_EQ(marks[0][f].ram, marks[1][f].ram) << "frame " << f << ", region " << region;
            if (f >= 3) {
                ASSERT_EQ(marks[0][f].memory, marks[1][f].memory) << "frame " << f << ", region " << region;
            }
        }
    }
    cyc_set_region(0);
}

// The span budget the reference engine grants and the reason it gives when
// it grants none, by dot state and dot.
TEST_F(RefPpu, SpanBudgetAndStopReasonFollowTheDotState)
{
    struct Case {
        uint8_t state;
        uint16_t dot;
        unsigned budget, reason;
    } cases[] = {
        {CYC_PPU_DOT_QUIET, 10, 109, 6},  {CYC_PPU_DOT_QUIET, 333, 1, 6}, {CYC_PPU_DOT_QUIET, 334, 0, 3},
        {CYC_PPU_DOT_RENDER, 9, 80, 6},   {CYC_PPU_DOT_RENDER, 246, 1, 6}, {CYC_PPU_DOT_RENDER, 247, 0, 5},
        {CYC_PPU_DOT_RENDER, 249, 0, 5},
        {CYC_PPU_DOT_BLANK, 100, 0, 0},   {CYC_PPU_DOT_GENERAL, 100, 0, 1}, {CYC_PPU_DOT_CLASSIFY, 100, 0, 2},
    };
    for (const Case& c : cases) {
        cyc_ppu_rt.dot_state = c.state;
        regs().dot = c.dot;
        EXPECT_EQ(cyc_ppu_span_budget(), c.budget) << "state " << unsigned(c.state) << " dot " << c.dot;
        EXPECT_EQ(cyc_ppu_span_stop_reason(), c.reason) << "state " << unsigned(c.state) << " dot " << c.dot;
    }
}

// A save state taken on the reference engine loads back onto it and the run
// goes on frame for frame as it did.
TEST(RefPpuStates, AReferenceStateLoadsAndRunsOnAsBefore)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
    cyc_ppu_select_engine(0);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(3);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
    for (int f = 0; f < 20; f++)
        cyc_run_frame();
    // Mid-frame, with the picture half drawn.
    for (int i = 0; i < 5000; i++)
        cyc_cpu_interpret();
    uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(cyc_state_save_buffer(&data, &size, err, sizeof err)) << err;
    std::vector<uint8_t> state(data, data + size);
    std::free(data);
    std::vector<uint64_t> first;
    for (int f = 0; f < 10; f++) {
        cyc_run_frame();
        first.push_back(cyc_machine_hash_state() ^ cyc_machine_hash_memory());
    }
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), err, sizeof err)) << err;
    EXPECT_EQ(cyc_ppu_native_mode, 0);
    for (int f = 0; f < 10; f++) {
        cyc_run_frame();
        ASSERT_EQ(cyc_machine_hash_state() ^ cyc_machine_hash_memory(), first[f]) << "frame " << f;
    }
}

// The delayed register effects: a $2006 pair lands four dots after the
// second write, and a landing on the dot of the Y increment leaves v the AND
// of the new and the old address; $2005 shows the bus byte at once and the
// value a step later.
TEST_F(RefPpu, DelayedScrollAndAddressWritesLandThroughThePipeline)
{
    CycPpuRegisters& r = regs();
    run_to(10, 1);
    rendering_on();
    run_to(10, 252);
    r.v = 0x1234;
    cyc_ppu_write_register(0x2006, 0x0B);
    cyc_ppu_write_register(0x2006, 0xCD);
    EXPECT_EQ(r.v, 0x1234) << "not yet";
    EXPECT_EQ(r.w2006_value, 0x0BCD);
    EXPECT_EQ(r.w2006_old_v, 0x1234);
    for (unsigned i = 0; i < 3; i++)
        dot();
    EXPECT_EQ(r.v, 0x1234);
    dot();  // dot 256: v takes t, then the tile fetched there steps coarse X
    EXPECT_EQ(r.v, 0x0BCE);
    EXPECT_EQ(r.copy_v, 1);
    dot();  // the Y increment's dot with the load still driving v
    EXPECT_EQ(r.v, 0x0BCD & 0x1234);

    // $2005 on the reference engine: the CPU data bus byte first.
    power_on();
    CycPpuRegisters& q = regs();
    run_to(245, 20);
    cyc_hw.data_bus = 0x21;
    cyc_ppu_write_register(0x2005, 0x7E);
    EXPECT_EQ(q.fine_x, 0x21 & 7);
    EXPECT_EQ(q.t & 0x1F, 0x21 >> 3);
    EXPECT_EQ(q.addr_latch, 0) << "w toggles when the value lands";
    dot();
    EXPECT_EQ(q.fine_x, 0x7E & 7);
    EXPECT_EQ(q.t & 0x1F, 0x7E >> 3);
    EXPECT_EQ(q.addr_latch, 1);
}
