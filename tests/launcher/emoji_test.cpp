// Emoji clusters, UTF-8 decoding and the flag sheet, without a window.
#include <gtest/gtest.h>

#include "launcher/services/emoji.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct DecodeCase {
    const char *bytes;
    size_t length;
    size_t want_length;
    uint32_t want_cp;
};

TEST(Utf8Decode, SequencesAndFaults)
{
    const DecodeCase cases[] = {
        {"A", 1, 1, 'A'},
        {"\xC3\xA9", 2, 2, 0xE9},
        {"\xE2\x9D\xA4", 3, 3, 0x2764},
        {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        {"\xC0\x80", 2, 2, 0},             // overlong forms pass as they come
        {"\xED\xA0\x80", 3, 3, 0xD800},    // so do surrogates
        {"\x80", 1, 1, 0xFFFD},            // a lone continuation byte
        {"\xC3" "A", 2, 1, 0xFFFD},        // continuation outside 0x80..0xBF
        {"\xF0\x9F\x98", 3, 1, 0xFFFD},    // truncated
        {"\xF8\x88\x80\x80\x80", 5, 1, 0xFFFD},
    };
    for (const DecodeCase &c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(qui_utf8_decode(c.bytes, c.length, &cp), c.want_length) << c.bytes;
        EXPECT_EQ(cp, c.want_cp) << c.bytes;
    }
    uint32_t cp = 7;
    EXPECT_EQ(qui_utf8_decode("", 0, &cp), 0u);
}

struct LengthCase {
    const char *what;
    std::string text;
    size_t want;
};

TEST(EmojiLength, ClusterRules)
{
    const LengthCase cases[] = {
        {"keycap # FE0F 20E3", "#\xEF\xB8\x8F\xE2\x83\xA3", 7},
        {"keycap without FE0F", "5\xE2\x83\xA3", 4},
        {"# alone", "#", 0},
        {"digit then letter", "1a", 0},
        {"heart alone is text", "\xE2\x9D\xA4", 0},
        {"heart with FE0F", "\xE2\x9D\xA4\xEF\xB8\x8F", 6},
        {"heart FE0F skin tone", "\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x8F\xBB", 10},
        {"grinning face", "\xF0\x9F\x98\x80", 4},
        {"thumbs up with tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8},
        {"tone after tone not taken", "\xF0\x9F\x8F\xBB\xF0\x9F\x8F\xBC", 4},
        {"watch U+231A", "\xE2\x8C\x9A", 3},
        {"flag pair", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8},
        {"single regional indicator", "\xF0\x9F\x87\xBA" "a", 4},
        // England: black flag, tags g b e n g, cancel tag.
        {"tag sequence", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
                         "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF", 28},
        {"tags without cancel not taken", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 4},
        {"plain letter", "a", 0},
        {"copyright needs FE0F", "\xC2\xA9", 0},
        {"copyright FE0F", "\xC2\xA9\xEF\xB8\x8F", 5},
    };
    for (const LengthCase &c : cases)
        EXPECT_EQ(qui_emoji_length(c.text.data(), c.text.size()), c.want) << c.what;
}

TEST(EmojiCluster, JoinersAndScanning)
{
    // man ZWJ woman ZWJ girl: one cluster; a trailing joiner stays outside.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string text = "hi " + family + "\xE2\x80\x8D" + " x";
    size_t start = 0, len = 0;
    ASSERT_TRUE(qui_emoji_next_cluster(text.data(), text.size(), 0, &start, &len));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(len, family.size());
    EXPECT_FALSE(qui_emoji_next_cluster(text.data(), text.size(), start + len, &start, &len));

    // Invalid bytes advance by one; the emoji after them is still found.
    const std::string messy = "\xFF\x80" "a\xF0\x9F\x98\x80";
    ASSERT_TRUE(qui_emoji_next_cluster(messy.data(), messy.size(), 0, &start, &len));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(len, 4u);

    // A joiner followed by plain text ends the cluster before the joiner.
    const std::string half = "\xF0\x9F\x98\x80\xE2\x80\x8D" "b";
    ASSERT_TRUE(qui_emoji_next_cluster(half.data(), half.size(), 0, &start, &len));
    EXPECT_EQ(len, 4u);
}

TEST(EmojiFlags, LettersOfRegionalPairs)
{
    char a = 0, b = 0;
    EXPECT_TRUE(qui_emoji_flag_letters("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, &a, &b));
    EXPECT_EQ(a, 'U');
    EXPECT_EQ(b, 'S');
    EXPECT_TRUE(qui_emoji_flag_letters("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 8, &a, &b));
    EXPECT_EQ(a, 'A');
    EXPECT_EQ(b, 'Z');
    EXPECT_FALSE(qui_emoji_flag_letters("\xF0\x9F\x87\xBA", 4, &a, &b));
    EXPECT_FALSE(qui_emoji_flag_letters("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 8, &a, &b));
}

// A sheet with one opaque cell (row U, column S) painted red in its top half.
std::vector<unsigned char> sheet(int w, int h)
{
    std::vector<unsigned char> rgba(size_t(w) * h * 4, 0);
    const int cw = w / 26, ch = h / 26;
    const int r = 'U' - 'A', c = 'S' - 'A';
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            unsigned char *p = &rgba[(size_t(r * ch + y) * w + size_t(c * cw + x)) * 4];
            p[0] = y < ch / 2 ? 255 : 0;
            p[2] = y < ch / 2 ? 0 : 255;
            p[3] = 255;
        }
    return rgba;
}

TEST(FlagSheet, CellsAndScaling)
{
    std::vector<unsigned char> bad = sheet(2600, 1300);
    EXPECT_FALSE(qui_flag_sheet_set(bad.data(), 2600, 1301)); // not a multiple of 26
    EXPECT_FALSE(qui_flag_sheet_set(bad.data(), 25, 26));

    std::vector<unsigned char> rgba = sheet(2600, 1300);
    ASSERT_TRUE(qui_flag_sheet_set(rgba.data(), 2600, 1300));
    EXPECT_TRUE(qui_flag_sheet_loaded());
    EXPECT_TRUE(qui_flag_sheet_has('u', 's'));
    EXPECT_FALSE(qui_flag_sheet_has('U', 'T'));
    EXPECT_FALSE(qui_flag_sheet_has('1', 'S'));

    QuiEmojiBitmap b{};
    ASSERT_TRUE(qui_flag_sheet_cell('U', 'S', 25, &b));
    EXPECT_EQ(b.width, 50); // cells of 100 x 50
    EXPECT_EQ(b.height, 25);
    const unsigned char *top = b.pixels;
    const unsigned char *bottom = b.pixels + (size_t(24) * 50) * 4;
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(bottom[2], 255);
    qui_emoji_bitmap_free(&b);
    EXPECT_EQ(b.pixels, nullptr);

    // The flag pair renders from the sheet; other clusters need the system renderer, absent here.
    qui_emoji_system_reset("/nonexistent/emoji.ttf");
    ASSERT_TRUE(qui_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 20, &b));
    EXPECT_EQ(b.height, 20);
    qui_emoji_bitmap_free(&b);
    EXPECT_FALSE(qui_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB9", 8, 20, &b)); // transparent cell
    EXPECT_FALSE(qui_emoji_render("\xF0\x9F\x98\x80", 4, 20, &b));
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_STREQ(qui_emoji_backend_name(), "none");
    EXPECT_FALSE(qui_emoji_available());
    qui_emoji_system_reset(nullptr);
}

const char *const kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

bool font_installed()
{
    FILE *f = std::fopen(kEmojiFont, "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

struct Picture {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char *at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

Picture render_system(const std::string &text, int px)
{
    QuiEmojiBitmap b{};
    Picture p;
    p.ok = qui_emoji_render_system(text.data(), text.size(), px, &b);
    if (p.ok) {
        p.width = b.width;
        p.height = b.height;
        p.rgba.assign(b.pixels, b.pixels + size_t(b.width) * b.height * 4);
    }
    qui_emoji_bitmap_free(&b);
    return p;
}

TEST(EmojiSystem, ColourFontDrawsWholeClusters)
{
    if (!font_installed())
        GTEST_SKIP() << "the colour emoji font (fonts-noto-color-emoji) is not installed";
    qui_emoji_system_reset(nullptr);
    EXPECT_TRUE(qui_emoji_available());
    EXPECT_STREQ(qui_emoji_backend_name(), "freetype");

    const Picture grin = render_system("\xF0\x9F\x98\x80", 32);
    ASSERT_TRUE(grin.ok);
    // The em is 32 / 1.33 pixels: one picture about that tall and as wide.
    EXPECT_GE(grin.height, 24);
    EXPECT_LE(grin.height, 32);
    EXPECT_GE(grin.width, 22);
    EXPECT_LE(grin.width, 34);
    const unsigned char *centre = grin.at(grin.width / 2, grin.height / 3);
    EXPECT_EQ(centre[3], 255);
    EXPECT_GT(centre[0], 200); // a yellow face
    EXPECT_GT(centre[1], 140);
    EXPECT_LT(centre[2], 120);
    EXPECT_EQ(grin.at(0, grin.height - 1)[3], 0); // transparent round the face
    // Edge pixels are not premultiplied: partly covered ones keep the face's colour.
    int edge = 0, dark = 0;
    for (int y = 0; y < grin.height; ++y)
        for (int x = 0; x < grin.width; ++x) {
            const unsigned char *p = grin.at(x, y);
            if (p[3] >= 20 && p[3] <= 200) {
                ++edge;
                dark += p[0] < 120;
            }
        }
    EXPECT_GT(edge, 0);
    EXPECT_LT(dark * 4, edge);

    // Joined sequences, skin tones, keycaps and region pairs are one picture each, as wide as one emoji.
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"family of three", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"thumbs up with tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"keycap #", "#\xEF\xB8\x8F\xE2\x83\xA3"},
        {"flag US", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"},
        {"heart FE0F", "\xE2\x9D\xA4\xEF\xB8\x8F"},
    };
    for (const Case &c : cases) {
        const Picture p = render_system(c.text, 32);
        ASSERT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.height, grin.height) << c.what;
        EXPECT_LE(p.width, grin.width * 3 / 2) << c.what;
        bool any = false;
        for (size_t i = 3; i < p.rgba.size() && !any; i += 4)
            any = p.rgba[i] != 0;
        EXPECT_TRUE(any) << c.what;
    }
    // Two emoji side by side are twice as wide.
    EXPECT_GE(render_system("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 32).width, grin.width * 2 - 1);

    // What the font cannot draw, sizes out of range and empty input give no picture.
    struct Refused {
        const char *what;
        std::string text;
        int px;
    } refused[] = {
        {"a letter the font lacks", "q", 32},
        {"private use", "\xEE\x80\x80", 32},
        {"zero size", "\xF0\x9F\x98\x80", 0},
        {"wider than 1024", "\xF0\x9F\x98\x80", 1400},
        {"empty", "", 32},
    };
    for (const Refused &r : refused) {
        QuiEmojiBitmap b{};
        EXPECT_FALSE(qui_emoji_render_system(r.text.data(), r.text.size(), r.px, &b)) << r.what;
        EXPECT_EQ(b.pixels, nullptr) << r.what;
        EXPECT_EQ(b.width, 0) << r.what;
    }

    // Without a sheet a flag pair comes from the font through the cluster entry point.
    QuiEmojiBitmap flag{};
    if (!qui_flag_sheet_has('F', 'R')) {
        ASSERT_TRUE(qui_emoji_render("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 8, 20, &flag));
        EXPECT_GT(flag.width, 0);
        qui_emoji_bitmap_free(&flag);
    }
}

TEST(EmojiSystem, NoneWithoutTheFont)
{
    qui_emoji_system_reset("/nonexistent/emoji.ttf");
    EXPECT_FALSE(qui_emoji_available());
    EXPECT_STREQ(qui_emoji_backend_name(), "none");
    QuiEmojiBitmap b{};
    EXPECT_FALSE(qui_emoji_render_system("\xF0\x9F\x98\x80", 4, 32, &b));
    EXPECT_FALSE(qui_emoji_render("\xF0\x9F\x98\x80", 4, 32, &b));
    EXPECT_EQ(b.pixels, nullptr);
    // A file that is no colour font does not count either.
    qui_emoji_system_reset("/usr/share/fonts/truetype/lato/Lato-Regular.ttf");
    EXPECT_FALSE(qui_emoji_available());
    qui_emoji_system_reset(nullptr);
}

TEST(FlagSheet, MissingFileRefused)
{
    EXPECT_FALSE(qui_flag_sheet_load(nullptr));
    EXPECT_FALSE(qui_flag_sheet_load(""));
    EXPECT_FALSE(qui_flag_sheet_load("/nonexistent/flags.png"));
}

} // namespace
