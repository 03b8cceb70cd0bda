// The chat-effects overlay: its pad and memory effects frame by frame, the
// canvas sizes, the layers it composes from a fixture queue and the picture
// it leaves over the game through a software renderer.
#include "host/host.h"
#include "host/overlay/chat_overlay.h"

#include "machine/machine.h"
#include "runtime/guest_memory.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class ChatOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_chat_reset();
        host_chat_start();
    }
    void TearDown() override
    {
        host_chat_reset();
        if (!buffer.empty() && host_chat.pixels == buffer.data())
            host_chat.pixels = nullptr;
        std::free(host_chat.pixels);
        host_chat.pixels = nullptr;
        host_chat.pixel_capacity = 0;
        host_chat.texture = nullptr;
    }
    // A canvas of its own for the compose tests.
    void canvas(int w, int h)
    {
        buffer.assign(size_t(w) * size_t(h), 0xDEADBEEF);
        host_chat.canvas_w = w;
        host_chat.canvas_h = h;
        host_chat.pixels = buffer.data();
    }
    void drop_canvas() { host_chat.pixels = nullptr; }
    int opaque_in(int x0, int y0, int x1, int y1, uint32_t rgb) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (buffer[size_t(y) * host_chat.canvas_w + x] == (0xFF000000u | rgb))
                    ++n;
        return n;
    }
    std::vector<uint32_t> buffer;
};

ChatInputEffect input(int32_t kind, int32_t buttons, int32_t frames)
{
    ChatInputEffect e{};
    e.active = true;
    e.kind = kind;
    e.buttons = buttons;
    e.frames_left = frames;
    return e;
}

TEST_F(ChatOverlay, PadEffectsFollowTheirFrames)
{
    // A press of A with 3 frames left holds A down for exactly 3 frames.
    host_chat.input_effects[0] = input(CHAT_INPUT_PRESS, 0x80, 3);
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(host_chat_filter_pad(0x00), 0x80) << f;
    EXPECT_EQ(host_chat_filter_pad(0x00), 0x00);
    EXPECT_FALSE(host_chat.input_effects[0].active);

    // A pulse from 16: pressed at 16, released 15..8, pressed 7..1.
    host_chat.input_effects[1] = input(CHAT_INPUT_PULSE, 0x40, 16);
    std::string seen;
    for (int f = 0; f < 17; ++f)
        seen += host_chat_filter_pad(0x00) & 0x40 ? '1' : '0';
    EXPECT_EQ(seen, "10000000011111110");

    host_chat.input_effects[2] = input(CHAT_INPUT_BLOCK, 0x10, 1);
    EXPECT_EQ(host_chat_filter_pad(0x91), 0x81);
}

TEST_F(ChatOverlay, ReverseExchangesTheNamedPairs)
{
    struct Case {
        int32_t buttons;
        uint8_t in, out;
    } cases[] = {
        {0x0F, 0x02 | 0x08, 0x01 | 0x04}, // Left+Up becomes Right+Down
        {0x03, 0x02 | 0x08, 0x01 | 0x08}, // only left and right
        {0x0C, 0x01 | 0x04, 0x01 | 0x08}, // only up and down
        {0x0F, 0x03, 0x03},               // both held stay both held
        {0x0F, 0x80, 0x80},
    };
    for (const Case &c : cases) {
        host_chat.input_effects[3] = input(CHAT_INPUT_REVERSE, c.buttons, 2);
        EXPECT_EQ(host_chat_filter_pad(c.in), c.out) << c.buttons << " " << int(c.in);
    }
}

TEST_F(ChatOverlay, MemoryEffectsApplyAtTheirPeriod)
{
    ChatMemoryEffect e{};
    e.active = true;
    e.address = 0x0123;
    e.op = CHAT_MEMORY_ADD;
    e.value = 1;
    e.min = 0;
    e.max = 255;
    e.frames_left = 10;
    e.period = 4;
    e.cond_address = -1;
    host_chat.memory_effects[0] = e;
    ASSERT_TRUE(cyc_guest_poke(0x0123, 0));
    std::vector<int> values;
    for (int f = 0; f < 11; ++f) {
        host_chat_filter_pad(0);
        values.push_back(cyc_guest_peek(0x0123));
    }
    // Applied on the 1st, 5th and 9th frames, then over.
    EXPECT_EQ(values, (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3}));
    EXPECT_FALSE(host_chat.memory_effects[0].active);

    // A zero period from a careless feeder applies every frame instead of dividing by zero.
    e.period = 0;
    e.frames_left = 2;
    e.tick = 0;
    host_chat.memory_effects[0] = e;
    host_chat_filter_pad(0);
    host_chat_filter_pad(0);
    EXPECT_EQ(cyc_guest_peek(0x0123), 5);
}

