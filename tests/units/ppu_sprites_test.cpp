// Sprite-0 hit and sprite overflow of the native engine: where they happen,
// when $2002 shows them, and the cases in which they must not happen.
#include "ppu_fixture.h"

using ppu_test::Ppu;

namespace {

constexpr uint64_t k_frame = 89342;

class Sprites : public Ppu {
public:
    uint64_t cycle = 100;

    void put(uint16_t addr, uint8_t value) { write(cycle++, addr, value); }
    void address(uint16_t a)
    {
        read(cycle++, 0x2002);
        put(0x2006, (uint8_t)(a >> 8));
        put(0x2006, (uint8_t)a);
        cycle += 2;
    }

    // Tiles: 0 empty, 1 solid, 2 columns 0-5 only, 3 a single pixel at column 7.
    // The background is solid on tile rows 6 and 7 (lines 48-63), empty elsewhere.
    void load_tiles_and_background()
    {
        const uint8_t rows[4] = {0x00, 0xFF, 0xFC, 0x01};
        address(0x0000);
        for (unsigned t = 0; t < 4; t++) {
            for (int i = 0; i < 8; i++)
                put(0x2007, t == 3 && i ? 0 : rows[t]);
            for (int i = 0; i < 8; i++)
                put(0x2007, 0);
        }
        address(0x2000);
        for (unsigned i = 0; i < 960; i++)
            put(0x2007, (i / 32 == 6 || i / 32 == 7) ? 1 : 0);
        address(0x3F00);
        for (unsigned i = 0; i < 32; i++)
            put(0x2007, (uint8_t)(i & 0x3F));
    }

    void load_oam(const uint8_t* sprites, unsigned count)
    {
        put(0x2003, 0);
        for (unsigned i = 0; i < 256; i++)
            put(0x2004, i < count * 4 ? sprites[i] : 0xF0);
    }

    // Rendering on from the first vblank with the given mask.
    void show(uint8_t mask)
    {
        cycle = std::max(cycle, cycle_at_or_after(82182 + 200));
        read(cycle++, 0x2002);
        put(0x2005, 0);
        put(0x2005, 0);
        put(0x2000, 0);
        put(0x2001, mask);
    }
};

}  // namespace

TEST_F(Sprites, SpriteZeroHitsWhereBothLayersAreOpaque)
{
    struct Case {
        const char* what;
        uint8_t x, tile, attr, mask;
        int hit_x;  // -1: no hit in the frame
    };
    const Case cases[] = {
        {"solid over solid", 40, 1, 0x00, 0x1E, 40},
        {"behind the background still hits", 40, 1, 0x20, 0x1E, 40},
        {"left clip of both layers", 2, 1, 0x00, 0x18, 8},
        {"left clip of sprites only", 2, 1, 0x00, 0x1A, 8},
        {"left clip of the background only", 2, 1, 0x00, 0x1C, 8},
        {"no clip", 2, 1, 0x00, 0x1E, 2},
        {"pixels only under the clip", 2, 2, 0x00, 0x18, -1},
        {"flipped pixels leave the clip", 2, 2, 0x40, 0x18, 8},
        {"x = 255 never hits", 255, 1, 0x00, 0x1E, -1},
        {"pixel at 254 hits", 247, 3, 0x00, 0x1E, 254},
        {"pixel at 255 does not", 248, 3, 0x00, 0x1E, -1},
        {"sprites off", 40, 1, 0x00, 0x0E, -1},
        {"background off", 40, 1, 0x00, 0x16, -1},
        {"transparent sprite", 40, 0, 0x00, 0x1E, -1},
    };
    for (const Case& c : cases) {
        power_on(0);
        cycle = 100;
        load_tiles_and_background();
        const uint8_t sprite[4] = {49, c.tile, c.attr, c.x};  // lines 50-57
        load_oam(sprite, 1);
        show(c.mask);
        run_to(k_frame + 240 * 341);
        uint64_t line50 = k_frame + 50 * 341;
        if (c.hit_x < 0) {
            EXPECT_EQ(nat().s0_hit_at, CYC_PPU_NONE) << c.what;
            EXPECT_EQ(regs().s0hit, 0) << c.what;
        } else {
            EXPECT_EQ(nat().s0_hit_at, line50 + c.hit_x + 3) << c.what;
            EXPECT_EQ(regs().s0hit, 1) << c.what;
        }
    }
}

