// Desktop file pickers. No desktop dialog toolkit is part of this system, so
// the dialogs report that no picker is available and the launcher's own
// browser serves every request; the pattern description, the extension test
// and its warning (an SDL message box) keep the launcher's wording.
#include "launcher/services/file_pickers.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool ascii_equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return *a == *b;
}

static bool matches_any(const char *p)
{
    return std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0;
}

// The listed patterns joined by ", ", or "Any file"; `other` says "*" or "*.*" was among them.
static std::string pattern_list(const char *const *patterns, int count, bool *other)
{
    std::string list;
    std::vector<const char *> seen;
    *other = false;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        if (matches_any(p)) {
            *other = true;
            continue;
        }
        bool dup = false;
        for (const char *s : seen)
            dup = dup || ascii_equal_nocase(s, p);
        if (dup)
            continue;
        seen.push_back(p);
        if (!list.empty())
            list += ", ";
        list += (p[0] == '*' && p[1] == '.') ? p + 1 : p;
    }
    return list;
}

void qui_picker_filter_text(const char *label, const char *const *patterns, int count, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    bool other = false;
    std::string list = pattern_list(patterns, count, &other);
    if (list.empty())
        list = "Any file";
    else if (other)
        list += " (other filenames also shown)";
    // A label that already ends in its own parenthesised list, such as
    // "GLSL shader (.glsl .glslp)", is shown alone: one list per filter.
    const size_t label_len = label ? std::strlen(label) : 0;
    if (label_len > 0 && label[label_len - 1] == ')' && std::strchr(label, '('))
        std::snprintf(out, size, "%s", label);
    else if (label_len > 0)
        std::snprintf(out, size, "%s (%s)", label, list.c_str());
    else
        std::snprintf(out, size, "%s", list.c_str());
}

int qui_picker_check_extension(const char *title, const char *const *patterns, int count, char *picked)
{
    if (!patterns || count <= 0 || !picked)
        return 0;
    const char *slash = std::strrchr(picked, '/');
    const char *backslash = std::strrchr(picked, '\\');
    const char *name = slash > backslash ? slash : backslash;
    name = name ? name + 1 : picked;
    const char *ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char *p = patterns[i];
        if (!p)
            continue;
        if (matches_any(p))
            return 0;
        if (ext && p[0] == '*' && p[1] == '.' && p[2] && ascii_equal_nocase(p + 1, ext))
            return 0;
    }
    bool other = false;
    std::string list = pattern_list(patterns, count, &other);
    if (list.empty())
        list = "Any file";
    char text[768];
    std::snprintf(text, sizeof text, "This file type is not supported here.\nChoose a file with one of these extensions: %s",
                  list.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title && *title ? title : "Select file", text, nullptr);
    picked[0] = '\0';
    return 1;
}

bool qui_picker_native_available()
{
    return false;
}

int qui_picker_open_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    (void)title;
    (void)patterns;
    (void)count;
    (void)label;
    return -1; // no desktop dialog: the caller opens the built-in browser
}

int qui_picker_save_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    (void)title;
    (void)patterns;
    (void)count;
    (void)label;
    return -1;
}

int qui_picker_select_folder(const char *title, const char *start_folder, char *out, size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    (void)title;
    (void)start_folder;
    return -1;
}

bool qui_picker_selftest()
{
    const char *v = std::getenv("QUARN_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0)
        return false;
    std::printf("[picker-selftest] native_available=%d\n", qui_picker_native_available() ? 1 : 0);
    char path[4096];
    int result = qui_picker_open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", result == -1 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