TEST_F(ChatOverlay, MemoryOperations)
{
    struct Case {
        int32_t op, value, min, max;
        uint8_t before, after;
    } cases[] = {
        {CHAT_MEMORY_SET, 0x42, 0, 0, 0x10, 0x42},
        {CHAT_MEMORY_ADD, 10, 0, 255, 250, 255}, // raised past max: held at max
        {CHAT_MEMORY_ADD, 10, 0, 300, 250, 4},   // the low byte of 260
        {CHAT_MEMORY_ADD, -20, 5, 255, 10, 5},   // held at min
        {CHAT_MEMORY_OR, 0x0F, 0, 0, 0x30, 0x3F},
        {CHAT_MEMORY_AND, 0x0F, 0, 0, 0x3C, 0x0C},
    };
    for (const Case &c : cases) {
        ChatMemoryEffect e{};
        e.address = 0x0200;
        e.op = c.op;
        e.value = c.value;
        e.min = c.min;
        e.max = c.max;
        e.cond_address = -1;
        cyc_guest_poke(0x0200, c.before);
        host_chat_apply_memory_effect(&e);
        EXPECT_EQ(cyc_guest_peek(0x0200), c.after) << c.op << " " << c.value;
    }
}

TEST_F(ChatOverlay, ConditionsGateTheWrite)
{
    ChatMemoryEffect e{};
    e.active = true;
    e.address = 0x0300;
    e.op = CHAT_MEMORY_SET;
    e.value = 7;
    e.period = 1;
    e.frames_left = 2;
    e.cond_address = 0x0301;
    e.cond_value = 1;
    cyc_guest_poke(0x0300, 0);
    cyc_guest_poke(0x0301, 0);
    host_chat.memory_effects[0] = e;
    host_chat_filter_pad(0);
    EXPECT_EQ(cyc_guest_peek(0x0300), 0);
    cyc_guest_poke(0x0301, 1);
    host_chat_filter_pad(0);
    EXPECT_EQ(cyc_guest_peek(0x0300), 7);

    // A condition byte that cannot be read skips the write; the frames still count.
    e.cond_address = 0x4000;
    e.value = 9;
    e.frames_left = 1;
    host_chat.memory_effects[0] = e;
    host_chat_filter_pad(0);
    EXPECT_EQ(cyc_guest_peek(0x0300), 7);
    EXPECT_FALSE(host_chat.memory_effects[0].active);
}

TEST_F(ChatOverlay, InactiveOverlayClearsItsEffects)
{
    host_chat.input_effects[0] = input(CHAT_INPUT_PRESS, 0x80, 30);
    host_chat.memory_effects[0].active = true;
    host_chat.active = false;
    EXPECT_EQ(host_chat_filter_pad(0x01), 0x01);
    EXPECT_FALSE(host_chat.input_effects[0].active);
    EXPECT_FALSE(host_chat.memory_effects[0].active);
    EXPECT_FALSE(host_chat_has_content(0));
}

