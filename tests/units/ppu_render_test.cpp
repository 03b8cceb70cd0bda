// Whole frames of the native engine against a picture the test computes itself
// from the pattern, nametable, attribute, palette and OAM data it wrote.
#include <array>

#include "ppu_fixture.h"
#include "ppu_picture.h"
#include "runtime/states.h"

using ppu_test::Ppu;
using ppu_test::Scene;
using ppu_test::reference;

namespace {

// Register writes at successive CPU cycles, as a program would make them.
struct Writer {
    uint64_t cycle;
    void put(uint16_t addr, uint8_t value)
    {
        cyc_hw.cycles = cycle++;
        cyc_hw.tick = 0;
        cyc_ppu_write_register(addr, value);
    }
    void address(uint16_t a)
    {
        cyc_hw.cycles = cycle++;
        cyc_hw.tick = 0;
        cyc_ppu_read_register(0x2002);
        put(0x2006, (uint8_t)(a >> 8));
        put(0x2006, (uint8_t)a);
        cycle += 2;  // the new address lands three dots later
    }
    void data(uint8_t value) { put(0x2007, value); }
    // Flips bits of a byte of the scene and writes it where it lives in PPU memory.
    void flip(uint8_t& cell, unsigned addr, uint8_t bits)
    {
        cell ^= bits;
        address((uint16_t)addr);
        data(cell);
    }
};

uint32_t lcg(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

Scene make_scene(uint32_t seed)
{
    Scene s;
    for (auto& b : s.chr)
        b = (uint8_t)lcg(seed);
    for (auto& b : s.nametables)
        b = (uint8_t)lcg(seed);
    for (auto& b : s.palette)
        b = (uint8_t)(lcg(seed) & 0x3F);
    for (unsigned i = 0; i < 64; i++) {
        uint8_t* o = &s.oam[4 * i];
        o[0] = (uint8_t)(lcg(seed) % 236);
        o[1] = (uint8_t)lcg(seed);
        o[2] = (uint8_t)(lcg(seed) & 0xE3);
        o[3] = (uint8_t)lcg(seed);
    }
    // Twelve sprites on lines 100-107: only the first eight show.
    for (unsigned i = 20; i < 32; i++)
        s.oam[4 * i] = 99;
    s.oam[4 * 20 + 3] = 250;  // cut at the right edge
    s.oam[4 * 21 + 3] = 2;    // partly under the left clip
    return s;
}

void load_scene(Writer& w, const Scene& s)
{
    w.address(0x0000);
    for (uint8_t b : s.chr)
        w.data(b);
    w.address(0x2000);
    for (uint8_t b : s.nametables)
        w.data(b);
    w.address(0x3F00);
    for (uint8_t b : s.palette)
        w.data(b);
    w.put(0x2003, 0);
    for (uint8_t b : s.oam)
        w.put(0x2004, b);
}

// Rendering on from vblank, with the scene's scroll and pattern tables.
void start_frame(Writer& w, const Scene& s, uint8_t mask)
{
    w.cycle = std::max<uint64_t>(w.cycle, Ppu::cycle_at_or_after(cyc_ppu.regs.nat.frame_start + 82182 + 400));
    cyc_hw.cycles = w.cycle++;
    cyc_ppu_read_register(0x2002);
    w.put(0x2005, (uint8_t)s.scroll_x);
    w.put(0x2005, (uint8_t)s.scroll_y);
    w.put(0x2000, (uint8_t)(s.bg_table << 4 | s.sprite_table << 3));
    w.put(0x2001, mask);
}

unsigned mismatches(const std::array<uint16_t, 256 * 240>& expect, std::string* first)
{
    unsigned bad = 0;
    for (unsigned i = 0; i < 256 * 240; i++) {
        if (cyc_ppu.frame[i] == expect[i])
            continue;
        if (!bad++ && first)
            *first = "x " + std::to_string(i % 256) + " y " + std::to_string(i / 256) + ": " +
                     std::to_string(cyc_ppu.frame[i]) + " expected " + std::to_string(expect[i]);
    }
    return bad;
}

}  // namespace

TEST_F(Ppu, FramesMatchThePictureOfTheirData)
{
    const Scene scene = make_scene(12345);
    Writer w{100};
    load_scene(w, scene);
    ASSERT_LT(w.cycle, 29000u) << "the scene loads within the first frame";

    // Background and sprites everywhere, then clipped with greyscale and red emphasis.
    for (uint8_t mask : {uint8_t(0x1E), uint8_t(0x39)}) {
        start_frame(w, scene, mask);
        uint64_t drawn_from = cyc_ppu.regs.nat.frame_start;
        // To the end of the next frame's picture.
        Ppu::run_to(drawn_from + 89342 + 240 * 341);
        std::string where;
        EXPECT_EQ(mismatches(reference(scene, mask), &where), 0u) << "mask " << (int)mask << " first at " << where;
        w.cycle = Ppu::cycle_at_or_after(cyc_ppu.regs.nat.dot_clock);
    }
    EXPECT_EQ(cyc_ppu.background_mask[0], 0) << "clipped column";
}

// Frame after frame from the same data, with one input changed between two
// of them: every frame is the picture of the data as it then stands, the
// unchanged ones included.
TEST_F(Ppu, EachChangeBetweenFramesReachesThePicture)
{
    Scene scene = make_scene(4242);
    // Sprite 22 is among the eight shown on lines 100-107.
    for (unsigned i = 0; i < 20; i++)
        if (scene.oam[4 * i] >= 92 && scene.oam[4 * i] <= 107)
            scene.oam[4 * i] = 200;
    Writer w{100};
    load_scene(w, scene);
    // A tile of the top row in view, and a sprite of lines 100-107.
    const unsigned tile = scene.nametables[40];
    const uint8_t* sprite = &scene.oam[4 * 22];
    struct Change {
        const char* what;
        void (*apply)(Writer&, Scene&, uint8_t& mask, unsigned tile, const uint8_t* sprite);
    };
    const Change changes[] = {
        {"nothing", [](Writer&, Scene&, uint8_t&, unsigned, const uint8_t*) {}},
        {"nothing again", [](Writer&, Scene&, uint8_t&, unsigned, const uint8_t*) {}},
        {"the layer switched on again, as applying its option again does",
         [](Writer&, Scene&, uint8_t&, unsigned, const uint8_t*) {
             if (cyc_background_sink)
                 cyc_background_enable(true);
         }},
        {"a background palette entry",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) { w.flip(s.palette[6], 0x3F06, 0x15); }},
        {"a sprite palette entry",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) { w.flip(s.palette[0x1B], 0x3F1B, 0x0A); }},
        {"a background pattern row",
         [](Writer& w, Scene& s, uint8_t&, unsigned tile, const uint8_t*) {
             const unsigned addr = 0x1000 + tile * 16 + 3;
             w.flip(s.chr[addr], addr, 0x5A);
         }},
        {"a nametable byte",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) { w.flip(s.nametables[300], 0x212C, 0x81); }},
        {"an attribute byte",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) { w.flip(s.nametables[0x3C9], 0x23C9, 0x3C); }},
        {"a nametable byte written straight into nametable RAM, as a board or a state load does",
         [](Writer&, Scene& s, uint8_t&, unsigned, const uint8_t*) {
             s.nametables[301] ^= 0x42;
             cyc_ppu_ciram()[301] = s.nametables[301];
         }},
        {"a background pattern row written straight into CHR RAM",
         [](Writer&, Scene& s, uint8_t&, unsigned tile, const uint8_t*) {
             const unsigned addr = 0x1000 + tile * 16 + 2;
             s.chr[addr] ^= 0x99;
             cyc_cart.chr[addr] = s.chr[addr];
         }},
        {"the background's pattern table switched",
         [](Writer&, Scene& s, uint8_t&, unsigned, const uint8_t*) { s.bg_table ^= 1; }},
        {"and switched back", [](Writer&, Scene& s, uint8_t&, unsigned, const uint8_t*) { s.bg_table ^= 1; }},
        {"the fine scroll", [](Writer&, Scene& s, uint8_t&, unsigned, const uint8_t*) { s.scroll_x += 3; }},
        {"a sprite's position",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) {
             s.oam[4 * 22 + 3] = (uint8_t)(s.oam[4 * 22 + 3] + 5);
             w.put(0x2003, 4 * 22 + 3);
             w.put(0x2004, s.oam[4 * 22 + 3]);
         }},
        {"a sprite's pattern row",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t* sprite) {
             const unsigned addr = sprite[1] * 16u + 4;
             w.flip(s.chr[addr], addr, 0xC3);
         }},
        {"a sprite's priority",
         [](Writer& w, Scene& s, uint8_t&, unsigned, const uint8_t*) {
             s.oam[4 * 22 + 2] ^= 0x20;
             w.put(0x2003, 4 * 22 + 2);
             w.put(0x2004, s.oam[4 * 22 + 2]);
         }},
        {"greyscale and emphasis", [](Writer&, Scene&, uint8_t& mask, unsigned, const uint8_t*) { mask = 0xBF; }},
        {"the left columns clipped", [](Writer&, Scene&, uint8_t& mask, unsigned, const uint8_t*) { mask = 0x18; }},
        {"sprites hidden", [](Writer&, Scene&, uint8_t& mask, unsigned, const uint8_t*) { mask = 0x0E; }},
        {"the background hidden", [](Writer&, Scene&, uint8_t& mask, unsigned, const uint8_t*) { mask = 0x16; }},
    };
    // Without the background layer, then with it (its picture follows too).
    for (bool layer : {false, true}) {
        cyc_background_enable(layer);
        uint8_t mask = 0x1E;
        for (const Change& change : changes) {
            // The change is made in the vertical blank before the frame.
            w.cycle = std::max<uint64_t>(w.cycle, Ppu::cycle_at_or_after(cyc_ppu.regs.nat.frame_start + 82182 + 400));
            change.apply(w, scene, mask, tile, sprite);
            start_frame(w, scene, mask);
            const uint64_t drawn_from = cyc_ppu.regs.nat.frame_start;
            cyc_background.complete = 0;
            cyc_background.pipeline[3] = 0xFF;
            Ppu::run_to(drawn_from + 89342 + 240 * 341);
            std::string where;
            EXPECT_EQ(mismatches(reference(scene, mask), &where), 0u)
                << change.what << (layer ? " (with the layer)" : "") << ": first at " << where;
            if (layer) {
                const std::array<uint16_t, 256 * 240> expect = reference(scene, (uint8_t)(mask & ~0x10));
                unsigned bad = 0;
                for (unsigned i = 0; i < expect.size(); i++)
                    bad += cyc_background.pixels[i] != expect[i];
                EXPECT_EQ(bad, 0u) << change.what << ": the layer";
                // The last pixel's colour stays in the layer's pipeline, and completes its picture.
                const unsigned grey = (mask & 1) ? 0x30 : 0x3F;
                EXPECT_EQ(cyc_background.pipeline[3] & grey, expect[61439] & 0x3F) << change.what;
                EXPECT_EQ(cyc_background.complete, 1) << change.what;
            }
            w.cycle = Ppu::cycle_at_or_after(cyc_ppu.regs.nat.dot_clock);
        }
    }
    cyc_background_enable(false);
}

