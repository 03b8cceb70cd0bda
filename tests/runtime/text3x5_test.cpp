#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::string render(const std::vector<uint32_t> &px, int w, int x0, int y0, int cw, int ch)
{
    std::string s;
    for (int y = y0; y < y0 + ch; ++y) {
        for (int x = x0; x < x0 + cw; ++x)
            s += px[size_t(y * w + x)] ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Text3x5, DrawsGlyphsAndAdvancesFourCellsPerCharacter)
{
    const int w = 40, h = 10;
    std::vector<uint32_t> px(w * h, 0);
    int end = cyc_text3x5_draw(px.data(), w, h, 1, 2, 1, 0x00FF00, "ab c");
    EXPECT_EQ(end, 1 + 16);
    EXPECT_EQ(render(px, w, 1, 2, 15, 5),
              ".#..##.......##\n"
              "#.#.#.#.....#..\n"
              "###.##......#..\n"
              "#.#.#.#.....#..\n"
              "#.#.##.......##\n");
    EXPECT_EQ(px[size_t(2 * w + 2)], 0xFF00FF00u);  // top byte forced opaque
}

TEST(Text3x5, ScaleAndClipping)
{
    const int w = 6, h = 6;
    std::vector<uint32_t> px(w * h, 0);
    // "8" at scale 2 from x 2: 6 columns wide, clipped at the right edge and the bottom.
    int end = cyc_text3x5_draw(px.data(), w, h, 2, 0, 2, 0xFFFFFF, "8");
    EXPECT_EQ(end, 2 + 8);
    EXPECT_EQ(render(px, w, 0, 0, 6, 6),
              "..####\n..####\n..##..\n..##..\n..####\n..####\n");
    // Unknown characters draw nothing but still advance.
    EXPECT_EQ(cyc_text3x5_draw(px.data(), w, h, 0, 0, 1, 1, "@~"), 8);
}

TEST(Text3x5, LabelDarkensABoxAndDrawsRules)
{
    const int w = 64, h = 40;
    std::vector<uint32_t> px(w * h, 0xFF808080u);
    cyc_text3x5_label(px.data(), w, h, "DISK", "SIDE A\nEJECT");
    // Three lines, longest 6 characters: box 31 wide, left edge 16.
    int left = (w - 31) / 2;
    EXPECT_EQ(px[size_t(6 * w + left)], 0xFFFFD25Au);          // top rule
    EXPECT_EQ(px[size_t((8 * 3 + 10) * w + left)], 0xFFFFD25Au);  // bottom rule
    uint32_t c = 0x80;
    uint32_t dark = 0xFF000000u | ((27 * c + 5472) / 255) << 16 | ((27 * c + 5472) / 255) << 8 |
                    (27 * c + 7296) / 255;
    EXPECT_EQ(px[size_t(7 * w + left)], dark);
    EXPECT_EQ(px[size_t(7 * w + left - 1)], 0xFF808080u);  // outside the box
    // The title's first glyph ("D", top row 6 = ##.) in the title colour.
    EXPECT_EQ(px[size_t(10 * w + left + 4)], 0xFFFFD25Au);
    EXPECT_EQ(px[size_t(18 * w + left + 5)] & 0xFFFFFF, 0xE6E6E6u);  // "S" of the hint
    std::vector<uint32_t> untouched(w * h, 5);
    cyc_text3x5_label(untouched.data(), w, h, "", nullptr);
    EXPECT_EQ(untouched, std::vector<uint32_t>(w * h, 5));
}