TEST(ChatCanvas, SizesFollowTheOutput)
{
    struct Case {
        int out_w, out_h, scale, w, h;
        bool drawn;
    } cases[] = {
        {1920, 1080, 3, 640, 360, true},
        {1280, 720, 2, 640, 360, true},
        {120, 1080, 3, 40, 360, false},
        {100, 100, 1, 100, 100, true},
        {63, 200, 1, 63, 200, false},
    };
    for (const Case &c : cases) {
        int s = 0, w = 0, h = 0;
        EXPECT_EQ(host_chat_canvas_size(c.out_w, c.out_h, &s, &w, &h), c.drawn) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(s, c.scale);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST_F(ChatOverlay, BlendingMixesIntoTranslucentPixels)
{
    canvas(4, 4);
    std::fill(buffer.begin(), buffer.end(), 0u);
    host_chat_fill_rect(0, 0, 1, 1, 0x102030, 128); // onto transparent: taken as it is
    EXPECT_EQ(buffer[0], 0x80102030u);
    host_chat_fill_rect(0, 0, 1, 1, 0xFFFFFF, 0); // alpha 0 draws nothing
    EXPECT_EQ(buffer[0], 0x80102030u);
    host_chat_fill_rect(0, 0, 1, 1, 0xF0F0F0, 128);
    // o = 128 + 127 * 128 / 255 = 191; c = (p * 127 * 128 / 255 + 128 * s) / 191.
    const uint32_t o = 191;
    auto ch = [&](uint32_t p, uint32_t s) { return (p * 127 * 128 / 255 + 128 * s) / o; };
    EXPECT_EQ(buffer[0], (o << 24) | (ch(0x10, 0xF0) << 16) | (ch(0x20, 0xF0) << 8) | ch(0x30, 0xF0));
    host_chat_fill_rect(-2, -2, 100, 100, 0x010203, 255); // clipped to the canvas, opaque
    for (uint32_t p : buffer)
        EXPECT_EQ(p, 0xFF010203u);
    drop_canvas();
}

TEST_F(ChatOverlay, GlyphsComeFromTheFontAndUnknownCharactersShowAQuestionMark)
{
    canvas(16, 8);
    std::fill(buffer.begin(), buffer.end(), 0u);
    host_chat_draw_glyph(0, 0, 1, 'A', 0xFFFFFF, 255);
    host_chat_draw_glyph(8, 0, 1, char(0xC3), 0xFFFFFF, 255);
    const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    const uint8_t q[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(buffer[size_t(i) * 16 + j] != 0, bool(a[i] & (1 << j))) << i << "," << j;
            EXPECT_EQ(buffer[size_t(i) * 16 + 8 + j] != 0, bool(q[i] & (1 << j))) << i << "," << j;
        }
    drop_canvas();
}

ChatMessage message(const char *name, const char *text, uint32_t color, uint32_t time, uint32_t life)
{
    ChatMessage m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.color = color;
    m.time_ms = time;
    m.lifetime_ms = life;
    return m;
}

void push(const ChatMessage &m)
{
    host_chat.messages[host_chat.message_head] = m;
    host_chat.message_head = (host_chat.message_head + 1) % CHAT_MESSAGE_SLOTS;
    if (host_chat.message_count < CHAT_MESSAGE_SLOTS)
        ++host_chat.message_count;
}

// Rows (canvas y) holding pixels of the name colour and of the text colour.
std::vector<int> rows_with(const std::vector<uint32_t> &b, int w, int h, uint32_t rgb, int x0, int x1)
{
    std::vector<int> rows;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x)
            if ((b[size_t(y) * w + x] & 0xFFFFFF) == rgb && (b[size_t(y) * w + x] >> 24) == 0xFF) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(ChatOverlay, MessagesStackOldestOnTopWithinTheLineLimit)
{
    canvas(640, 360);
    const uint32_t t = 100000;
    // Ten one-line messages of distinct colours, newest last; only eight lines fit.
    for (int i = 0; i < 10; ++i)
        push(message("n", "hello", 0x100000u * uint32_t(i + 1) + 0x0101, t - 100, 60000));
    ASSERT_TRUE(host_chat_has_content(t));
    host_chat_compose(t);
    // m = 360 * 3 / 100 + 2 = 12; eight lines start at 360 - 80 - 12 = 268.
    for (int i = 0; i < 10; ++i) {
        const uint32_t color = 0x100000u * uint32_t(i + 1) + 0x0101;
        std::vector<int> rows = rows_with(buffer, 640, 360, color, 6, 6 + 16);
        if (i < 2) {
            EXPECT_TRUE(rows.empty()) << "message " << i << " should be beyond the eight lines";
            continue;
        }
        ASSERT_FALSE(rows.empty()) << i;
        EXPECT_GE(rows.front(), 268 + 10 * (i - 2));
        EXPECT_LT(rows.back(), 268 + 10 * (i - 1));
    }
    // The text after "n:" is in the light text colour.
    EXPECT_FALSE(rows_with(buffer, 640, 360, 0xF0F0F0, 6 + 16, 6 + 56).empty());
    drop_canvas();
}

TEST_F(ChatOverlay, LongMessagesWrapAtSpacesAndExpiredOnesVanish)
{
    canvas(640, 360); // 32 characters a line
    const uint32_t t = 50000;
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "word" + std::to_string(i) + " ";
    push(message("", text.c_str(), 0x33CC66, t, 10000));
    push(message("gone", "old", 0x0000FF, t - 20000, 10000));
    push(message("fade", "x", 0xFF0000, t - 9997, 10000)); // 3 ms left: alpha below 1
    host_chat_compose(t);
    std::vector<int> rows = rows_with(buffer, 640, 360, 0x33CC66, 0, 640);
    ASSERT_FALSE(rows.empty());
    // 72 characters at 32 a line, broken at spaces: three lines, the last one at the bottom margin.
    EXPECT_EQ(rows.back() / 10, (360 - 12 - 1) / 10);
    EXPECT_LT(rows.front(), 360 - 12 - 20);
    EXPECT_GE(rows.front(), 360 - 12 - 30);
    EXPECT_TRUE(rows_with(buffer, 640, 360, 0x0000FF, 0, 640).empty());
    EXPECT_TRUE(rows_with(buffer, 640, 360, 0xFF0000, 0, 640).empty());
    drop_canvas();
}

TEST_F(ChatOverlay, EffectListVoteAndBanner)
{
    canvas(640, 360);
    const uint32_t t = 200000;
    ChatInputEffect e = input(CHAT_INPUT_BLOCK, 0x80, 125);
    std::snprintf(e.label, sizeof e.label, "No jumping");
    host_chat.input_effects[0] = e;
    ChatVote &v = host_chat.vote;
    std::snprintf(v.title, sizeof v.title, "Next effect");
    std::snprintf(v.options[0], sizeof v.options[0], "Slow");
    std::snprintf(v.options[1], sizeof v.options[1], "Fast");
    v.counts[0] = 1;
    v.counts[1] = 3;
    v.option_count = 2;
    v.winner = -1;
    v.top_percent = 50;
    v.show_countdown = true;
    v.start_ms = t - 1000;
    v.duration_ms = 30000;
    ChatBanner &b = host_chat.banner;
    std::snprintf(b.text, sizeof b.text, "HELLO");
    b.color = 0x55AAFF;
    b.start_ms = t;
    b.duration_ms = 5000;
    host_chat_compose(t);

    // "No jumping 3s": 13 characters right-aligned at the top, opaque gold.
    EXPECT_GT(opaque_in(640 - 8 * 13 - 6, 4, 640 - 6, 12, 0xFFD25A), 20);
    // The panel: 248 wide at (196, 180); the leading option's text is white, the other's muted.
    EXPECT_GT(opaque_in(200, 180 + 3, 440, 180 + 11, 0xFFD25A), 20);
    const int row0 = 180 + 15, row1 = 180 + 27;
    EXPECT_EQ(opaque_in(200, row0, 440, row0 + 8, 0xFFFFFF), 0);
    EXPECT_GT(opaque_in(200, row1, 440, row1 + 8, 0xFFFFFF), 10);
    // The banner at scale 2, centred: x = (640 - 80) / 2, y = 120 - 8.
    EXPECT_GT(opaque_in(280, 112, 360, 128, 0x55AAFF), 50);
    EXPECT_EQ(opaque_in(0, 112, 270, 128, 0x55AAFF), 0);

    // A decided vote lights the winner only.
    v.winner = 0;
    host_chat_compose(t);
    EXPECT_GT(opaque_in(200, row0, 440, row0 + 8, 0xFFFFFF), 10);
    EXPECT_EQ(opaque_in(200, row1, 440, row1 + 8, 0xFFFFFF), 0);
    drop_canvas();
}

TEST_F(ChatOverlay, DrawsOverThePictureThroughTheRenderer)
{
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    SDL_RenderSetLogicalSize(renderer, 256, 240);
    SDL_SetRenderDrawColor(renderer, 0x20, 0x40, 0x60, 0xFF);
    SDL_RenderClear(renderer);

    ChatBanner &b = host_chat.banner;
    std::snprintf(b.text, sizeof b.text, "WAVE");
    b.color = 0xFFFF00;
    b.start_ms = SDL_GetTicks();
    b.duration_ms = 60000;
    host_chat_draw(renderer);
    SDL_RenderPresent(renderer);

    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    EXPECT_EQ(w, 256); // the game's logical size is back
    EXPECT_EQ(h, 240);
    // Canvas 640 x 360 at scale 2: the banner's pixels are 4 x 4 blocks around y = 2 * 112.
    const uint32_t *px = static_cast<const uint32_t *>(surface->pixels);
    const int pitch = surface->pitch / 4;
    int yellow = 0, picture = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t p = px[size_t(y) * pitch + x] & 0xFFFFFF;
            if (p == 0xFFFF00) {
                ++yellow;
                EXPECT_GE(y, 2 * 112);
                EXPECT_LT(y, 2 * 128);
            }
            if (p == 0x204060)
                ++picture;
        }
    EXPECT_GT(yellow, 400);
    EXPECT_GT(picture, 1280 * 600); // the game picture elsewhere is untouched

    // Inactive: nothing is drawn.
    SDL_RenderClear(renderer);
    host_chat.active = false;
    host_chat_draw(renderer);
    SDL_RenderPresent(renderer);
    EXPECT_EQ(px[size_t(2 * 116) * pitch + 640] & 0xFFFFFF, 0x204060u);

    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    host_chat.texture = nullptr;
}

} // namespace

#include "mods/mods.h"
#include <algorithm>

namespace {

TEST(ChatPlugin, RegisteredWithTheModSystem)
{
    const auto &plugins = trusted_plugin_registry();
    auto it = plugins.find("vurudove.twitch-chat");
    ASSERT_NE(it, plugins.end());
    host_chat_reset();
    it->second();
    EXPECT_TRUE(host_chat.active);
    // Every commit runs the reset listeners first: the overlay sleeps until its plugin starts again.
    const auto &listeners = reset_listener_list();
    EXPECT_NE(std::find(listeners.begin(), listeners.end(), &host_chat_reset), listeners.end());
    host_chat.banner.duration_ms = 100;
    for (auto listener : listeners)
        listener();
    EXPECT_FALSE(host_chat.active);
    EXPECT_EQ(host_chat.banner.duration_ms, 0u);
}

} // namespace
