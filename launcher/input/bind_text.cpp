// Text helpers shared by the binding files: key names in both directions and the
// whole-file atomic replace every binding file is written through.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"

#include "platform/files.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

// Turns the key names of binding files into integer codes and back, and passes finished file text
// to an atomic rewrite. A code is an SDL scancode or 512 plus a mouse button, and 0 stands for no
// key, which is also the answer for a null, empty or unknown name. A write with a null or empty
// path returns false quietly, while one that the platform layer refuses also prints its reason to
// stderr.
bool qui_bind_write_text(const char *path, const std::string &text)
{
    if (!path || !*path)
        return false;
    char err[512];
    if (plat_file_rewrite(path, QUI_TEXT_FILE_MAX, text.data(), text.size(), err, sizeof err))
        return true;
    std::fprintf(stderr, "[launcher] not saved: %s\n", err);
    return false;
}

int qui_bind_parse_key_name(const char *value, unsigned flags)
{
    if (!value || !*value)
        return 0;
    // SDL ignores case here, and a name it knows wins over the aliases below.
    SDL_Scancode code = SDL_GetScancodeFromName(value);
    if (code != SDL_SCANCODE_UNKNOWN)
        return int(code);
    // The zeroed buffer and the limit of 39 keep the copy terminated; a longer name is cut.
    char low[40] = {};
    std::strncpy(low, value, 39);
    for (char *c = low; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // "Mouse3" gives 512 + 3 = 515, and the test for the end rejects "mouse10".
    if (flags & QUI_KEYNAME_MOUSE)
        if (std::strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5' && low[6] == '\0')
            return 512 + (low[5] - '0');
    if (flags & QUI_KEYNAME_MOUSE_ABBR) {
        if (std::strcmp(low, "lmb") == 0)
            return 513;
        if (std::strcmp(low, "mmb") == 0)
            return 514;
        if (std::strcmp(low, "rmb") == 0)
            return 515;
    }
    if (flags & QUI_KEYNAME_ALT) {
        if (std::strcmp(low, "lalt") == 0)
            return 226;
        if (std::strcmp(low, "ralt") == 0)
            return 230;
    }
    static const struct {
        const char *name;
        int code;
    } aliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
                   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49},
                   {"escape", 41}, {"esc", 41},    {"backspace", 42}};
    for (const auto &a : aliases)
        if (std::strcmp(low, a.name) == 0)
            return a.code;
    return 0;
}

std::string qui_bind_key_text(int code, bool mouse)
{
    // Without mouse, a code such as 513 fails the scancode range below and reads "None".
    if (mouse && code >= 513 && code <= 517)
        return "Mouse" + std::to_string(code - 512);
    if (code <= 0 || code >= SDL_NUM_SCANCODES)
        return "None";
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name && *name ? name : "None";
}
