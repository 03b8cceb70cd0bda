// Presentation width and the wide frame: widths of the modes, deferred width
// changes, composition with its cache and counters, pillarboxing, the CHR
// reader and the 64-sprite renderer. The presentation state lives for the
// process, so every test that changes it runs in a child of its own.
#include "runtime/present.h"

#include "tests/runtime/state_rig.h"
#include "units/ppu.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace state_rig;

namespace {

uint64_t stat(int i)
{
    uint64_t s[3];
    cyc_present_stats(s);
    return s[i];
}

int g_calls;
int g_seen_width, g_seen_left;
bool g_accept;
int compose_probe(uint32_t *pixels, int width, int height, int left, const uint32_t *picture, void *user)
{
    g_calls++;
    g_seen_width = width;
    g_seen_left = left;
    EXPECT_EQ(height, 240);
    EXPECT_EQ(user, &g_calls);
    EXPECT_EQ(pixels[0], 0xFF000000u) << "the frame comes filled with opaque black";
    EXPECT_NE(picture, nullptr);
    if (g_accept)
        pixels[0] = 0xFF123456u;
    return g_accept ? 1 : 0;
}

}  // namespace

TEST(PresentWidth, WidthsOfTheModes)
{
    struct Case {
        int mode, w, h, width;
    } cases[] = {
        {CYC_PRESENT_STOCK, 1920, 1080, 256}, {CYC_PRESENT_16_9, 0, 0, 426},   {CYC_PRESENT_21_9, 0, 0, 560},
        {CYC_PRESENT_32_9, 0, 0, 854},        {CYC_PRESENT_FIT, 256, 240, 256}, {CYC_PRESENT_FIT, 100, 200, 256},
        {CYC_PRESENT_FIT, 800, 600, 320},     {CYC_PRESENT_FIT, 1920, 1080, 426}, {CYC_PRESENT_FIT, 3440, 1440, 574},
        {CYC_PRESENT_FIT, 0, 0, 256},         {CYC_PRESENT_FIT, -5, 100, 256},  {CYC_PRESENT_FIT, 10000, 100, 854},
        {7, 1920, 1080, 256},                 {-1, 0, 0, 256},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cyc_present_width_for_mode(c.mode, c.w, c.h), c.width) << c.mode << " " << c.w << "x" << c.h;
    EXPECT_EQ(cyc_present_picture_left(256), 0);
    EXPECT_EQ(cyc_present_picture_left(200), 0);
    EXPECT_EQ(cyc_present_picture_left(426), 85);
    EXPECT_EQ(cyc_present_picture_left(864), 304);
}