TEST_F(Ppu, BackgroundLayerGetsThePictureWithoutSprites)
{
    const Scene scene = make_scene(777);
    Writer w{100};
    load_scene(w, scene);
    cyc_background_enable(true);
    for (uint8_t mask : {uint8_t(0x1E), uint8_t(0x39)}) {
        start_frame(w, scene, mask);
        uint64_t drawn_from = cyc_ppu.regs.nat.frame_start;
        Ppu::run_to(drawn_from + 89342 + 240 * 341);
        std::array<uint16_t, 256 * 240> expect = reference(scene, (uint8_t)(mask & ~0x10));
        unsigned bad = 0;
        for (unsigned i = 0; i < expect.size(); i++)
            bad += cyc_background.pixels[i] != expect[i];
        EXPECT_EQ(bad, 0u) << "mask " << (int)mask;
        EXPECT_EQ(cyc_background.complete, 1);
        w.cycle = Ppu::cycle_at_or_after(cyc_ppu.regs.nat.dot_clock);
    }
    cyc_background_enable(false);
}

TEST_F(Ppu, RenderingOffShowsTheBackdropOrThePaletteEntryVPointsAt)
{
    Writer w{100};
    w.address(0x3F00);
    w.data(0x21);
    w.address(0x3F00);
    w.data(0x21);
    w.data(0x15);
    w.address(0x3F01);  // v stays in palette space
    Ppu::run_to(2 * 89342);
    EXPECT_EQ(cyc_ppu.frame[120 * 256 + 77], 0x15);
    w.cycle = Ppu::cycle_at_or_after(cyc_ppu.regs.nat.dot_clock);
    w.address(0x2000);
    Ppu::run_to(3 * 89342);
    EXPECT_EQ(cyc_ppu.frame[120 * 256 + 77], 0x21);
}

