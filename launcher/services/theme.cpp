// The launcher's colour theme: a built-in palette per console family, with the colours
// a game's theme_game.ini overrides; and the asset root the theme file lives in.
#include "launcher/services/theme.h"

#include "launcher/model/text_util.h"
#include "launcher/services/host_config.h"
#include "launcher/services/services.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Builds the launcher's colours in two layers: a palette chosen by console key, then the colours a
// game's theme_game.ini replaces. Reading the file fills one shared set of overrides, with a mask
// bit for each colour that was given, and resolving a theme copies the marked ones over the
// palette. The file must therefore be loaded before a theme is resolved, or the palette shows
// alone. The folder it is read from is the game's assets directory where there is one, else the
// folder itself, and the last answer is remembered.
const char *const kColorKeys[QUI_THEME_COLOR_COUNT] = {
    "background", "background2", "panel",   "panel_hovered", "control", "control_hovered", "border",     "accent",
    "accent_dim", "accent_text", "accent2", "text",          "text_muted", "good",          "warn",      "focus_ring"};

QuiColor rgb(float r, float g, float b) { return QuiColor{r, g, b, 1.0f}; }

// Index i counts the colour fields from background, in the order of the key table: 7 is accent, 15
// focus_ring. Reordering the struct or the table alone would send overrides to the wrong colour.
// The scan line colour comes after these sixteen and cannot be overridden.
QuiColor *color_slot(QuiTheme &t, int i) { return &t.background + i; }

// The other palettes start from this one, and the layout metrics are set nowhere else here, so a
// change to a metric reaches every family.
QuiTheme default_palette()
{
    QuiTheme t{};
    t.background = rgb(0.039f, 0.051f, 0.086f);
    t.background2 = rgb(0.071f, 0.09f, 0.145f);
    t.panel = rgb(0.078f, 0.102f, 0.157f);
    t.panel_hovered = rgb(0.125f, 0.165f, 0.243f);
    t.control = rgb(0.106f, 0.137f, 0.208f);
    t.control_hovered = rgb(0.145f, 0.188f, 0.278f);
    t.border = rgb(0.169f, 0.208f, 0.314f);
    t.accent = rgb(0.604f, 0.361f, 1.0f);
    t.accent_dim = rgb(0.431f, 0.247f, 0.812f);
    t.accent_text = rgb(1.0f, 1.0f, 1.0f);
    t.accent2 = rgb(0.604f, 0.361f, 1.0f);
    t.text = rgb(0.925f, 0.933f, 0.965f);
    t.text_muted = rgb(0.529f, 0.565f, 0.659f);
    t.good = rgb(0.275f, 0.89f, 0.608f);
    t.warn = rgb(0.961f, 0.698f, 0.235f);
    t.focus_ring = rgb(0.22f, 0.882f, 0.902f);
    t.scanline_color = QuiColor{0.0f, 0.0f, 0.0f, 0.18f};
    t.spacing_tiny = 4;
    t.spacing_small = 8;
    t.spacing = 16;
    t.spacing_large = 24;
    t.corner_radius = 6;
    t.window_corner_radius = 14;
    t.row_height = 44;
    t.font_size = 18;
    t.button_height = 34;
    t.font_size_small = 13;
    t.focus_ring_width = 2.5f;
    t.backdrop_style = 0;
    // Shares its storage with scanlines, so 1 turns the scan lines on.
    t.style_flag = 1;
    return t;
}

// A dark base with one accent: the families other than the default and nes differ in
// their accents only.
QuiTheme accent_palette(QuiColor accent, QuiColor accent_dim, int style)
{
    QuiTheme t = default_palette();
    t.accent = accent;
    t.accent2 = accent;
    t.accent_dim = accent_dim;
    t.style_flag = style;
    return t;
}

