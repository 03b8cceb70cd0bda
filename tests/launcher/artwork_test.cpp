// The launcher's own pictures the build draws into the asset root beside the
// executable: the files the NES descriptor names exist, carry alpha of their
// own, and show a pad and a mark rather than an empty or solid box.
#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    int header_bits = 0; // the TGA header's pixel depth
    const unsigned char *at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool load(const std::string &path, Picture *out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char head[18] = {};
    const bool headed = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    int comp = 0;
    unsigned char *p = stbi_load(path.c_str(), &out->width, &out->height, &comp, 4);
    if (!p || !headed)
        return false;
    out->header_bits = head[16];
    out->rgba.assign(p, p + size_t(out->width) * out->height * 4);
    stbi_image_free(p);
    return true;
}

std::string asset_image(const char *name) { return std::string(VORTHUNE_BINARY_DIR) + "/assets/img/" + name; }

TEST(Artwork, TheNesDescriptorsPicturesAreDrawn)
{
    QuiLaunchConfig config{};
    qui_platform_preset("nes", &config);
    const QuiConsoleDescriptor *d = qui_console_descriptor_find(&config);
    ASSERT_NE(d, nullptr);
    ASSERT_STREQ(d->id, "nes");
    ASSERT_NE(d->pad_image, nullptr);
    ASSERT_NE(d->brand_image, nullptr);

    Picture pad, brand;
    ASSERT_TRUE(load(asset_image(d->pad_image), &pad)) << asset_image(d->pad_image);
    ASSERT_TRUE(load(asset_image(d->brand_image), &brand)) << asset_image(d->brand_image);
    // 32-bit pictures: the launcher keeps their alpha and uses no colour key.
    EXPECT_EQ(pad.header_bits, 32);
    EXPECT_EQ(brand.header_bits, 32);
    // A wide pad for the player card, a square mark for the header's 32-pixel box.
    EXPECT_GT(pad.width, 2 * pad.height);
    EXPECT_GE(pad.height, 96);
    EXPECT_EQ(brand.width, brand.height);
    EXPECT_GE(brand.height, 64);

    struct Probe {
        const char *what;
        const Picture *pic;
        float fx, fy; // where, as fractions of the size
        int alpha_min, alpha_max;
    } probes[] = {
        {"pad corner", &pad, 0.0f, 0.0f, 0, 0},
        {"pad shell", &pad, 0.5f, 0.05f, 255, 255},
        {"pad face plate", &pad, 0.5f, 0.5f, 255, 255},
        {"brand corner", &brand, 0.0f, 0.0f, 0, 0},
        {"brand tile", &brand, 0.1f, 0.5f, 255, 255},
    };
    for (const Probe &p : probes) {
        const int x = std::min(p.pic->width - 1, int(p.fx * p.pic->width));
        const int y = std::min(p.pic->height - 1, int(p.fy * p.pic->height));
        const int a = p.pic->at(x, y)[3];
        EXPECT_GE(a, p.alpha_min) << p.what;
        EXPECT_LE(a, p.alpha_max) << p.what;
    }
    // The pad has its red buttons on the right and a dark cross on the left; the mark is
    // red with a white letter in it.
    auto count = [](const Picture &pic, int x0, int x1, auto pred) {
        int n = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = x0; x < x1; ++x)
                n += pred(pic.at(x, y));
        return n;
    };
    auto red = [](const unsigned char *c) { return c[3] == 255 && c[0] > 150 && c[1] < 80 && c[2] < 80; };
    auto dark = [](const unsigned char *c) { return c[3] == 255 && c[0] < 30 && c[1] < 30 && c[2] < 30; };
    auto white = [](const unsigned char *c) { return c[3] == 255 && c[0] > 240 && c[1] > 240 && c[2] > 240; };
    EXPECT_GT(count(pad, pad.width * 2 / 3, pad.width, red), pad.width * pad.height / 100);
    EXPECT_EQ(count(pad, 0, pad.width / 3, red), 0);
    EXPECT_GT(count(pad, 0, pad.width / 3, dark), pad.width * pad.height / 100);
    EXPECT_GT(count(brand, 0, brand.width, red), brand.width * brand.height / 3);
    EXPECT_GT(count(brand, 0, brand.width, white), brand.width * brand.height / 10);
}

} // namespace
