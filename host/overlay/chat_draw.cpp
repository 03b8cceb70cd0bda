// The overlay's picture: chat lines, the effect list, the vote panel and the
// banner composed on a small canvas (the output divided by an automatic
// scale) and enlarged over the game picture with nearest sampling.
#include "host/host.h"
#include "host/overlay/chat_overlay.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the shared state in host_chat into pixels each time host_chat_draw finds something live.
// It sizes the texture and pixel buffer to the canvas, lets host_chat_compose paint the layers
// into the buffer, then uploads and copies the result. The layers read canvas_w and canvas_h from
// host_chat, so both must be set before composing. Ages are unsigned tick differences, which stay
// right when the tick counter wraps. Messages sit in a ring: with message_head 0 the newest has
// index -1, which wraps to slot 47.
static const ChatMessage &nth_newest(int i)
{
    int idx = (host_chat.message_head - 1 - i) % CHAT_MESSAGE_SLOTS;
    if (idx < 0)
        idx += CHAT_MESSAGE_SLOTS;
    return host_chat.messages[idx];
}

// Clamped to the ring's size, so that a loop over nth_newest neither meets a slot twice nor runs
// on a negative count.
static int message_count()
{
    const int n = host_chat.message_count;
    return n < 0 ? 0 : n > CHAT_MESSAGE_SLOTS ? CHAT_MESSAGE_SLOTS : n;
}

static bool banner_running(uint32_t t)
{
    const ChatBanner &b = host_chat.banner;
    return b.duration_ms != 0 && t - b.start_ms < b.duration_ms;
}

static bool vote_running(uint32_t t)
{
    const ChatVote &v = host_chat.vote;
    return v.duration_ms != 0 && v.option_count != 0 && t - v.start_ms < v.duration_ms;
}

// 255, or fading over the last second; 0 once over.
static int fade_alpha(uint32_t start, uint32_t duration, uint32_t t)
{
    const uint32_t elapsed = t - start;
    if (elapsed >= duration)
        return 0;
    // With 500 ms left this gives 500 * 255 / 1000 = 127.
    const uint32_t remaining = duration - elapsed;
    return remaining >= 1000 ? 255 : int(remaining * 255 / 1000);
}

bool host_chat_has_content(uint32_t t)
{
    if (!host_chat.active)
        return false;
    if (banner_running(t) || vote_running(t))
        return true;
    for (const ChatInputEffect &e : host_chat.input_effects)
        if (e.active && e.label[0])
            return true;
    for (const ChatMemoryEffect &e : host_chat.memory_effects)
        if (e.active && e.label[0])
            return true;
    // Every stored message is tested, since lifetimes differ and an older one may outlast the
    // newest.
    if (host_chat_settings.show_messages)
        for (int i = 0, n = message_count(); i < n; ++i) {
            const ChatMessage &m = nth_newest(i);
            if (t - m.time_ms < m.lifetime_ms)
                return true;
        }
    return false;
}

bool host_chat_canvas_size(int out_w, int out_h, int *scale, int *w, int *h)
{
    int s = host_chat_settings.scale;
    // Rounds to the nearest multiple of 360 lines: 1080 gives 1260 / 360 = 3, so a 1920x1080
    // output gets a 640x360 canvas.
    if (s == 0)
        s = (out_h + 180) / 360;
    if (s < 1)
        s = 1;
    *scale = s;
    *w = out_w / s;
    *h = out_h / s;
    return *w >= 64 && *h >= 64;
}

// ---------------------------------------------------------------------------
// Messages

struct ChatLine
{
    // Points into the ring, so it holds only while the messages stay unchanged, which is the
    // length of one draw.
    const ChatMessage *message;
    int start, length; // a piece of the message's line text
    int name_chars;    // characters drawn in the message's colour
    int alpha;
    // The whole line text, not just the piece; start indexes into it.
    char text[300];
};