// Replaces the surfaces, accents and text colours; good, warn and the focus ring stay as in the
// default.
QuiTheme nes_palette()
{
    QuiTheme t = default_palette();
    t.background = rgb(0.051f, 0.055f, 0.063f);
    t.background2 = rgb(0.086f, 0.094f, 0.106f);
    t.panel = rgb(0.098f, 0.106f, 0.118f);
    t.panel_hovered = rgb(0.149f, 0.161f, 0.18f);
    t.control = rgb(0.125f, 0.137f, 0.153f);
    t.control_hovered = rgb(0.173f, 0.188f, 0.212f);
    t.border = rgb(0.2f, 0.216f, 0.239f);
    t.accent = rgb(0.898f, 0.196f, 0.153f);
    t.accent_dim = rgb(0.659f, 0.118f, 0.09f);
    t.accent_text = rgb(1.0f, 1.0f, 1.0f);
    t.accent2 = rgb(0.898f, 0.196f, 0.153f);
    t.text = rgb(0.925f, 0.925f, 0.933f);
    t.text_muted = rgb(0.541f, 0.557f, 0.588f);
    t.style_flag = 1;
    return t;
}

QuiTheme playstation_palette()
{
    QuiTheme t = default_palette();
    t.background = rgb(0.031f, 0.035f, 0.055f);
    t.background2 = rgb(0.055f, 0.063f, 0.098f);
    t.panel = rgb(0.067f, 0.075f, 0.114f);
    t.panel_hovered = rgb(0.106f, 0.118f, 0.173f);
    t.control = rgb(0.090f, 0.102f, 0.149f);
    t.control_hovered = rgb(0.129f, 0.145f, 0.204f);
    t.accent = rgb(0.267f, 0.553f, 0.969f);
    t.accent2 = t.accent;
    t.accent_dim = rgb(0.180f, 0.384f, 0.710f);
    // The one family here without scan lines.
    t.style_flag = 0;
    return t;
}

// Stops at end and not at a terminator, so it works on a slice of the file's text. Taking '\r' as
// a blank lets files with CRLF line ends parse the same way.
const char *skip_blanks(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    return p;
}

const char *trim_end(const char *start, const char *end)
{
    while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return end;
}

QuiThemeOverrides g_overrides;
std::string g_root_folder;
std::string g_root_answer;

} // namespace

QuiThemeOverrides *qui_theme_overrides() { return &g_overrides; }

// Takes one line without its newline, already trimmed at the front, and returns 1 when it stored a
// colour. "accent = #102030 ; dark" gives the key "accent" and the value "#102030", six digits, so
// alpha stays 1.0. A refused line leaves the overrides untouched.
int qui_theme_parse(const char *start, const char *end, QuiThemeOverrides *o)
{
    const char *eq = static_cast<const char *>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (!eq)
        return 0;
    const char *key_end = trim_end(start, eq);
    size_t key_len = static_cast<size_t>(key_end - start);
    int index = -1;
    // Length and bytes must both match, so "text" is not taken for "text_muted", and case counts.
    for (int i = 0; i < QUI_THEME_COLOR_COUNT; ++i)
        if (strlen(kColorKeys[i]) == key_len && memcmp(kColorKeys[i], start, key_len) == 0)
            index = i;
    const char *v = skip_blanks(eq + 1, end);
    // The value ends at ';' or at a '#' that follows a blank.
    const char *vend = v;
    // The test vend > v lets the value's own leading '#' through; in "#102030 # dark" the second
    // one ends it.
    while (vend < end && *vend != ';' && !(*vend == '#' && vend > v && (vend[-1] == ' ' || vend[-1] == '\t')))
        ++vend;
    vend = trim_end(v, vend);
    // The length without the '#'. An empty value is caught first, as 0 - 1 would wrap to a huge
    // size.
    size_t digits = vend > v ? static_cast<size_t>(vend - v) - 1 : 0;
    if (index < 0 || vend <= v || *v != '#' || (digits != 6 && digits != 8))
        return 0;
    // Red, green, blue, then the optional alpha: two digits each.
    float channels[4] = {0, 0, 0, 1.0f};
    for (size_t i = 0; i < digits / 2; ++i)
        if (!qui_hex_byte(v + 1 + 2 * i, &channels[i]))
            return 0;
    QuiColor c{channels[0], channels[1], channels[2], channels[3]};
    // Reached only when each digit pair was read. If a key appears twice, the later line wins.
    o->colors[index] = c;
    // One bit per colour: accent, index 7, sets 128. Sixteen colours fill the 16 bits, so a
    // further key would need a wider mask.
    o->mask = static_cast<uint16_t>(o->mask | (1u << index));
    return 1;
}

