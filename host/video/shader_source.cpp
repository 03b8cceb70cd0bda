// The shader program's source: a ".glsl" file as it is, or a one-pass
// ".glslp" preset that names such a file and may set its sampler. A preset
// with anything this host cannot honour is refused whole rather than drawn
// differently from what it asks.
#include "host/host.h"

#include "platform/files.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

constexpr size_t HOST_SHADER_MAX_BYTES = 131072;

char *host_text_trim(char *text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    char *start = text;
    while (blank(*start))
        start++;
    size_t n = std::strlen(start);
    while (n > 0 && blank(start[n - 1]))
        start[--n] = '\0';
    if (start != text)
        std::memmove(text, start, n + 1);
    return text;
}

char *host_shader_read_file(const char *path)
{
    if (!path)
        return nullptr;
    std::vector<uint8_t> bytes;
    char why[256];
    PlatReadResult r = plat_read_regular_file(path, HOST_SHADER_MAX_BYTES, bytes, why, sizeof why);
    if (r == PLAT_READ_OK && bytes.empty())
        std::snprintf(why, sizeof why, "the file is empty");
    if (r != PLAT_READ_OK || bytes.empty()) {
        // A missing file is no news (the shipped folder is tried first); any other
        // refusal says why the picture falls back.
        if (r != PLAT_READ_MISSING)
            std::fprintf(stderr, "[Video shader] cannot read %s: %s\n", path, why);
        return nullptr;
    }
    char *text = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!text)
        return nullptr;
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    return text;
}

namespace {

struct PresetRead
{
    bool shaders_one;  // the last "shaders" line said exactly 1
    char shader0[1024]; // a longer name cannot fit the joined path either
    bool shader0_long;
    bool rejected;
};

// One "key = value" line of a preset; false rejects the preset.
bool preset_line(PresetRead *r, char *line, unsigned *filter, unsigned *wrap)
{
    char *eq = std::strchr(line, '=');
    if (!eq)
        return false;
    *eq = '\0';
    const char *key = host_text_trim(line);
    char *value = host_text_trim(eq + 1);
    size_t n = std::strlen(value);
    if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
        value[n - 1] = '\0';
        value++;
    }
    if (std::strcmp(key, "shaders") == 0) {
        r->shaders_one = std::strcmp(value, "1") == 0;
    } else if (std::strcmp(key, "shader0") == 0) {
        r->shader0_long = std::strlen(value) >= sizeof r->shader0;
        std::snprintf(r->shader0, sizeof r->shader0, "%s", value);
    } else if (std::strcmp(key, "filter_linear0") == 0) {
        if (std::strcmp(value, "true") == 0)
            *filter = GL_LINEAR;
        else if (std::strcmp(value, "false") == 0)
            *filter = GL_NEAREST;
        else
            return false;
    } else if (std::strcmp(key, "wrap_mode0") == 0) {
        if (std::strcmp(value, "clamp_to_border") == 0)
            *wrap = GL_CLAMP_TO_BORDER;
        else if (std::strcmp(value, "clamp_to_edge") == 0)
            *wrap = GL_CLAMP_TO_EDGE;
        else
            return false;
    } else if (std::strcmp(key, "scale_type0") == 0) {
        // One pass drawn straight to the window: only the viewport scale fits.
        if (std::strcmp(value, "viewport") != 0)
            return false;
    } else if (std::strcmp(key, "scale0") == 0) {
        if (std::strcmp(value, "1") != 0 && std::strcmp(value, "1.0") != 0)
            return false;
    } else {
        return false;
    }
    return true;
}

char *load_preset(const char *path, char *text, unsigned *filter, unsigned *wrap)
{
    PresetRead r = {};
    for (char *line = text; line && !r.rejected;) {
        char *next = std::strchr(line, '\n');
        if (next)
            *next++ = '\0';
        host_text_trim(line);
        if (line[0] != '\0' && line[0] != '#' && !preset_line(&r, line, filter, wrap))
            r.rejected = true;
        line = next;
    }
    if (r.rejected || !r.shaders_one || r.shader0[0] == '\0' || r.shader0_long)
        return nullptr;
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    int folder = cut ? int(cut + 1 - path) : 0;
    char file[1024];
    int n = std::snprintf(file, sizeof file, "%.*s%s", folder, path, r.shader0);
    if (n < 0 || size_t(n) >= sizeof file)
        return nullptr;
    return host_shader_read_file(file);
}

} // namespace

char *host_shader_load_source(const char *path, unsigned *filter, unsigned *wrap)
{
    char *text = host_shader_read_file(path);
    if (!text)
        return nullptr;
    const char *dot = std::strrchr(path, '.');
    if (dot && std::strcmp(dot, ".glsl") == 0)
        return text;
    char *source = nullptr;
    if (dot && std::strcmp(dot, ".glslp") == 0)
        source = load_preset(path, text, filter, wrap);
    std::free(text);
    return source;
}