TEST_F(Ppu, AFetchOnTheDotOfAWriteUsesTheOldValue)
{
    // Tile 1 is solid in pattern table 0 and empty in table 1; every tile of the
    // nametables is 0 except $238B.
    Writer w{100};
    w.address(0x0010);
    for (int i = 0; i < 8; i++)
        w.data(0xFF);
    w.address(0x2000);
    for (unsigned i = 0; i < 2048; i++)
        w.data(i == 0x38B ? 1 : 0);
    w.address(0x3F00);
    w.data(0x0F);
    w.data(0x21);
    w.cycle = cycle_at_or_after(82182 + 200);
    w.put(0x2005, 0);
    w.put(0x2005, 0);
    w.put(0x2000, 0);
    w.put(0x2001, 0x0A);

    // Line 100 of the next frame: tile group 9 fetches slot 11 (pixels 88-95);
    // its nametable byte at dot 74, its low pattern byte at dot 78.
    const uint64_t line100 = 89342 + 100 * 341;
    auto pixels_solid = [&]() {
        run_to(line100 + 341);
        unsigned solid = 0;
        for (unsigned x = 88; x < 96; x++)
            solid += cyc_ppu.frame[100 * 256 + x] == 0x21;
        return solid;
    };

    // $2006 lands on the nametable fetch: v was $418B there (coarse X 11,
    // coarse Y 12, fine Y 4), the new v is $2340, and the fetch reads $2000 |
    // $300 (new) | $8B (old).
    uint64_t c = cycle_at_or_after(line100 + 74 - 3);
    ASSERT_EQ(access_dot(c) + 3, line100 + 74);
    write(c - 1, 0x2006, 0x23);
    write(c, 0x2006, 0x40);
    EXPECT_EQ(pixels_solid(), 8u);
    EXPECT_EQ(nat().v_loaded_at, line100 + 74);
    EXPECT_EQ(nat().v_before_load, 0x418B);

    // $2000 lands on the low pattern fetch: the low byte still comes from table 0.
    power_on(0);
    w = Writer{100};
    w.address(0x0010);
    for (int i = 0; i < 8; i++)
        w.data(0xFF);
    w.address(0x2000);
    for (unsigned i = 0; i < 960; i++)
        w.data(1);
    w.address(0x3F00);
    w.data(0x0F);
    w.data(0x21);
    w.cycle = cycle_at_or_after(82182 + 200);
    w.put(0x2005, 0);
    w.put(0x2005, 0);
    w.put(0x2000, 0);
    w.put(0x2001, 0x0A);
    c = cycle_at_or_after(line100 + 78 - 1);  // its catch-up after 2 ticks lands a dot later
    at_cycle(c);
    ASSERT_EQ(cyc_ppu_dot_at(12 * (c + 1) + 2), line100 + 78);
    write(c, 0x2000, 0x10);
    EXPECT_EQ(nat().ctrl_written_at, line100 + 78);
    EXPECT_EQ(pixels_solid(), 8u) << "low plane from table 0, high plane empty: colour 1";
    EXPECT_EQ(cyc_ppu.frame[100 * 256 + 96], 0x0F) << "the next tile comes from table 1";
}