int qui_theme_read_file(const char *path)
{
    // Each read starts from nothing, so colours from an earlier file do not linger. The loaded
    // mark is set before the file is opened: a missing or unreadable file counts as loaded too and
    // is not tried again by qui_theme_load_game_ini.
    memset(&g_overrides, 0, sizeof g_overrides);
    g_overrides.loaded = true;
    if (!path)
        return 0;
    // The first 64 KB are the theme; a file of any size is read no further than that.
    PlatReadResult found;
    char why[256];
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, &found, why, sizeof why);
    if (!f) {
        // A game without a theme file is normal and passes silently; other failures are reported.
        if (found != PLAT_READ_MISSING)
            fprintf(stderr, "quarn-ui: cannot read %s: %s\n", path, why);
        return 0;
    }
    std::string text(65536, '\0');
    size_t n = fread(&text[0], 1, text.size(), f);
    fclose(f);
    text.resize(n);

    int accepted = 0;
    bool colors = false;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        // The last line may lack its newline.
        if (!eol)
            eol = end;
        const char *s = skip_blanks(p, eol);
        const char *e = trim_end(s, eol);
        // Moves on before the checks below, since their continue statements would otherwise return
        // to the same line for ever.
        p = eol < end ? eol + 1 : end;
        if (s == e)
            continue;
        if (*s == '[') {
            // "[colors]" or the same word with any eighth character.
            colors = e - s == 8 && memcmp(s + 1, "colors", 6) == 0;
            continue;
        }
        // Comments, lines outside [colors] and lines without '=' are passed over silently. A line
        // in the section that has '=' but a bad key or value is reported.
        if (*s == ';' || !colors || !memchr(s, '=', static_cast<size_t>(e - s)))
            continue;
        if (qui_theme_parse(s, e, &g_overrides))
            ++accepted;
        else
            fprintf(stderr, "quarn-ui: theme_game.ini: skipped \"%.*s\"\n", static_cast<int>(e - s), s);
    }
    // Counts accepted lines, so a key given twice adds two.
    return accepted;
}

void qui_theme_load_game_ini(const char *asset_folder)
{
    // The first read settles the overrides for later calls, whichever folder they name.
    if (g_overrides.loaded || !asset_folder)
        return;
    char root[4096];
    // Leaves the loaded mark unset, so a later call can still find the file.
    if (!qui_asset_root(asset_folder, root, sizeof root))
        return;
    if (strlen(root) + strlen("/theme_game.ini") > 4198)
        return;
    std::string path = std::string(root) + "/theme_game.ini";
    qui_theme_read_file(path.c_str());
}

