// The picture output's rules that need no window: the window's size on a
// display, the sharp pass's factor, what the renderer set-up does with vsync,
// and the window's PNG writer against the runtime's.
#include "host/host.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct FitCase {
    int scale, usable_w, usable_h;
    int w, h;
};

TEST(WindowSize, FitsTheUsableAreaInWholeSteps)
{
    const FitCase cases[] = {
        {3, 1920, 1080, 768, 720}, // room 1872 x 1032: three steps fit
        {3, 1366, 728, 512, 480},  // room 680 high: two steps
        {3, 200, 200, 162, 152},   // one step is still too big: scaled by 152/240
        {8, 1920, 1080, 1024, 960},
        {1, 0, 0, 256, 240},       // no display to fit
        {2, 1000, 48, 512, 480},   // no room left: the size is not fitted
    };
    for (const FitCase &c : cases) {
        int w = 0, h = 0;
        host_fit_window_size(c.scale, 256, 240, c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.scale << " in " << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.scale << " in " << c.usable_w << "x" << c.usable_h;
    }
}

TEST(WindowSize, TheScaleInEffectIsTheWholeStepThatFits)
{
    const int cases[][4] = {
        // scale, usable width and height, the scale the window shows
        {4, 1600, 1000, 3}, {6, 1600, 1000, 3}, {5, 1920, 1200, 4}, {6, 1920, 1200, 4},
        {3, 1920, 1080, 3}, {8, 3840, 2160, 8}, {3, 200, 200, 1}, {2, 0, 0, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_scale_in_effect(c[0], 256, 240, c[1], c[2]), c[3]) << c[0] << " in " << c[1] << "x" << c[2];
}

TEST(SharpFactor, IsTheSmallerWholeScaleFromTwoUp)
{
    struct Case {
        bool sharp, integer;
        float sx, sy;
        int factor;
    };
    const Case cases[] = {
        {true, false, 1.9f, 1.9f, 0}, {true, false, 3.5f, 2.2f, 2}, {true, false, 2.0f, 2.0f, 2},
        {true, false, 4.99f, 5.5f, 4}, {true, true, 3.0f, 3.0f, 0}, {false, false, 3.0f, 3.0f, 0},
        {true, false, 1.0f, 8.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_sharp_factor(c.sharp, c.integer, c.sx, c.sy), c.factor) << c.sx << " x " << c.sy;
}

TEST(VsyncProbe, KeepsVsyncThatCannotBeSwitchedOff)
{
    HostVsyncProbe both = host_vsync_probe(true, true);
    EXPECT_TRUE(both.adjustable);
    EXPECT_FALSE(both.on); // the probe ends by switching it off
    // On but not off: the renderer stays as it is, with vsync.
    HostVsyncProbe on_only = host_vsync_probe(true, false);
    EXPECT_FALSE(on_only.adjustable);
    EXPECT_TRUE(on_only.on);
    HostVsyncProbe none = host_vsync_probe(false, false);
    EXPECT_FALSE(none.adjustable);
    EXPECT_FALSE(none.on);
}

int collect(void *ctx, const uint8_t *data, size_t len)
{
    auto *out = static_cast<std::vector<uint8_t> *>(ctx);
    out->insert(out->end(), data, data + len);
    return 1;
}

int refuse_second(void *ctx, const uint8_t *, size_t)
{
    int *calls = static_cast<int *>(ctx);
    return ++*calls < 2;
}

TEST(HostPng, IsByteForByteTheRuntimesWriter)
{
    std::mt19937 random(7);
    struct Size {
        int w, h, stride;
    };
    for (Size s : {Size{256, 240, 256}, Size{1, 1, 1}, Size{3, 2, 5}, Size{768, 720, 768}, Size{300, 100, 320}}) {
        std::vector<uint32_t> pixels(size_t(s.stride) * size_t(s.h));
        for (uint32_t &p : pixels)
            p = random();
        std::vector<uint8_t> host, runtime;
        ASSERT_EQ(host_png_write(collect, &host, pixels.data(), s.w, s.h, s.stride), 0);
        ASSERT_EQ(cyc_png_write_rgb(collect, &runtime, pixels.data(), s.w, s.h, s.stride), 0);
        EXPECT_EQ(host, runtime) << s.w << "x" << s.h;
    }
}

TEST(HostPng, A256By240PictureIsThreeStoredBlocks)
{
    std::vector<uint32_t> pixels(256 * 240, 0x123456);
    std::vector<uint8_t> png;
    ASSERT_EQ(host_png_write(collect, &png, pixels.data(), 256, 240, 256), 0);
    // Signature, IHDR (25 bytes), then the IDAT chunk's length and type.
    const size_t idat = 8 + 25;
    ASSERT_EQ(std::memcmp(&png[idat + 4], "IDAT", 4), 0);
    const uint8_t *z = &png[idat + 8];
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    const uint8_t *block = z + 2;
    const unsigned lengths[3] = {65535, 65535, 53490};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(block[0], i == 2 ? 1 : 0) << i;
        unsigned len = block[1] | unsigned(block[2]) << 8;
        unsigned nlen = block[3] | unsigned(block[4]) << 8;
        EXPECT_EQ(len, lengths[i]);
        EXPECT_EQ(nlen, (~len) & 0xFFFF);
        block += 5 + len;
    }
}

TEST(HostPng, RefusesBadInputAndReportsAFailedWrite)
{
    uint32_t pixel = 0;
    std::vector<uint8_t> sink;
    EXPECT_EQ(host_png_write(nullptr, &sink, &pixel, 1, 1, 1), -1);
    EXPECT_EQ(host_png_write(collect, &sink, nullptr, 1, 1, 1), -1);
    EXPECT_EQ(host_png_write(collect, &sink, &pixel, 0, 1, 1), -1);
    EXPECT_EQ(host_png_write(collect, &sink, &pixel, 2, 1, 1), -1); // stride below the width
    int calls = 0;
    EXPECT_EQ(host_png_write(refuse_second, &calls, &pixel, 1, 1, 1), -1);
}

TEST(WindowTitle, IsTheFilePartWithoutItsExtensionForPaths)
{
    struct Case {
        const char *title, *expected;
    };
    const Case cases[] = {
        {"Vorthune", "Vorthune"},
        {"Vorthune 1.2", "Vorthune 1.2"}, // no separator: the dot stays
        {"/games/demo.nes", "demo"},
        {"C:\\roms\\a/b\\rom.usa.nes", "rom.usa"},
        {"/games/.nes", ".nes"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char out[256];
        host_window_title(c.title, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.title;
    }
}

} // namespace