#if defined(CYC_PPU_SSSE3)
// Palette colours of the pixel group tests, each with emphasis bits set.
static std::array<uint16_t, 32> group_colours()
{
    std::array<uint16_t, 32> colour{};
    for (unsigned i = 0; i < 32; i++)
        colour[i] = (uint16_t)(0x1C0 ^ (i * 37 + 5));
    return colour;
}

// Both forms of a pixel group function into outputs filled alike; form 1 is
// the shuffle form. CALL(form, frame, mask, layer) runs one form.
struct GroupOutputs
{
    std::array<uint16_t, 64> frame[2], layer[2];
    std::array<uint8_t, 64> mask[2];
};

template <typename Call>
static GroupOutputs run_both_forms(bool with_layer, Call call)
{
    GroupOutputs out;
    for (int form = 0; form < 2; form++) {
        out.frame[form].fill(0xAAAA);
        out.layer[form].fill(0xAAAA);
        out.mask[form].fill(0xAA);
        call(form, out.frame[form].data(), out.mask[form].data(), with_layer ? out.layer[form].data() : nullptr);
    }
    return out;
}
#endif

// The two forms of the background-only pixel groups give the same colours,
// mask and layer, for every pixel byte, with and without the layer.
TEST(PpuPlainGroups, ShuffleFormEqualsThePlainForm)
{
    if (!cyc_ppu_have_ssse3())
        GTEST_SKIP() << "no byte shuffles on this processor";
#if defined(CYC_PPU_SSSE3)
    const std::array<uint16_t, 32> colour = group_colours();
    std::array<uint8_t, 64> bg{};
    uint32_t seed = 12345;
    for (int round = 0; round < 64; round++) {
        for (unsigned i = 0; i < bg.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            bg[i] = (uint8_t)(round == 0 ? i & 15 : (seed >> 16) & 15);
        }
        for (bool with_layer : {false, true}) {
            const auto [frame, layer, mask] =
                run_both_forms(with_layer, [&](int form, uint16_t* f, uint8_t* m, uint16_t* l) {
                    (form ? cyc_ppu_plain_groups_ssse3 : cyc_ppu_plain_groups_scalar)(bg.data(), 8, colour.data(),
                                                                                      f, m, l);
                });
            ASSERT_EQ(frame[0], frame[1]) << "round " << round;
            ASSERT_EQ(mask[0], mask[1]) << "round " << round;
            ASSERT_EQ(layer[0], layer[1]) << "round " << round;
            EXPECT_EQ(frame[0][5], colour[bg[5]]);
            EXPECT_EQ(mask[0][5], (bg[5] & 3) ? 1 : 0);
        }
    }
#endif
}