// The order of the tests matters, as several keys begin alike: "psp" and "ps2" come before the
// general "ps", and "gba" and "gbc" before "gb". A new key must go above any shorter prefix that
// would catch it. An empty or unknown key gets the default palette.
QuiTheme qui_theme_family(const char *k)
{
    if (!k || !*k)
        return default_palette();
    auto eq = [&](const char *s) { return strcmp(k, s) == 0; };
    auto starts = [&](const char *s) { return strncmp(k, s, strlen(s)) == 0; };
    if (eq("xbox") || eq("XBOX") || eq("ogxbox"))
        return accent_palette(rgb(0.243f, 0.749f, 0.275f), rgb(0.165f, 0.525f, 0.188f), 1);
    if (eq("gamecube"))
        return accent_palette(rgb(0.451f, 0.365f, 0.859f), rgb(0.318f, 0.255f, 0.612f), 1);
    if (eq("saturn"))
        return accent_palette(rgb(0.306f, 0.482f, 0.855f), rgb(0.212f, 0.333f, 0.600f), 1);
    if (qui_text_ieq(k, "vb"))
        return accent_palette(rgb(0.902f, 0.122f, 0.161f), rgb(0.620f, 0.082f, 0.110f), 1);
    if (qui_text_ieq(k, "psp"))
        return accent_palette(rgb(0.733f, 0.749f, 0.776f), rgb(0.506f, 0.518f, 0.541f), 1);
    if (qui_text_ieq(k, "cdi"))
        return accent_palette(rgb(0.133f, 0.604f, 0.827f), rgb(0.090f, 0.420f, 0.580f), 1);
    if (eq("ps2"))
        return accent_palette(rgb(0.196f, 0.376f, 0.847f), rgb(0.137f, 0.263f, 0.596f), 1);
    if (eq("dreamcast") || eq("DREAMCAST") || eq("dc"))
        return accent_palette(rgb(0.953f, 0.459f, 0.133f), rgb(0.667f, 0.322f, 0.094f), 1);
    if (qui_text_istarts(k, "ps"))
        return playstation_palette();
    if (qui_text_istarts(k, "gba"))
        return accent_palette(rgb(0.400f, 0.302f, 0.800f), rgb(0.278f, 0.212f, 0.561f), 1);
    // Needs a second character, so the rest is never empty. A key such as "neogeo" matches nothing
    // inside and falls through to the default, while "n64dd" is taken by the "n64" prefix.
    if ((k[0] == 'n' || k[0] == 'N') && k[1]) {
        const char *r = k + 1;
        if (qui_text_istarts(r, "es"))
            return nes_palette();
        if (qui_text_istarts(r, "ds"))
            return accent_palette(rgb(0.545f, 0.576f, 0.612f), rgb(0.380f, 0.404f, 0.431f), 1);
        if (starts("n64") || starts("N64"))
            return accent_palette(rgb(0.133f, 0.545f, 0.294f), rgb(0.094f, 0.384f, 0.204f), 1);
    }
    if (starts("gbc"))
        return accent_palette(rgb(0.659f, 0.251f, 0.757f), rgb(0.459f, 0.176f, 0.529f), 1);
    if (starts("gb"))
        return accent_palette(rgb(0.545f, 0.675f, 0.059f), rgb(0.380f, 0.471f, 0.039f), 1);
    if (starts("ge"))
        return accent_palette(rgb(0.086f, 0.455f, 0.878f), rgb(0.059f, 0.318f, 0.616f), 1);
    return default_palette();
}

// Returns a fresh copy on each call; the overrides change its colours but not its metrics or its
// style.
QuiTheme qui_theme_resolve(const char *console_key)
{
    QuiTheme t = qui_theme_family(console_key);
    for (int i = 0; i < QUI_THEME_COLOR_COUNT; ++i)
        if (g_overrides.mask & (1u << i))
            *color_slot(t, i) = g_overrides.colors[i];
    return t;
}

bool qui_dir_exists(const char *path)
{
    struct stat st;
    // stat follows links, so a link to a directory counts as one.
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns the length without the terminator, or 0 with an empty string in out when there is no
// answer.
size_t qui_asset_root(const char *folder, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!folder || !*folder || strlen(folder) > 4095 || !out)
        return 0;
    // The disk is looked at only when the folder differs from the last one asked for. An assets
    // directory created in between is not noticed until another folder has been asked for.
    if (g_root_folder != folder) {
        std::string f = folder;
        // "/games/demo//" becomes "/games/demo"; a lone "/" is kept.
        while (f.size() > 1 && (f.back() == '/' || f.back() == '\\'))
            f.pop_back();
        std::string assets = f + "/assets";
        g_root_answer = qui_dir_exists(assets.c_str()) ? assets : f;
        // Stored as it was passed in, trailing slashes included, since the comparison above uses
        // that form.
        g_root_folder = folder;
    }
    // Room for the terminator is needed: an answer of 11 characters takes a buffer of 12. The path
    // is refused and never cut short, and a later call with a larger buffer gets the remembered
    // answer.
    if (g_root_answer.size() + 1 > size)
        return 0;
    memcpy(out, g_root_answer.c_str(), g_root_answer.size() + 1);
    return g_root_answer.size();
}
