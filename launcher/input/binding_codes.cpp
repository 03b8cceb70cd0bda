// The integer forms of a binding and how they read: a gamepad code is a button + 1, an
// axis direction 100 + 2 x axis (+1 positive), or 1000 + a mask of buttons held
// together; a key code is a scancode or 512 + a mouse button.
#include "launcher/input/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns stored binding numbers and SDL input names into the short texts the launcher shows, and
// tests console ids against a few known spellings. The functions that label a code or a pad input
// format into a local buffer and finish through copy_cut, so a small caller buffer gets a
// shortened but terminated text. Two styles of pad names exist side by side: qui_pad_binding_label
// uses the launcher's renamed buttons, while qui_binds_pad_input_label keeps SDL's own names.
bool equal_nocase(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    // True only when both strings end together, so "wii" does not match "wiiu".
    return *a == *b;
}

// Copies at most size - 1 bytes and then terminates, so a text of 10 bytes in a buffer of 8 keeps
// its first 7. The text itself must not be null, because strlen reads it unchecked.
void copy_cut(char *out, size_t size, const char *text)
{
    if (!out || size == 0)
        return;
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

int qui_is_wii(const char *console_id)
{
    return equal_nocase(console_id, "wii") || equal_nocase(console_id, "nintendowii");
}

int qui_is_gamecube(const char *console_id)
{
    return equal_nocase(console_id, "gamecube") || equal_nocase(console_id, "gcn");
}

int qui_is_saturn(const char *console_id)
{
    return equal_nocase(console_id, "saturn") || equal_nocase(console_id, "sega saturn");
}

const char *qui_pad_button_name(int button)
{
    // SDL gives null for a number outside its button range, which ends as the plain word "button".
    const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name || !*name)
        return "button";
    // The launcher names buttons as the console faces read them.
    static const struct {
        const char *sdl;
        const char *ours;
    } renames[] = {{"back", "select"},
                   {"leftstick", "l3"},
                   {"rightstick", "r3"},
                   {"leftshoulder", "l1"},
                   {"rightshoulder", "r1"}};
    for (const auto &r : renames)
        if (std::strcmp(name, r.sdl) == 0)
            return r.ours;
    return name;
}

// A direction of an axis as the console's inputs are named: the triggers are l2 and
// r2, a stick's directions ls_ or rs_ and the way it is pushed (up is negative).
static void pad_axis_name(int axis, bool positive, char *out, size_t size)
{
    static const struct {
        int axis;
        const char *negative, *positive;
    } names[] = {{SDL_CONTROLLER_AXIS_LEFTX, "ls_left", "ls_right"},
                 {SDL_CONTROLLER_AXIS_LEFTY, "ls_up", "ls_down"},
                 {SDL_CONTROLLER_AXIS_RIGHTX, "rs_left", "rs_right"},
                 {SDL_CONTROLLER_AXIS_RIGHTY, "rs_up", "rs_down"},
                 {SDL_CONTROLLER_AXIS_TRIGGERLEFT, "l2-", "l2"},
                 {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "r2-", "r2"}};
    for (const auto &n : names)
        if (n.axis == axis) {
            std::snprintf(out, size, "%s", positive ? n.positive : n.negative);
            return;
        }
    // An axis outside the table still gets a label, SDL's name or "axis" followed by the sign of
    // the direction.
    const char *sdl = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
    std::snprintf(out, size, "%s%c", sdl && *sdl ? sdl : "axis", positive ? '+' : '-');
}

void qui_pad_binding_label(int code, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    char text[96];
    if (code <= 0) {
        std::snprintf(text, sizeof text, "(unbound)");
    } else if (code < 100) {
        // Buttons are stored one higher so that 0 can mean unbound: code 1 is SDL button 0.
        std::snprintf(text, sizeof text, "%s", qui_pad_button_name(code - 1));
    } else if (code < 1000) {
        // Since 100 is even, the lowest bit alone carries the direction. Code 103 gives axis 3 / 2
        // = 1 and an odd number, so it reads "ls_down"; 102 is the same axis pushed up, "ls_up".
        pad_axis_name((code - 100) / 2, (code & 1) != 0, text, sizeof text);
    } else {
        // Each set bit is an SDL button number. Code 1003 leaves mask 3, bits 0 and 1, and reads
        // "a + b"; code 1000 leaves no bits and reads "(unbound)".
        unsigned mask = static_cast<unsigned>(code - 1000);
        std::string joined;
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit)) {
                if (!joined.empty())
                    joined += " + ";
                joined += qui_pad_button_name(bit);
            }
        if (joined.empty())
            joined = "(unbound)";
        // A chord of many buttons can outgrow the 96 bytes of text, so the joined string is cut
        // here.
        copy_cut(text, sizeof text, joined.c_str());
    }
    copy_cut(out, size, text);
}

void qui_binds_key_name(int code, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    char text[64];
    // Mouse codes are tested first because they lie above SDL's scancode range and would otherwise
    // read "(unbound)".
    if (code >= 513 && code <= 517) {
        std::snprintf(text, sizeof text, "Mouse%d", code - 512);
    } else {
        const char *name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        std::snprintf(text, sizeof text, "%s", name && *name ? name : "(unbound)");
    }
    copy_cut(out, size, text);
}

void qui_binds_pad_input_label(int kind, int number, int direction, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    char text[64];
    if (kind == 1) {
        const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(number));
        std::snprintf(text, sizeof text, "%s", name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        const char *name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(number));
        // A direction of 0 counts as positive here; only a negative one gives the minus sign.
        std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        std::snprintf(text, sizeof text, "(unbound)");
    }
    copy_cut(out, size, text);
}

void qui_binds_snes_button_label(const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    if (!name || !*name) {
        copy_cut(out, size, "(unbound)");
        return;
    }
    static const struct {
        const char *name;
        const char *label;
    } table[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
    // Several stored names can share one label, as "Lb" and "L1" both read "L1". A name that the
    // table lacks is shown as it was given.
    for (const auto &t : table)
        if (equal_nocase(name, t.name)) {
            copy_cut(out, size, t.label);
            return;
        }
    copy_cut(out, size, name);
}
