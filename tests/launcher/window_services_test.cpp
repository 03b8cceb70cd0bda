// The window's size rules and the picture loader's gates, without a window.
#include <gtest/gtest.h>

#include "launcher/services/window.h"

#include <cstdlib>
#include <vector>

namespace {

struct FitCase {
    const char *bounds;
    int w, h;
    int want_w, want_h;
};

TEST(PlatformFit, ShrinksIntoUsableArea)
{
    const FitCase cases[] = {
        {"1920x1080", 1100, 880, 1100, 880}, // fits: unchanged
        {"1280x800", 1100, 880, 920, 736},   // f = 736/880, proportions kept
        {"900x700", 1100, 880, 820, 636},    // width raised to 820, height limited to the area
        {"700x500", 1100, 880, 545, 436},    // no room for 820 x 600: the plain shrink
        {"64x64", 1100, 880, 1100, 880},     // nothing left after the margin
    };
    for (const FitCase &c : cases) {
        setenv("ZKL_FORCE_USABLE_BOUNDS", c.bounds, 1);
        int w = c.w, h = c.h;
        qui_platform_fit_window(&w, &h);
        EXPECT_EQ(w, c.want_w) << c.bounds;
        EXPECT_EQ(h, c.want_h) << c.bounds;
    }
    unsetenv("ZKL_FORCE_USABLE_BOUNDS");
}

TEST(PlatformScale, ForcedScaleOnlyInsideItsRange)
{
    const struct {
        const char *value;
        float want;
    } cases[] = {{"1.0", 0.0f}, {"5", 0.0f}, {"2", 2.0f}, {"4", 4.0f}, {"abc", 0.0f}, {"1.5", 1.5f}};
    for (const auto &c : cases) {
        setenv("ZKL_FORCE_SCALE", c.value, 1);
        EXPECT_FLOAT_EQ(qui_platform_forced_scale(), c.want) << c.value;
    }
    unsetenv("ZKL_FORCE_SCALE");
    EXPECT_FLOAT_EQ(qui_platform_forced_scale(), 0.0f);
    SDL_Rect r{};
    setenv("ZKL_FORCE_USABLE_BOUNDS", "0x100", 1);
    EXPECT_FALSE(qui_platform_forced_bounds(&r));
    unsetenv("ZKL_FORCE_USABLE_BOUNDS");
}

TEST(TextureLoader, SizeGate)
{
    EXPECT_TRUE(qui_image_size_ok(4096, 4096, 0));
    EXPECT_FALSE(qui_image_size_ok(5000, 4000, 0)); // over 16,777,216 pixels
    EXPECT_FALSE(qui_image_size_ok(0, 10, 0));
    EXPECT_FALSE(qui_image_size_ok(10, -1, 0));
    EXPECT_FALSE(qui_image_size_ok(9000, 10, 8192)); // beyond the GL limit
}

TEST(TextureLoader, KeyOfFirstPixel)
{
    // Magenta first pixel, tolerance 0: exactly the magenta pixels go transparent.
    std::vector<unsigned char> px = {255, 0, 255, 255, 255, 0, 254, 255, 10, 20, 30, 255, 255, 0, 255, 255};
    qui_image_key_first_pixel(px.data(), 4, 1, 0);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 0);
    // A tolerance of 1 takes the near-magenta pixel too.
    px[7] = 255;
    qui_image_key_first_pixel(px.data(), 4, 1, 1);
    EXPECT_EQ(px[7], 0);
}

TEST(TextureLoader, MissingPicture)
{
    int w = 5, h = 5;
    EXPECT_EQ(qui_image_load_rgba("/nonexistent.png", &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(qui_image_load_rgba("", &w, &h), nullptr);
}

} // namespace