// The two forms of the sprite groups mix alike: every sprite pixel byte over
// every background byte, with and without hidden leading pixels and the layer.
TEST(PpuSpriteGroups, ShuffleFormEqualsThePlainForm)
{
    if (!cyc_ppu_have_ssse3())
        GTEST_SKIP() << "no byte shuffles on this processor";
#if defined(CYC_PPU_SSSE3)
    const std::array<uint16_t, 32> colour = group_colours();
    std::array<uint8_t, 64> bg{}, spr{};
    uint32_t seed = 54321;
    for (int round = 0; round < 80; round++) {
        for (unsigned i = 0; i < bg.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            // Round 0 and 1 pair every sprite byte (0-63) with an opaque and a clear background.
            bg[i] = (uint8_t)(round < 2 ? (round ? 1 + (i & 1) * 4 : 0) : (seed >> 16) & 15);
            spr[i] = (uint8_t)(round < 2 ? i : (seed >> 8) & 63);
        }
        for (unsigned hidden : {0u, 3u, 8u})
            for (bool with_layer : {false, true}) {
                const auto [frame, layer, mask] =
                    run_both_forms(with_layer, [&](int form, uint16_t* f, uint8_t* m, uint16_t* l) {
                        (form ? cyc_ppu_sprite_groups_ssse3 : cyc_ppu_sprite_groups_scalar)(
                            bg.data(), spr.data(), hidden, 8, colour.data(), f, m, l);
                    });
                ASSERT_EQ(frame[0], frame[1]) << "round " << round << " hidden " << hidden;
                ASSERT_EQ(mask[0], mask[1]) << "round " << round;
                ASSERT_EQ(layer[0], layer[1]) << "round " << round;
            }
    }
    // A front sprite pixel over an opaque background, a behind one, and one in the hidden pixels.
    const uint8_t b[8] = {1, 1, 0, 0, 0, 0, 0, 0}, t[8] = {0x07, 0x17, 0x03, 0, 0, 0, 0, 0};
    uint16_t frame[8];
    uint8_t mask[8];
    cyc_ppu_sprite_groups_ssse3(b, t, 3, 1, colour.data(), frame, mask, nullptr);
    EXPECT_EQ(frame[0], colour[1]) << "hidden";
    cyc_ppu_sprite_groups_ssse3(b, t, 0, 1, colour.data(), frame, mask, nullptr);
    EXPECT_EQ(frame[0], colour[0x17]);
    EXPECT_EQ(frame[1], colour[1]) << "behind an opaque background";
    EXPECT_EQ(frame[2], colour[0x13]);
    EXPECT_EQ(frame[3], colour[0]);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[2], 0);
#endif
}