TEST_F(Sprites, StatusShowsTheHitFromItsDotUntilThePreRenderLine)
{
    load_tiles_and_background();
    const uint8_t sprite[4] = {49, 1, 0x00, 40};
    load_oam(sprite, 1);
    show(0x1E);
    uint64_t hit = k_frame + 50 * 341 + 40 + 3;
    uint64_t c = cycle_at_or_after(hit - 30);
    uint64_t first_seen = 0;
    for (; c < cycle_at_or_after(hit + 30); c++) {
        if (read(c, 0x2002) & 0x40) {
            first_seen = c;
            break;
        }
    }
    ASSERT_NE(first_seen, 0u);
    // The read shows the flag once its catch-up point lies past the hit dot.
    EXPECT_GT(cyc_ppu_dot_at(cyc_ticks_per_cycle() * (first_seen + 1) + 7 - 2), hit);
    EXPECT_LE(cyc_ppu_dot_at(cyc_ticks_per_cycle() * first_seen + 7 - 2), hit);
    EXPECT_NE(read(cycle_at_or_after(k_frame + 260 * 341 + 300), 0x2002) & 0x40, 0);
    EXPECT_EQ(read(cycle_at_or_after(k_frame + 261 * 341 + 5), 0x2002) & 0x40, 0) << "cleared at pre-render dot 1";
}

TEST_F(Sprites, OverflowFollowsTheHardwareSearch)
{
    struct Case {
        const char* what;
        unsigned in_range;       // sprites 0.. with Y = 99
        int diagonal_sprite;     // a later sprite whose byte (sprite & 3 offset) reads as in range
        int overflow_dot;        // dot of line 99, -1 none
    };
    const Case cases[] = {
        {"nine in range", 9, -1, 130},
        {"eight, then a tile byte read as Y", 8, 9, 132},
        {"exactly eight", 8, -1, -1},
        {"seven", 7, -1, -1},
    };
    for (const Case& c : cases) {
        power_on(0);
        cycle = 100;
        load_tiles_and_background();
        uint8_t oam[256];
        for (unsigned i = 0; i < 64; i++) {
            uint8_t* o = &oam[4 * i];
            o[0] = i < c.in_range ? 99 : 240;
            o[1] = 0;
            o[2] = 0;
            o[3] = (uint8_t)(0x80 + i);  // never read as an in-range Y
        }
        if (c.diagonal_sprite >= 0)
            oam[4 * c.diagonal_sprite + (c.diagonal_sprite - 8)] = 99;
        load_oam(oam, 64);
        show(0x18);
        run_to(k_frame + 240 * 341);
        if (c.overflow_dot < 0) {
            EXPECT_EQ(regs().overflow, 0) << c.what;
            EXPECT_EQ(nat().overflow_at, CYC_PPU_NONE) << c.what;
            continue;
        }
        uint64_t at = k_frame + 99 * 341 + c.overflow_dot + 1;
        EXPECT_EQ(nat().overflow_at, at) << c.what;
        EXPECT_EQ(regs().overflow, 1) << c.what;
    }
}

TEST_F(Sprites, EightPerLineAndOnlyFromLineOne)
{
    load_tiles_and_background();
    uint8_t oam[64];
    for (unsigned i = 0; i < 16; i++) {
        uint8_t* o = &oam[4 * i];
        o[0] = i < 10 ? 99 : 255;  // 255: never in range
        o[1] = 1;
        o[2] = (uint8_t)(i & 3);
        o[3] = (uint8_t)(16 + i * 20);
    }
    load_oam(oam, 16);
    show(0x10);  // sprites only: the background is the backdrop
    run_to(k_frame + 240 * 341);
    const uint16_t* line = &cyc_ppu.frame[100 * 256];
    for (unsigned i = 0; i < 10; i++) {
        // Palette RAM holds each entry's own index; the backdrop cell was last written as $10.
        uint16_t expect = i < 8 ? (uint16_t)(0x10 | (i & 3) << 2 | 1) : 0x10;
        EXPECT_EQ(line[16 + i * 20 + 3], expect) << i;
    }
    EXPECT_EQ(cyc_ppu.frame[99 * 256 + 19], 0x10) << "a sprite at Y shows from line Y + 1";
    EXPECT_EQ(cyc_ppu.frame[107 * 256 + 19], 0x11);
    EXPECT_EQ(cyc_ppu.frame[108 * 256 + 19], 0x10);
}
