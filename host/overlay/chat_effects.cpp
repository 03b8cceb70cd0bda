// The chat-effects overlay as a built-in mod plugin: it wakes when the mod
// system starts "vurudove.twitch-chat" and is reset at every commit. Its pad
// effects change the first player's pad before each emulated frame; its memory
// effects write the guest's RAM at intervals.
#include "host/host.h"
#include "host/overlay/chat_overlay.h"

#include "mods/quarn_mods.h"
#include "runtime/guest_memory.h"

#include <cstring>

// Owns the state the overlay is drawn from and advances its timed effects by one frame per call of
// host_chat_filter_pad. Memory effects run first, then the pad effects change the pad byte in slot
// order, each working on the result of the one before. Nothing acts until host_chat_start sets
// active, and host_chat_reset clears it again.
ChatOverlayState host_chat;

// Filled by position, so the values must keep the field order of ChatOverlaySettings.
const ChatOverlaySettings host_chat_settings = {
    true,  // show_messages
    false, // align_right
    false, // messages_on_top
    8,     // max_lines
    0,     // scale: automatic
    3,     // margin_percent
};

void host_chat_start()
{
    host_chat.active = true;
}

// Old message texts stay in their slots but are out of reach with a count of 0. Texture, pixels
// and canvas size are kept for reuse.
void host_chat_reset()
{
    host_chat.active = false;
    host_chat.message_head = 0;
    host_chat.message_count = 0;
    std::memset(&host_chat.banner, 0, sizeof host_chat.banner);
    std::memset(&host_chat.vote, 0, sizeof host_chat.vote);
    std::memset(host_chat.input_effects, 0, sizeof host_chat.input_effects);
    std::memset(host_chat.memory_effects, 0, sizeof host_chat.memory_effects);
}

void host_chat_register()
{
    (void)quarn_mods_add_reset_listener(host_chat_reset);
    (void)quarn_mods_register_plugin("vurudove.twitch-chat", host_chat_start);
}

// The comma expression registers the plugin during static initialisation; the value true is only
// there to initialise the constant.
[[maybe_unused]] static const bool k_chat_registered = (host_chat_register(), true);

void host_chat_apply_memory_effect(ChatMemoryEffect *e)
{
    // A failed read or a different value skips this application only; the caller still counts the
    // frame.
    if (e->cond_address >= 0) {
        uint8_t cond = 0;
        if (!cyc_guest_peek_into(uint16_t(e->cond_address), &cond) || cond != e->cond_value)
            return;
    }
    int32_t cur = cyc_guest_peek(e->address);
    int32_t next;
    switch (e->op) {
    case CHAT_MEMORY_SET:
        next = e->value;
        break;
    case CHAT_MEMORY_ADD:
        // Only this operation honours min and max: 3 plus -5 with min 0 stores 0, not 254.
        next = e->value + cur;
        if (next < e->min)
            next = e->min;
        if (next > e->max)
            next = e->max;
        break;
    case CHAT_MEMORY_OR:
        next = cur | e->value;
        break;
    default:
        next = cur & e->value;
        break;
    }
    (void)cyc_guest_poke(e->address, uint8_t(next & 0xFF));
}

// Both bits are cleared before either is set, so nothing is lost: 0x81 with bits 0x02 and 0x01
// becomes 0x82, and two held bits stay held.
static uint8_t swap_bits(uint8_t pad, uint8_t a, uint8_t b)
{
    bool has_a = pad & a, has_b = pad & b;
    pad = uint8_t(pad & ~(a | b));
    if (has_a)
        pad |= b;
    if (has_b)
        pad |= a;
    return pad;
}

uint8_t host_chat_filter_pad(uint8_t pad)
{
    // Clearing on every inactive frame keeps effects queued before the start from acting later.
    if (!host_chat.active) {
        std::memset(host_chat.input_effects, 0, sizeof host_chat.input_effects);
        std::memset(host_chat.memory_effects, 0, sizeof host_chat.memory_effects);
        return pad;
    }
    for (ChatMemoryEffect &e : host_chat.memory_effects) {
        if (!e.active)
            continue;
        int32_t period = e.period < 1 ? 1 : e.period; // a zero period would divide by zero
        // Tick 0 counts, so an effect acts on its first frame: period 30 over 60 frames applies at
        // ticks 0 and 30.
        if (e.tick % period == 0)
            host_chat_apply_memory_effect(&e);
        e.tick += 1;
        if (--e.frames_left <= 0)
            e.active = false;
    }
    for (ChatInputEffect &e : host_chat.input_effects) {
        if (!e.active)
            continue;
        const uint8_t buttons = uint8_t(e.buttons);
        switch (e.kind) {
        case CHAT_INPUT_PRESS:
            pad |= buttons;
            break;
        case CHAT_INPUT_PULSE:
            // Eight frames pressed, eight released, counting down.
            if ((e.frames_left / 8) % 2 == 0)
                pad |= buttons;
            break;
        case CHAT_INPUT_BLOCK:
            pad = uint8_t(pad & ~buttons);
            break;
        default:
            // Either bit of a pair reverses that whole pair; the two axes are independent.
            if (buttons & 0x03)
                pad = swap_bits(pad, 0x02, 0x01);
            if (buttons & 0x0C)
                pad = swap_bits(pad, 0x08, 0x04);
            break;
        }
        // Counted after acting, so an effect with 1 frame left still works once.
        if (--e.frames_left <= 0)
            e.active = false;
    }
    return pad;
}
