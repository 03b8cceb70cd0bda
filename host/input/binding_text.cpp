// The two text forms of a binding as config.ini, the launcher and the virtual
// pad script write them: SDL key names, and SDL controller button and axis
// names with "+" for chords and a trailing sign for axis directions.
#include "host/host.h"
#include "launcher/input/input.h"

#include <SDL_gamecontroller.h>
#include <SDL_keyboard.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// One extra spelling of a key and the SDL scancode it stands for. The parser compares it without
// regard to case.
struct KeyAlias
{
    const char *name;
    int code;
};

// Names people write that are not SDL's own key names.
const KeyAlias k_key_aliases[] = {
    {"enter", SDL_SCANCODE_RETURN}, {"esc", SDL_SCANCODE_ESCAPE},
    {"lshift", SDL_SCANCODE_LSHIFT}, {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},   {"rctrl", SDL_SCANCODE_RCTRL},
};

const char *skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    return s;
}

// Cuts the text to fit and always ends it with a zero byte; with a size of 0 it writes nothing, so
// out may then point at no room at all.
void copy_text(char *out, size_t size, const char *text)
{
    if (size)
        std::snprintf(out, size, "%s", text);
}

} // namespace

// True means the text was understood, which includes unbound: blank text and "none" in any case
// give code 0. On false *code keeps its old value, so a caller can preset a default.
bool host_parse_key_binding(const char *text, int *code)
{
    if (!text)
        return false;
    text = skip_blanks(text);
    if (!*text || strcasecmp(text, "none") == 0) {
        *code = 0;
        return true;
    }
    // SDL's own names are tried first, so an alias matters only for text SDL does not know.
    SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) {
        *code = int(sc);
        return true;
    }
    for (const KeyAlias &alias : k_key_aliases) {
        if (strcasecmp(text, alias.name) == 0) {
            *code = alias.code;
            return true;
        }
    }
    return false;
}

// Codes outside 1..511, and scancodes SDL has no name for, become "None", which the parser reads
// back as 0. The result is snprintf's: the full length of the name, which is size or more when the
// text was cut.
int host_format_key_binding(int code, char *out, size_t size)
{
    const char *name = nullptr;
    if (code >= 1 && code <= 511)
        name = SDL_GetScancodeName(SDL_Scancode(code));
    if (!name || !*name)
        name = "None";
    return std::snprintf(out, size, "%s", name);
}

// Works on a trimmed, lower-case copy that ends before the first comma, so "A , x" reads as "a"
// and gives 1. As with keys, blank text or "none" is a valid 0, and *code is untouched on false.
bool host_parse_pad_binding(const char *text, int *code)
{
    if (!text)
        return false;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", skip_blanks(text));
    if (char *comma = std::strchr(buf, ','))
        *comma = '\0';
    size_t len = std::strlen(buf);
    while (len > 0 && (buf[len - 1] == ' ' || buf[len - 1] == '\t'))
        buf[--len] = '\0';
    for (size_t i = 0; i < len; i++)
        buf[i] = char(std::tolower(static_cast<unsigned char>(buf[i])));

    if (len == 0 || std::strcmp(buf, "none") == 0) {
        *code = 0;
        return true;
    }

    // A sign at the very end marks an axis direction, so this comes before the split at "+".
    // "leftx+" is axis 0 and gives 101, "righty-" is axis 3 and gives 106; "a+" fails because "a"
    // is no axis.
    char sign = buf[len - 1];
    if (sign == '+' || sign == '-') {
        buf[len - 1] = '\0';
        SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(buf);
        if (axis == SDL_CONTROLLER_AXIS_INVALID)
            return false;
        *code = 100 + 2 * int(axis) + (sign == '+' ? 1 : 0);
        return true;
    }

    // Buttons held together: every part must be a button name.
    uint32_t mask = 0;
    char *part = buf;
    for (;;) {
        char *plus = std::strchr(part, '+');
        if (plus)
            *plus = '\0';
        SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(part);
        // The empty part covers a doubled or leading "+", as in "a++b". The upper limit keeps the
        // mask within the bits the formatter reads back.
        if (!*part || button == SDL_CONTROLLER_BUTTON_INVALID || int(button) >= HOST_PAD_BUTTONS)
            return false;
        mask |= 1u << int(button);
        if (!plus)
            break;
        part = plus + 1;
    }
    // The count is taken from the mask, so a repeated button counts once: "a+a" gives mask 1 and
    // the plain code 1, while "a+b" gives mask 3 and code 1003.
    int count = __builtin_popcount(mask);
    *code = count == 1 ? __builtin_ctz(mask) + 1 : 1000 + int(mask);
    return true;
}

void host_format_pad_binding(int code, char *out, size_t size)
{
    if (!size)
        return;
    if (code <= 0) {
        copy_text(out, size, "none");
        return;
    }
    if (code <= 99) {
        const char *name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code - 1));
        copy_text(out, size, name ? name : "none");
        return;
    }
    // The base 100 is even, so an odd code is the positive direction: 103 is axis 1 with "+".
    if (code <= 999) {
        const char *name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis((code - 100) / 2));
        std::snprintf(out, size, "%s%c", name ? name : "none", (code & 1) ? '+' : '-');
        return;
    }
    // Bits above the known buttons are dropped, and a code with none left, such as 1000 itself,
    // reads as "none".
    uint32_t mask = uint32_t(code - 1000) & ((1u << HOST_PAD_BUTTONS) - 1);
    if (!mask) {
        copy_text(out, size, "none");
        return;
    }
    out[0] = '\0';
    size_t used = 0;
    bool any = false;
    for (int b = 0; b < HOST_PAD_BUTTONS; b++) {
        if (!(mask & (1u << b)))
            continue;
        const char *name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b));
        int n = std::snprintf(out + used, size - used, "%s%s", any ? "+" : "", name ? name : "?");
        // snprintf has already written the part that fitted, so the zero byte goes back to the old
        // end. Stopping here also keeps size - used at 1 or more.
        if (n < 0 || size_t(n) >= size - used) {
            // A name that does not fit ends the text where the previous one ended.
            out[used] = '\0';
            break;
        }
        used += size_t(n);
        any = true;
    }
}

// Each half is made only when its code is not 0, then the joined text is put in capitals in place.
void host_binding_label(const HostBinding *b, char *out, size_t size)
{
    if (!size)
        return;
    char key_half[32] = "";
    char pad_half[48] = "";
    if (b->key != 0)
        host_format_key_binding(b->key, key_half, sizeof key_half);
    // Controller inputs by the names the launcher shows where they are bound
    // ("select + l3", "r1", "r2"), so a binding reads the same in both places.
    if (b->pad != 0)
        qui_pad_binding_label(b->pad, pad_half, sizeof pad_half);
    if (b->key != 0 && b->pad != 0)
        std::snprintf(out, size, "%s / %s", key_half, pad_half);
    else if (b->key != 0)
        copy_text(out, size, key_half);
    else if (b->pad != 0)
        copy_text(out, size, pad_half);
    else
        copy_text(out, size, "unbound");
    for (char *p = out; *p; p++)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
}
