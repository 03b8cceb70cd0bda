// The chat-effects overlay's tables: chat messages, one vote, one banner and
// the timed pad and memory effects. Whatever feeds them runs on the frame
// loop's thread and keeps the counts and texts within their fields.
#pragma once
#include <cstdint>

struct SDL_Texture;

constexpr int CHAT_MESSAGE_SLOTS = 48;
constexpr int CHAT_VOTE_OPTIONS = 5;
constexpr int CHAT_INPUT_EFFECTS = 8;
constexpr int CHAT_MEMORY_EFFECTS = 16;

struct ChatMessage
{
    char name[32]; // empty for a system line
    char text[256];
    uint32_t color; // 0xRRGGBB
    uint32_t time_ms;
    uint32_t lifetime_ms;
};

struct ChatBanner
{
    char text[96];
    uint32_t color;
    uint32_t start_ms;
    uint32_t duration_ms; // 0: no banner
};

struct ChatVote
{
    char title[32];
    char options[CHAT_VOTE_OPTIONS][24];
    int32_t counts[CHAT_VOTE_OPTIONS];
    int32_t option_count; // 0: no vote
    int32_t winner;       // negative while undecided
    int32_t top_percent;  // panel top in percent of the canvas height
    bool show_countdown;
    uint32_t start_ms;
    uint32_t duration_ms; // 0: no vote
};

// Kinds of a pad effect; any other value reverses directions.
constexpr int32_t CHAT_INPUT_PRESS = 0;
constexpr int32_t CHAT_INPUT_PULSE = 1;
constexpr int32_t CHAT_INPUT_BLOCK = 2;
constexpr int32_t CHAT_INPUT_REVERSE = 3;

struct ChatInputEffect
{
    bool active;
    int32_t kind;
    int32_t buttons; // pad bits: A 0x80 ... Right 0x01
    int32_t frames_left;
    char label[40]; // empty: not listed on screen
};

// Operations of a memory effect; any other value masks with AND.
constexpr int32_t CHAT_MEMORY_SET = 0;
constexpr int32_t CHAT_MEMORY_ADD = 1;
constexpr int32_t CHAT_MEMORY_OR = 2;
constexpr int32_t CHAT_MEMORY_AND = 3;

struct ChatMemoryEffect
{
    bool active;
    uint16_t address;
    int32_t op;
    int32_t value;
    int32_t min;
    int32_t max;
    int32_t frames_left;
    int32_t period; // frames between applications, at least 1
    int32_t tick;   // frames since the start
    int32_t cond_address; // negative: unconditional
    uint8_t cond_value;
    char label[40];
};

struct ChatOverlayState
{
    bool active;
    ChatMessage messages[CHAT_MESSAGE_SLOTS];
    int32_t message_head; // the slot after the newest message
    int32_t message_count;
    ChatBanner banner;
    ChatVote vote;
    ChatInputEffect input_effects[CHAT_INPUT_EFFECTS];
    ChatMemoryEffect memory_effects[CHAT_MEMORY_EFFECTS];
    // The drawing surface, kept while the output size stays the same.
    SDL_Texture *texture;
    uint32_t *pixels; // ARGB8888
    int64_t pixel_capacity;
    int32_t canvas_w, canvas_h;
};

// Fixed presentation choices of the overlay.
struct ChatOverlaySettings
{
    bool show_messages;
    bool align_right;
    bool messages_on_top;
    int32_t max_lines;
    int32_t scale; // 0: automatic
    int32_t margin_percent;
};

extern ChatOverlayState host_chat;
extern const ChatOverlaySettings host_chat_settings;

void host_chat_register();
void host_chat_start();
void host_chat_reset();
void host_chat_apply_memory_effect(ChatMemoryEffect *effect);

// The canvas for an output of out_w x out_h: the scale and the canvas size;
// false when the canvas would be narrower or lower than 64.
bool host_chat_canvas_size(int out_w, int out_h, int *scale, int *w, int *h);
// Whether anything is to be drawn at SDL tick t.
bool host_chat_has_content(uint32_t t);
// Clears the canvas (host_chat.pixels, canvas_w x canvas_h) and draws every layer at tick t.
void host_chat_compose(uint32_t t);

void host_chat_fill_rect(int x, int y, int w, int h, uint32_t color, int alpha);
void host_chat_draw_glyph(int x, int y, int scale, char c, uint32_t color, int alpha);
void host_chat_draw_text(int x, int y, int scale, const char *text, int length, uint32_t color, int alpha,
                         bool outline);