TEST(PresentWidth, ReplayGeometry)
{
    isolated([] {
        EXPECT_EQ(cyc_present_mode(), 0);
        EXPECT_EQ(cyc_present_width(), 256);
        // The width is taken as given, not derived from the mode.
        EXPECT_TRUE(cyc_present_set_replay_video(1, 858, 0, 0));
        EXPECT_EQ(cyc_present_width(), 858);
        EXPECT_EQ(cyc_present_mode(), 1);
        struct Bad {
            unsigned mode;
            int width, w, h;
        } bad[] = {{1, 257, 0, 0}, {1, 426, 100, 0}, {1, 426, 0, 100}, {5, 426, 0, 0},
                   {0, 254, 0, 0}, {4, 866, 0, 0},   {1, 426, -1, -1}};
        for (const Bad &b : bad)
            EXPECT_FALSE(cyc_present_set_replay_video(b.mode, b.width, b.w, b.h)) << b.mode << " " << b.width;
        EXPECT_EQ(cyc_present_width(), 858) << "a refusal changes nothing";
        EXPECT_TRUE(cyc_present_set_replay_video(4, 320, 800, 600));
        int w = 0, h = 0;
        cyc_present_drawable_size(&w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        cyc_present_drawable_size(nullptr, nullptr);
    });
}

TEST(PresentWidth, FitFollowsTheDrawableAtOnceOrBetweenFrames)
{
    isolated([] {
        // Other modes keep their width whatever the window does.
        ASSERT_TRUE(cyc_present_set_replay_video(1, 426, 0, 0));
        cyc_present_set_drawable_size(3440, 1440);
        EXPECT_EQ(cyc_present_width(), 426);

        ASSERT_TRUE(cyc_present_set_replay_video(4, 256, 0, 0));
        cyc_present_set_drawable_size(1920, 1080);
        EXPECT_EQ(cyc_present_width(), 426) << "the headless runner never defers";
        EXPECT_FALSE(cyc_present_take_width_change());

        cyc_present_defer_width_changes();
        cyc_present_set_drawable_size(1920, 1080);  // the width it already has
        EXPECT_FALSE(cyc_present_take_width_change());
        cyc_present_set_drawable_size(3440, 1440);
        EXPECT_EQ(cyc_present_width(), 426) << "deferred to the next frame boundary";
        EXPECT_TRUE(cyc_present_take_width_change());
        EXPECT_EQ(cyc_present_width(), 574);
        EXPECT_FALSE(cyc_present_take_width_change()) << "taken once";
    });
}

TEST(PresentCompose, StockFramesPassThrough)
{
    isolated([] {
        ASSERT_TRUE(boot(read_file(demo_path())));
        run_frames(20);
        int w = 0, h = 0;
        const uint32_t *p = cyc_present_compose(&w, &h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(p, cyc_frame_rgb());
        cyc_present_compose(&w, &h);
        EXPECT_EQ(stat(2), 1u) << "counted once per generation";
        cyc_present_invalidate();
        cyc_present_compose(&w, &h);
        EXPECT_EQ(stat(2), 2u);
        EXPECT_EQ(stat(0) + stat(1), 0u);
    });
}

TEST(PresentCompose, WideFramesArePillarboxedOrComposedOncePerGeneration)
{
    isolated([] {
        ASSERT_TRUE(boot(read_file(demo_path())));
        run_frames(20);
        ASSERT_TRUE(cyc_present_set_replay_video(1, 426, 0, 0));
        int w = 0, h = 0;
        const uint32_t *p = cyc_present_compose(&w, &h);
        ASSERT_EQ(w, 426);
        std::vector<uint32_t> picture(cyc_frame_rgb(), cyc_frame_rgb() + 61440);
        for (int y = 0; y < 240; y++) {
            for (int x = 0; x < 426; x++) {
                uint32_t want = (x >= 85 && x < 85 + 256) ? picture[size_t(y * 256 + x - 85)] : 0xFF000000u;
                ASSERT_EQ(p[y * 426 + x], want) << x << "," << y;
            }
        }
        EXPECT_EQ(stat(1), 1u);
        EXPECT_EQ(cyc_present_compose(&w, &h), p);
        EXPECT_EQ(stat(1), 1u) << "the cached frame is returned unchanged";

        // A callback: called once per generation; declining gives the pillarbox.
        cyc_present_set_compose_callback(compose_probe, &g_calls);
        g_accept = true;
        p = cyc_present_compose(&w, &h);
        cyc_present_compose(&w, &h);
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(g_seen_width, 426);
        EXPECT_EQ(g_seen_left, 85);
        EXPECT_EQ(p[0], 0xFF123456u);
        EXPECT_EQ(stat(0), 1u);
        g_accept = false;
        cyc_present_invalidate();
        p = cyc_present_compose(&w, &h);
        EXPECT_EQ(g_calls, 2);
        EXPECT_EQ(stat(1), 2u);
        EXPECT_EQ(p[85], picture[0]);

        // At 256 the callback is asked only with compose-native on.
        ASSERT_TRUE(cyc_present_set_replay_video(0, 256, 0, 0));
        g_accept = true;
        EXPECT_EQ(cyc_present_compose(&w, &h), cyc_frame_rgb());
        EXPECT_EQ(g_calls, 2);
        cyc_present_compose_native(true);
        p = cyc_present_compose(&w, &h);
        EXPECT_EQ(g_calls, 3);
        EXPECT_EQ(g_seen_width, 256);
        EXPECT_EQ(g_seen_left, 0);
        EXPECT_NE(p, cyc_frame_rgb());
        EXPECT_EQ(cyc_present_compose(&w, &h), p);
        EXPECT_EQ(g_calls, 3);
        g_accept = false;
        cyc_present_compose_native(true);  // unchanged: same generation
        EXPECT_EQ(cyc_present_compose(&w, &h), p);
        cyc_present_invalidate();
        EXPECT_EQ(cyc_present_compose(&w, &h), cyc_frame_rgb()) << "declined: the console picture";
        EXPECT_EQ(g_calls, 4);
        uint64_t passed = stat(2);
        cyc_present_compose(&w, &h);
        EXPECT_EQ(stat(2), passed);
    });
}

// ---------------------------------------------------------------------------
// CHR reader and sprites

namespace {

constexpr uint32_t k_black = 0xFF000000u;

// A CHR-RAM cartridge whose tile 1 is solid colour 3 (8 x 8) and tile 2 has
// only its left column set (colour 1); sprites shown on every line.
void sprite_scene()
{
    ASSERT_TRUE(boot(idle_image(0, false, true)));
    size_t size = 0;
    uint8_t *chr = cyc_cart_chr_ram(&size);
    ASSERT_NE(chr, nullptr);
    std::memset(chr, 0, size);
    for (int r = 0; r < 8; r++) {
        chr[16 + r] = 0xFF;      // tile 1 low plane
        chr[16 + 8 + r] = 0xFF;  // tile 1 high plane
        chr[32 + r] = 0x80;      // tile 2: leftmost pixel, colour 1
    }
    for (CycPpuLineSnapshot &l : cyc_ppu.line_snapshot) {
        l.mask = 0x10 | 0x04;  // show sprites, also in the left eight columns
        l.control = 0;
    }
    std::memset(cyc_ppu.regs.oam, 0xFF, 256);  // every sprite below the picture
    for (int i = 0; i < 32; i++)
        cyc_ppu.regs.palette_ram[i] = uint8_t(i);
}

void put_sprite(int n, int y, int tile, int attr, int x)
{
    cyc_ppu.regs.oam[4 * n] = uint8_t(y);
    cyc_ppu.regs.oam[4 * n + 1] = uint8_t(tile);
    cyc_ppu.regs.oam[4 * n + 2] = uint8_t(attr);
    cyc_ppu.regs.oam[4 * n + 3] = uint8_t(x);
}

uint32_t colour(unsigned palette, unsigned value)
{
    return cyc_ppu_rgb_palette()[cyc_ppu.regs.palette_ram[0x10 + 4 * palette + value] & 0x3F];
}

int move_right(int, int, int, int *x, void *)
{
    *x += 4;
    return 1;
}

int skip_odd(int sprite, int, int, int *, void *)
{
    return sprite % 2 == 0;
}

}  // namespace

TEST(PresentSprites, AllSixtyFourWithoutTheLineLimit)
{
    sprite_scene();
    // Twelve sprites on one line: the console shows eight, the renderer all.
    for (int n = 0; n < 12; n++)
        put_sprite(n, 9, 1, n % 4, 10 * n);
    std::vector<uint32_t> pixels(256 * 240, k_black);
    cyc_present_draw_sprites(pixels.data(), 256, 240, 0, nullptr, nullptr, nullptr);
    for (int n = 0; n < 12; n++) {
        EXPECT_EQ(pixels[10 * 256 + 10 * n + 1], colour(unsigned(n % 4), 3)) << n;
        EXPECT_EQ(pixels[17 * 256 + 10 * n + 1], colour(unsigned(n % 4), 3)) << "last row of " << n;
        EXPECT_EQ(pixels[18 * 256 + 10 * n + 1], k_black) << "below " << n;
    }
    EXPECT_EQ(pixels[9 * 256 + 1], k_black) << "a sprite starts on the line after its Y";
}

TEST(PresentSprites, OrderClippingPriorityFlipsAndFilters)
{
    sprite_scene();
    put_sprite(0, 20, 1, 1, 40);       // on top
    put_sprite(1, 20, 1, 2, 44);       // under sprite 0 where they overlap
    put_sprite(2, 239, 1, 0, 100);     // Y 239: not drawn
    put_sprite(3, 50, 1, 0, 0);        // x 0, left columns clipped below
    put_sprite(4, 60, 2, 0x40, 120);   // horizontal flip: the set pixel moves right
    put_sprite(5, 70, 1, 0x20, 150);   // behind an opaque background
    for (int i = 51; i <= 58; i++)
        cyc_ppu.line_snapshot[i].mask = 0x10;  // show_spr8 off on the lines of sprite 3
    std::vector<uint8_t> bg(256 * 240, 0);
    bg[71 * 256 + 150] = 1;
    std::vector<uint32_t> pixels(256 * 240, k_black);
    cyc_present_draw_sprites(pixels.data(), 256, 240, 0, bg.data(), nullptr, nullptr);
    EXPECT_EQ(pixels[21 * 256 + 45], colour(1, 3)) << "lower number on top";
    EXPECT_EQ(pixels[21 * 256 + 50], colour(2, 3));
    EXPECT_EQ(pixels[239 * 256 + 100], k_black);
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(pixels[51 * 256 + x], k_black) << "clipped column " << x;
    EXPECT_EQ(pixels[60 * 256 + 120], k_black);
    EXPECT_EQ(pixels[61 * 256 + 120], k_black);
    EXPECT_EQ(pixels[61 * 256 + 127], colour(0, 1)) << "flipped";
    EXPECT_EQ(pixels[71 * 256 + 150], k_black) << "behind the opaque background";
    EXPECT_EQ(pixels[71 * 256 + 151], colour(0, 3));

    // A filter that moves the sprites lifts the clipping; one that skips hides them.
    std::vector<uint32_t> moved(256 * 240, k_black);
    cyc_present_draw_sprites(moved.data(), 256, 240, 0, nullptr, move_right, nullptr);
    EXPECT_EQ(moved[51 * 256 + 4], colour(0, 3));
    std::vector<uint32_t> even(256 * 240, k_black);
    cyc_present_draw_sprites(even.data(), 256, 240, 0, nullptr, skip_odd, nullptr);
    EXPECT_EQ(even[21 * 256 + 50], k_black) << "sprite 1 skipped";
    EXPECT_EQ(even[21 * 256 + 45], colour(1, 3));

    // In a wide frame the sprites follow the picture's offset; rows past the height are left alone.
    std::vector<uint32_t> wide(426 * 30, k_black);
    cyc_present_draw_sprites(wide.data(), 426, 30, 85, nullptr, nullptr, nullptr);
    EXPECT_EQ(wide[21 * 426 + 85 + 45], colour(1, 3));
}

TEST(PresentSprites, ChrByteWrapsRamAndRefusesPastRom)
{
    ASSERT_TRUE(boot(idle_image(0, false, false)));  // 8 KB of CHR-ROM
    cyc_cart.chr[0x123] = 0x5A;
    EXPECT_EQ(cyc_present_chr_byte(0x0123), 0x5A);
    EXPECT_EQ(cyc_present_chr_byte(0x2123), 0x5A) << "the address is cut to 13 bits";
    cyc_cart.chr_off[0] = 0x4000;  // a page past the 8 KB of ROM
    EXPECT_EQ(cyc_present_chr_byte(0x0123), 0);

    ASSERT_TRUE(boot(idle_image(0, false, true)));  // 8 KB of CHR-RAM
    cyc_cart.chr[0x0042] = 0xA5;
    cyc_cart.chr_off[1] = 0x2000;  // wraps to 0
    EXPECT_EQ(cyc_present_chr_byte(0x0442), 0xA5);
}
