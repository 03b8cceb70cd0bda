// What the interval engine reports of its output for the headless summary: the
// spans composed through the sprite row buffer with their dots, and the tile
// batches of the raster path. Only the reference engine runs the interval engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "units/ppu_internal.h"

namespace {

struct CountCase {
    const char* rom;  // below testroms/, or null for the demo cartridge
    bool raster;      // the board lets the raster path draw whole tiles
};

const CountCase k_cases[] = {
    {nullptr, false},                                       // UxROM: the sprite-span path
    {"sprite_hit_tests_2005.10.05/01.basics.nes", true},    // NROM: the raster path
};

std::vector<uint8_t> image_of(const CountCase& c)
{
    const std::string path = c.rom ? std::string(VORTHUNE_SHARED_DIR "/testroms/") + c.rom
                                   : std::string(VORTHUNE_BINARY_DIR "/cartridges/demo.nes");
    std::vector<uint8_t> image;
    char err[256] = "";
    EXPECT_TRUE(plat_read_file(path.c_str(), image, err, sizeof err)) << err;
    return image;
}

struct Counts {
    uint64_t runs, dots, tiles;
};

Counts counts()
{
    Counts c;
    cyc_ppu_interval_output_counts(&c.runs, &c.dots, &c.tiles);
    return c;
}

// Interprets until the engine grants a span of at least 8 cycles on a drawn line.
unsigned run_to_a_long_span()
{
    for (int frame = 0; frame < 60; frame++) {
        cyc_run.frame_done = cyc_run.stop = 0;
        while (!cyc_run.stop) {
            const unsigned budget = cyc_hw.tick == 1 ? cyc_ppu_span_budget() : 0;
            if (budget >= 8 && cyc_ppu_rt.dot_state != CYC_PPU_DOT_QUIET && frame > 2)
                return budget;
            cyc_cpu_interpret();
        }
    }
    return 0;
}

class IntervalCounts : public ::testing::TestWithParam<CountCase> {};

} // namespace

TEST_P(IntervalCounts, ASpanOnADrawnLineCountsOneRunItsDotsAndItsTiles)
{
    const CountCase& c = GetParam();
    const std::vector<uint8_t> image = image_of(c);
    ASSERT_FALSE(image.empty());
    cyc_ppu_select_engine(0);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
    ASSERT_EQ(cyc_ppu_native_mode, 0);

    const unsigned n = run_to_a_long_span();
    ASSERT_GE(n, 8u) << "no span was granted on a drawn line";
    const Counts before = counts();
    cyc_ppu_run_span(n, cyc_hw.align);
    const Counts after = counts();
    EXPECT_EQ(after.runs - before.runs, 1u);
    EXPECT_EQ(after.dots - before.dots, 3u * n);
    if (c.raster) {
        // Whole 8-dot tiles inside the span.
        EXPECT_GT(after.tiles - before.tiles, 0u) << n << " cycles";
        EXPECT_LE(after.tiles - before.tiles, (3u * n) / 8) << n << " cycles";
    } else {
        EXPECT_EQ(after.tiles, before.tiles);
    }

    // The native engine only pays the cycles to its clock: nothing is composed.
    cyc_ppu_select_engine(1);
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
    ASSERT_EQ(cyc_ppu_native_mode, 1);
    const Counts native_before = counts();
    cyc_ppu_run_span(8, cyc_hw.align);
    const Counts native_after = counts();
    EXPECT_EQ(native_after.dots, native_before.dots);
    EXPECT_EQ(native_after.tiles, native_before.tiles);
}

INSTANTIATE_TEST_SUITE_P(Boards, IntervalCounts, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                             return std::string(info.param.raster ? "raster" : "sprite_span");
                         });
