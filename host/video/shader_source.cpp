// The shader program's source: a ".glsl" file as it is, or a one-pass
// ".glslp" preset that names such a file and may set its sampler. A preset
// with anything this host cannot honour is refused whole rather than drawn
// differently from what it asks.
#include "host/host.h"

#include "platform/files.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

constexpr size_t HOST_SHADER_MAX_BYTES = 131072;

char host_shader_error[256];

template <class... Args>
static void shader_error(const char *format, Args... args)
{
    // A long reason is cut at the buffer's end.
    if (std::snprintf(host_shader_error, sizeof host_shader_error, format, args...) < 0)
        host_shader_error[0] = '\0';
}

// The file's name without its folders, for the reasons.
static const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    return cut ? cut + 1 : path;
}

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
    if (r == PLAT_READ_OK && bytes.empty()) {
        std::snprintf(why, sizeof why, "the file is empty");
        shader_error("%s is empty", base_name(path));
    } else if (r != PLAT_READ_OK) {
        shader_error("%s cannot be read (%s)", base_name(path), why);
    }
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
        if (line[0] != '\0' && line[0] != '#') {
            char copy[96];
            std::snprintf(copy, sizeof copy, "%s", line);
            if (!preset_line(&r, line, filter, wrap)) {
                r.rejected = true;
                shader_error("%s: \"%s\" is not a setting this one-pass output can honour", base_name(path), copy);
            }
        }
        line = next;
    }
    if (r.rejected)
        return nullptr;
    if (!r.shaders_one || r.shader0[0] == '\0' || r.shader0_long) {
        shader_error("%s: a preset here has exactly one pass (shaders = 1) and names its shader0 file",
                     base_name(path));
        return nullptr;
    }
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    int folder = cut ? int(cut + 1 - path) : 0;
    char file[1024];
    int n = std::snprintf(file, sizeof file, "%.*s%s", folder, path, r.shader0);
    if (n < 0 || size_t(n) >= sizeof file) {
        shader_error("%s: its shader0 path is too long", base_name(path));
        return nullptr;
    }
    char *source = host_shader_read_file(file);
    if (!source) {
        char reason[sizeof host_shader_error];
        std::snprintf(reason, sizeof reason, "%s", host_shader_error);
        shader_error("%s: its shader %s", base_name(path), reason);
    }
    return source;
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
    else
        shader_error("%s is neither a .glsl shader nor a .glslp preset", base_name(path));
    std::free(text);
    return source;
}

char *host_shader_program_source(const char *path, unsigned *filter, unsigned *wrap)
{
    if (!path)
        return nullptr;
    static const char k_shipped[] = "assets/shaders/";
    char shipped_error[sizeof host_shader_error] = "";
    if (std::strncmp(path, k_shipped, sizeof k_shipped - 1) == 0) {
        char *base = SDL_GetBasePath();
        if (base) {
            char joined[1024];
            int n = std::snprintf(joined, sizeof joined, "%s%s", base, path);
            SDL_free(base);
            if (n >= 0 && size_t(n) < sizeof joined) {
                char *source = host_shader_load_source(joined, filter, wrap);
                if (source)
                    return source;
                char why[64];
                if (plat_check_regular_file(joined, SIZE_MAX, why, sizeof why) != PLAT_READ_MISSING)
                    std::snprintf(shipped_error, sizeof shipped_error, "%s", host_shader_error);
            }
        }
    }
    char *source = host_shader_load_source(path, filter, wrap);
    // A shipped preset that is there but cannot load says why, not that the current
    // folder has none of that name.
    char why[64];
    if (!source && shipped_error[0] && plat_check_regular_file(path, SIZE_MAX, why, sizeof why) == PLAT_READ_MISSING)
        std::snprintf(host_shader_error, sizeof host_shader_error, "%s", shipped_error);
    return source;
}

bool host_shader_check(const char *path, char *why, size_t why_size)
{
    unsigned filter = 0, wrap = 0;
    char *source = host_shader_program_source(path, &filter, &wrap);
    if (why && why_size)
        std::snprintf(why, why_size, "%s", source ? "" : host_shader_error);
    std::free(source);
    return source != nullptr;
}
