// The RGB palette computed from the composite signal model: flat signals give
// known greys, emphasis attenuates every covered sample once.
#include <gtest/gtest.h>

#include <cmath>

#include "units/ppu.h"

namespace {

class Palette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cyc_ppu_build_palette(); }
    static uint32_t at(unsigned i) { return cyc_ppu.rgb_palette[i]; }
};

// A grey entry for a flat signal at `level` volts.
uint32_t flat_grey(double level)
{
    double y = (level - 0.518) / 1.444;
    unsigned c = y <= 0 ? 0 : y >= 1 ? 255 : (unsigned)(y * 255 + 0.5);
    return 0xFF000000u | c << 16 | c << 8 | c;
}

}  // namespace

TEST_F(Palette, FlatSignalsAreGreysOfTheirLevel)
{
    struct Case {
        unsigned index;
        double level;
    };
    const Case cases[] = {
        {0x0F, 0.35},  {0x0D, 0.35},  {0x1D, 0.518}, {0x2D, 0.962}, {0x3D, 1.55},
        {0x00, 1.094}, {0x10, 1.506}, {0x20, 1.962}, {0x30, 1.962},
        {0x0E, 0.518}, {0x1E, 0.518}, {0x3E, 0.518}, {0x3F, 0.518},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.index), flat_grey(c.level)) << std::hex << c.index;
    EXPECT_EQ(at(0x0F), 0xFF000000u) << "below black";
    EXPECT_EQ(at(0x20), 0xFFFFFFFFu) << "white";
}

TEST_F(Palette, AllThreeEmphasisBitsDarkenFlatColoursOnce)
{
    for (unsigned c : {0x00u, 0x10u, 0x20u, 0x0Du, 0x2Du, 0x3Du, 0x0Eu}) {
        unsigned hue = c & 15;
        unsigned level = hue >= 14 ? 1 : (c >> 4) & 3;
        const double lo[4] = {0.35, 0.518, 0.962, 1.55};
        const double hi[4] = {1.094, 1.506, 1.962, 1.962};
        double flat = hue == 0 ? hi[level] : lo[level];
        EXPECT_EQ(at(0x1C0 | c), flat_grey(flat * 0.746)) << std::hex << c;
    }
}

TEST_F(Palette, HuesAndEmphasisChangeTheMix)
{
    for (unsigned i = 0; i < 512; i++)
        EXPECT_EQ(at(i) >> 24, 0xFFu) << i;
    auto red = [](uint32_t p) { return (p >> 16) & 255; };
    auto green = [](uint32_t p) { return (p >> 8) & 255; };
    auto blue = [](uint32_t p) { return p & 255; };
    // $16 is a red, $1A a green, $12 a blue.
    EXPECT_GT(red(at(0x16)), green(at(0x16)));
    EXPECT_GT(red(at(0x16)), blue(at(0x16)));
    EXPECT_GT(green(at(0x1A)), red(at(0x1A)));
    EXPECT_GT(blue(at(0x12)), red(at(0x12)));
    // Red emphasis on white dims green and blue more than red.
    uint32_t e = at(0x40 | 0x20);
    EXPECT_GT(red(e), green(e));
    EXPECT_GT(red(e), blue(e));
    EXPECT_LT(green(e), 255u);
}