// Works in two passes: the first walks from the newest message back, wrapping each into pieces
// until max_lines is used up; the second draws the blocks in reverse. The height of the stack must
// be known before the first line can be placed at the bottom.
static void draw_messages(uint32_t t)
{
    const ChatOverlaySettings &cfg = host_chat_settings;
    const int W = host_chat.canvas_w, H = host_chat.canvas_h;
    // Characters per line. Glyphs advance 8 pixels, so a canvas 640 wide gives 32 characters, or
    // 256 pixels.
    int L = W / 20;
    L = L < 16 ? 16 : L > 48 ? 48 : L;
    const int max_lines = cfg.max_lines > 64 ? 64 : cfg.max_lines;

    // Collected newest first; each message's pieces stay in reading order.
    static ChatLine lines[64];
    // One block per message, giving its first entry in lines and its number of pieces. The ring's
    // 48 slots keep blocks below 64.
    int blocks_start[64], blocks_count[64], blocks = 0, collected = 0;
    for (int i = 0, n = message_count(); i < n && collected < max_lines; ++i) {
        const ChatMessage &m = nth_newest(i);
        const uint32_t age = t - m.time_ms;
        if (age >= m.lifetime_ms)
            continue;
        const uint32_t remaining = m.lifetime_ms - age;
        const int alpha = remaining >= 1000 ? 255 : int(remaining * 255 / 1000);
        // With under 4 ms left the alpha rounds down to 0, and such a message would take up a line
        // without being seen.
        if (alpha < 1)
            continue;
        char text[300];
        if (m.name[0])
            std::snprintf(text, sizeof text, "%.31s: %.255s", m.name, m.text);
        else
            std::snprintf(text, sizeof text, "%.255s", m.text);
        const int len = int(std::strlen(text));
        // The colon after the name shares its colour; a system line is coloured throughout.
        const int name_chars = m.name[0] ? int(strnlen(m.name, sizeof m.name)) + 1 : len;

        int pieces[40][2], count = 0, pos = 0;
        while (pos < len && count < 40) {
            int piece = len - pos;
            if (piece > L) {
                piece = L;
                // Looks back from the full width for a space, but not past the middle: with L =
                // 32, k runs from 32 to 17. A space at k = L still allows a full piece. Without
                // one, the word is cut at L. As pieces before the last have at least L / 2 + 1
                // characters, 288 characters at L = 16 need at most 32 of the 40 entries.
                for (int k = L; k >= L / 2 + 1; --k)
                    if (text[pos + k] == ' ') {
                        piece = k;
                        break;
                    }
            }
            pieces[count][0] = pos;
            pieces[count][1] = piece;
            ++count;
            pos += piece;
            while (pos < len && text[pos] == ' ')
                ++pos;
        }
        // When the oldest shown message does not fit, its first pieces are kept and its tail is
        // dropped.
        const int take = count < max_lines - collected ? count : max_lines - collected;
        blocks_start[blocks] = collected;
        blocks_count[blocks] = take;
        ++blocks;
        for (int k = 0; k < take; ++k) {
            ChatLine &line = lines[collected++];
            line.message = &m;
            line.start = pieces[k][0];
            line.length = pieces[k][1];
            line.name_chars = name_chars;
            line.alpha = alpha;
            // text lives only for this pass of the loop, while the lines are drawn after it, hence
            // the copy with its terminator.
            std::memcpy(line.text, text, size_t(len) + 1);
        }
    }
    if (collected == 0)
        return;

    // Right alignment moves the column, not the text: lines still start at a common left edge, and
    // a full one ends its box 8 pixels from the border.
    const int box_x = cfg.align_right ? W - 8 * L - 12 : 4;
    const int text_x = cfg.align_right ? W - 8 * L - 10 : 6;
    const int m = H * cfg.margin_percent / 100 + 2;
    // At the bottom the stack grows upwards: H = 360, 3 percent and 8 lines give m = 12 and y =
    // 360 - 80 - 12 = 268.
    int y = cfg.messages_on_top ? m : H - 10 * collected - m;
    // Oldest message on top, newest at the bottom.
    for (int b = blocks - 1; b >= 0; --b) {
        for (int k = 0; k < blocks_count[b]; ++k, y += 10) {
            const ChatLine &line = lines[blocks_start[b] + k];
            const int a = line.alpha;
            host_chat_fill_rect(box_x, y - 1, 8 * line.length + 4, 10, 0x0C0C14, 150 * a / 255);
            for (int c = 0; c < line.length; ++c) {
                const int at = line.start + c;
                const uint32_t color = at < line.name_chars ? line.message->color : 0xF0F0F0;
                const int x = text_x + 8 * c;
                host_chat_draw_glyph(x + 1, y + 1, 1, line.text[at], 0x000000, a * 3 / 4);
                host_chat_draw_glyph(x, y, 1, line.text[at], color, a);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Effect list, vote, banner

static void draw_effect_row(const char *label, int32_t frames_left, int *y)
{
    char text[64];
    // Frames become seconds at 60 per second, rounded up: 61 frames show 2s and 60 show 1s. The
    // 64-bit sum keeps the largest count from overflowing.
    std::snprintf(text, sizeof text, "%.39s %lds", label, long((int64_t(frames_left) + 59) / 60));
    const int n = int(std::strlen(text));
    const int W = host_chat.canvas_w;
    // The box follows the text length and always ends 4 pixels from the right border.
    host_chat_fill_rect(W - 8 * n - 9, *y - 2, 8 * n + 5, 11, 0x241A04, 190);
    for (int k = 0; k < n; ++k) {
        const int x = W - 8 * n - 6 + 8 * k;
        host_chat_draw_glyph(x + 1, *y + 1, 1, text[k], 0x000000, 191);
        host_chat_draw_glyph(x, *y, 1, text[k], 0xFFD25A, 255);
    }
    *y += 13;
}

// Both lists share y, so memory effects continue below the pad effects without a gap for unlisted
// ones.
static void draw_effects()
{
    int y = 4;
    for (const ChatInputEffect &e : host_chat.input_effects)
        if (e.active && e.label[0])
            draw_effect_row(e.label, e.frames_left, &y);
    for (const ChatMemoryEffect &e : host_chat.memory_effects)
        if (e.active && e.label[0])
            draw_effect_row(e.label, e.frames_left, &y);
}

static void draw_shadowed(int x, int y, const char *text, uint32_t color, int alpha)
{
    for (int k = 0; text[k]; ++k) {
        host_chat_draw_glyph(x + 8 * k + 1, y + 1, 1, text[k], 0x000000, alpha * 3 / 4);
        host_chat_draw_glyph(x + 8 * k, y, 1, text[k], color, alpha);
    }
}

static void draw_vote(uint32_t t)
{
    const ChatVote &v = host_chat.vote;
    // vote_running only rules out a count of zero; a negative one is stopped here.
    if (!vote_running(t) || v.option_count <= 0)
        return;
    const int f = fade_alpha(v.start_ms, v.duration_ms, t);
    if (f == 0)
        return;
    const int options = v.option_count > CHAT_VOTE_OPTIONS ? CHAT_VOTE_OPTIONS : v.option_count;
    int64_t total = 0;
    int32_t top = 0;
    for (int j = 0; j < options; ++j) {
        total += v.counts[j];
        if (v.counts[j] > top)
            top = v.counts[j];
    }
    const int W = host_chat.canvas_w, H = host_chat.canvas_h;
    // The panel is 248 wide: 30 characters of 8 pixels and a border of 4 on each side.
    const int x = (W - 248) / 2, y = H * v.top_percent / 100;
    host_chat_fill_rect(x, y, 248, 12 * options + 18, 0x0C0C14, 190 * f / 255);

    // Panel texts are cut at 30 characters.
    char title[64];
    // The countdown rounds up, so 1001 ms shows 2s and the last second shows 1s.
    if (v.show_countdown)
        std::snprintf(title, sizeof title, "%.22s %us", v.title, unsigned((v.start_ms + v.duration_ms - t + 999) / 1000));
    else
        std::snprintf(title, sizeof title, "%.29s", v.title);
    title[30] = '\0';
    draw_shadowed(x + 4, y + 3, title, 0xFFD25A, f);

    for (int j = 0; j < options; ++j) {
        const int yj = y + 15 + 12 * j;
        const bool winner = v.winner >= 0 && v.winner == j;
        // A bar is the option's share of all votes, 240 pixels being the whole: counts of 3 and 1
        // give 180 and 60. No votes means no bar instead of a division by zero.
        const int bar = total > 0 ? int(240 * int64_t(v.counts[j]) / total) : 0;
        host_chat_fill_rect(x + 4, yj - 1, bar, 10, winner ? 0x3C8C3C : 0x2A3A6A, 220 * f / 255);
        char row[64];
        std::snprintf(row, sizeof row, "%d %-20.20s %4d", j + 1, v.options[j], int(v.counts[j]));
        row[30] = '\0';
        // While undecided, all options tied for the lead are bright, and none before the first
        // vote. Afterwards only the winner is.
        const bool bright = winner || (v.winner < 0 && top > 0 && v.counts[j] == top);
        draw_shadowed(x + 4, yj, row, bright ? 0xFFFFFF : 0xB4B4C8, f);
    }
}

static void draw_banner(uint32_t t)
{
    const ChatBanner &b = host_chat.banner;
    if (!banner_running(t))
        return;
    const int a = fade_alpha(b.start_ms, b.duration_ms, t);
    if (a == 0)
        return;
    const int W = host_chat.canvas_w, H = host_chat.canvas_h;
    int n = int(strnlen(b.text, sizeof b.text));
    int scale = 2, y = H / 3 - 8;
    // Double size needs 16 pixels per character. On a 640 canvas 39 characters fit that way, 40 to
    // 79 drop to single size, and longer text is cut to 79.
    if (16 * n > W - 8) {
        scale = 1;
        y = H / 3 - 4;
        if (8 * n > W - 8)
            n = (W - 8) / 8;
    }
    host_chat_draw_text((W - 8 * scale * n) / 2, y, scale, b.text, n, b.color, a, true);
}

void host_chat_compose(uint32_t t)
{
    // Zero is fully transparent, so the game shows wherever no layer paints. Later layers cover
    // earlier ones, which leaves the banner on top.
    std::memset(host_chat.pixels, 0, size_t(host_chat.canvas_w) * size_t(host_chat.canvas_h) * 4);
    if (host_chat_settings.show_messages)
        draw_messages(t);
    draw_effects();
    draw_vote(t);
    draw_banner(t);
}

// The renderer the canvas texture belongs to: a texture dies with its renderer.
static SDL_Renderer *texture_owner;

void host_chat_draw(SDL_Renderer *renderer)
{
    const uint32_t t = SDL_GetTicks();
    if (!renderer || !host_chat_has_content(t))
        return;
    // Only the pointer is dropped: SDL frees a renderer's textures along with it, so destroying
    // this one again would be an error.
    if (renderer != texture_owner)
        host_chat.texture = nullptr;
    int out_w = 0, out_h = 0, s = 1, W = 0, H = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || !host_chat_canvas_size(out_w, out_h, &s, &W, &H))
        return;
    if (!host_chat.texture || W != host_chat.canvas_w || H != host_chat.canvas_h) {
        if (host_chat.texture)
            SDL_DestroyTexture(host_chat.texture);
        host_chat.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, W, H);
        texture_owner = renderer;
        host_chat.canvas_w = W;
        host_chat.canvas_h = H;
        // The pointer stays null after a failure, so the next call tries again.
        if (!host_chat.texture)
            return;
        SDL_SetTextureBlendMode(host_chat.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(host_chat.texture, SDL_ScaleModeNearest);
    }
    const int64_t need = int64_t(W) * H;
    // The buffer only grows. If realloc fails, the old block and its capacity remain valid for
    // later calls.
    if (need > host_chat.pixel_capacity) {
        void *grown = std::realloc(host_chat.pixels, size_t(need) * 4);
        if (!grown)
            return;
        host_chat.pixels = static_cast<uint32_t *>(grown);
        host_chat.pixel_capacity = need;
    }
    host_chat_compose(t);
    SDL_UpdateTexture(host_chat.texture, nullptr, host_chat.pixels, 4 * W);

    // The overlay is placed in output pixels, so the game's logical size and scaling are set aside
    // for the copy and put back afterwards; otherwise the next game picture would be drawn without
    // them.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    const SDL_bool integer = SDL_RenderGetIntegerScale(renderer);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    // Division remainders stay uncovered at the right and bottom: 1000 pixels at scale 3 give 333
    // * 3 = 999.
    const SDL_Rect dst = {0, 0, s * W, s * H};
    SDL_RenderCopy(renderer, host_chat.texture, nullptr, &dst);
    SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
    SDL_RenderSetIntegerScale(renderer, integer);
}
