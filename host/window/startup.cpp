// The host's entry surface towards the command-line runner: the window
// options, start-up before the ROM is read (settings, keybinds.ini's Zapper
// keys, the mod catalog, the launcher's place), the error message box and the
// two setters the runner hands the ROM path and the capture request through.
#include "host/host.h"
#include "host/window/startup_internal.h"
#include "host/menu/launcher_handoff.h"
#include "host/menu/menu_internal.h"

#include "runtime/diag_session.h"
#include "runtime/runtime.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

char host_config_path[1024];
char host_rom_path[1024];
const GameHooks *host_game_hooks;
bool host_disk_system;
const char *host_virtual_pad_path;
const char *host_mods_root;
char host_mods_off_reason[600];
int32_t host_exit_after = -1;
bool host_hidden;
bool host_uncapped;
bool host_pause_unfocused;
bool host_paused;
bool host_force_launcher;
const char *host_capture_path;
int32_t host_capture_every;

// The last --config was longer than the path buffer and is refused: writing the
// settings to a cut path could replace another file.
static bool host_config_too_long;

void host_parse_option(const char *arg, const char *value)
{
    if (!arg)
        return;
    if (std::strcmp(arg, "--virtual-pad") == 0) {
        host_virtual_pad_path = value;
    } else if (std::strcmp(arg, "--mods-root") == 0) {
        host_mods_root = value;
    } else if (std::strcmp(arg, "--exit-after") == 0) {
        long n = value ? std::strtol(value, nullptr, 10) : 0;
        host_exit_after = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
    } else if (std::strcmp(arg, "--config") == 0) {
        if (!value)
            return;
        host_config_too_long = std::strlen(value) >= sizeof host_config_path;
        if (!host_config_too_long)
            std::snprintf(host_config_path, sizeof host_config_path, "%s", value);
    } else if (std::strcmp(arg, "--hidden") == 0) {
        host_hidden = true;
    } else if (std::strcmp(arg, "--uncapped") == 0) {
        host_uncapped = true;
    } else if (std::strcmp(arg, "--pause-unfocused") == 0) {
        host_pause_unfocused = true;
    } else if (std::strcmp(arg, "--paused") == 0) {
        host_paused = true;
    } else if (std::strcmp(arg, "--launcher") == 0) {
        host_force_launcher = true;
    }
}

static bool message_boxes_off()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return host_hidden || (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0));
}

void host_wrap_lines(const char *text, size_t columns, char *out_text, size_t size)
{
    if (!out_text || size == 0)
        return;
    const std::string in = text ? text : "";
    std::string out;
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find('\n', start);
        std::string line = in.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (columns > 0 && line.size() > columns) {
            size_t cut = line.rfind(' ', columns);
            size_t next = cut + 1;
            if (cut == std::string::npos || cut == 0) {
                // One word past the width: after a folder separator, else at the width.
                cut = line.rfind('/', columns - 1);
                cut = cut == std::string::npos || cut == 0 ? columns : cut + 1;
                next = cut;
            }
            std::string head = line.substr(0, cut);
            while (!head.empty() && head.back() == ' ')
                head.pop_back();
            out += head + '\n';
            line.erase(0, next);
            while (!line.empty() && line.front() == ' ')
                line.erase(0, 1);
        }
        out += line;
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    std::snprintf(out_text, size, "%s", out.c_str());
}

bool host_show_error(const char *title, const char *text)
{
    cyc_diag_log("error title=%s text=%s", title ? title : "", text ? text : "");
    if (message_boxes_off())
        return false;
    // SDL's box is as wide as its longest line; on a small screen a long one runs off it.
    const size_t length = text ? std::strlen(text) : 0;
    std::vector<char> lines(length + length / 64 + 2);
    host_wrap_lines(text, 64, lines.data(), lines.size());
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", lines.data(), nullptr) == 0;
}

void host_set_rom_path(const char *path)
{
    std::snprintf(host_rom_path, sizeof host_rom_path, "%s", path ? path : "");
}

void host_set_present_capture(const char *path, int every)
{
    host_capture_path = path;
    host_capture_every = every;
}

// SDL_VIDEODRIVER names `driver` (it may hold a comma-separated list).
static bool video_driver_asked_for(const char *driver)
{
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    const size_t len = std::strlen(driver);
    for (const char *p = asked; p && *p;) {
        const char *comma = std::strchr(p, ',');
        const size_t n = comma ? size_t(comma - p) : std::strlen(p);
        if (n == len && strncasecmp(p, driver, n) == 0)
            return true;
        p = comma ? comma + 1 : nullptr;
    }
    return false;
}

// Without a display SDL falls back on its "offscreen" or "dummy" driver, where a
// window is never seen and its loop spins until killed. Those drivers serve whoever
// asks for them by SDL_VIDEODRIVER (tests, tools); for anyone else there is no
// display. Returns the driver SDL fell back on, or null. A video start that fails
// outright is left to the window, which reports it.
static const char *fallback_video_driver()
{
    static char name[32];
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    const char *current = SDL_GetCurrentVideoDriver();
    std::snprintf(name, sizeof name, "%s", current ? current : "");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const bool invisible = std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
    return invisible && !video_driver_asked_for(name) ? name : nullptr;
}

bool host_beside_default_config(const char *name, char *out, size_t size)
{
    const char *config = host_default_config_path();
    const char *slash = std::strrchr(config, '/');
    const char *backslash = std::strrchr(config, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    int n = cut ? std::snprintf(out, size, "%.*s%s", int(cut + 1 - config), config, name)
                : std::snprintf(out, size, "%s", name);
    return n >= 0 && size_t(n) < size;
}

bool host_launcher_skipped(const HostSettings *s)
{
    const char *env = std::getenv("VURUDOVE_NO_LAUNCHER");
    if (env && env[0] != '\0' && env[0] != '0')
        return true;
    // --launcher brings the launcher back for this run, as its skip prompt promises.
    return s->skip_launcher != 0 && !host_force_launcher;
}

// keybinds.ini is the launcher's binding file; only its two Zapper keys count,
// and only where config.ini itself does not name them.
static void merge_keybinds_zapper()
{
    char path[1100];
    if (!host_beside_default_config("keybinds.ini", path, sizeof path))
        return;
    HostSettings scratch;
    host_settings_defaults(&scratch);
    char why[256];
    HostSettingsFound found = host_settings_load(&scratch, path, nullptr, nullptr, why, sizeof why);
    if (found == HOST_SETTINGS_REFUSED)
        std::fprintf(stderr, "cannot read %s: %s; its Zapper keys are not used\n", path, why);
    if (found != HOST_SETTINGS_READ)
        return;
    if (!(host_settings.set_flags & HOST_SET_ZAPPER_MOUSE) && (scratch.set_flags & HOST_SET_ZAPPER_MOUSE))
        host_settings.zapper_mouse = scratch.zapper_mouse;
    if (!(host_settings.set_flags & HOST_SET_ZAPPER_CROSSHAIR) && (scratch.set_flags & HOST_SET_ZAPPER_CROSSHAIR))
        host_settings.zapper_crosshair = scratch.zapper_crosshair;
}

// Whether this start showed the launcher, and the --fds-bios value it was given.
static bool g_launcher_shown;
static const char *g_fds_bios_option;

// One visit of the launcher: its answer, with the settings it leaves saved.
static int run_launcher(const char **rom_path_inout)
{
    HostFdsOptions fds{};
    fds.bios_path = g_fds_bios_option;
    const int handed = host_launcher_handoff(&host_settings, host_config_path, host_game_hooks, rom_path_inout,
                                             host_disk_system, &fds, cyc_mods_host_api());
    cyc_diag_log("launcher handoff result=%d", handed);
    host_save_settings();
    if (handed == 0)
        host_disk_system = cyc_disk_null_false();
    return handed;
}

int host_return_to_launcher(const char **rom_path_inout)
{
    if (!g_launcher_shown)
        return -1;
    return run_launcher(rom_path_inout);
}

void host_mods_refusal_text(const char *error, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    const std::string reason = error ? error : "";
    if (g_launcher_shown) {
        std::snprintf(out, size, "%s", reason.c_str());
        return;
    }
    // Without the launcher there is nothing highlighted and no Play: the box says what
    // is refused and how to reach the launcher, where mods are set.
    std::string problems = host_mod_problems(cyc_mods_host_api(), 6, "\n");
    if (problems.empty())
        problems = reason;
    const char *env = std::getenv("VURUDOVE_NO_LAUNCHER");
    std::string how;
    if (env && env[0] != '\0' && env[0] != '0')
        how = "Mods are set in the launcher, which this start skipped because VURUDOVE_NO_LAUNCHER is set. "
              "Start the program without it (or with VURUDOVE_NO_LAUNCHER=0) to open the launcher.";
    else
        how = std::string("Mods are set in the launcher, which this start skipped (\"Skip launcher on boot\": "
                          "SkipLauncher = 1 under [Launcher] in ") +
              host_config_path +
              "). Start the program with --launcher to open it; untick \"Skip launcher on boot\" there, or set "
              "SkipLauncher = 0 in that file, to have it at every start.";
    std::snprintf(out, size, "The game cannot start with the selected mods:\n%s\n\n%s", problems.c_str(), how.c_str());
}

int host_startup(const char **rom_path_inout, const char *fds_bios_option, int16_t *out_fds_mode,
                 const char **out_fds_bios)
{
    if (host_config_too_long) {
        std::fprintf(stderr, "Settings file path is too long\n");
        return 2;
    }
    // Before anything is read or written: a run that cannot show a window ends here.
    if (const char *driver = fallback_video_driver()) {
        cyc_diag_print("no display for the window (SDL found only its \"%s\" driver); run without a window with "
                       "--headless or an output option such as --frames, --screenshot, --hash-out or --wav-out\n",
                       driver);
        return 2;
    }
    host_game_hooks = cyc_game_hooks();
    const GameBindingDefaults *game_bindings =
        host_game_hooks ? static_cast<const GameBindingDefaults *>(host_game_hooks->default_bindings) : nullptr;

    if (!host_config_path[0])
        std::snprintf(host_config_path, sizeof host_config_path, "%s", host_default_config_path());

    host_settings_defaults(&host_settings);
    if (host_game_hooks)
        host_bindings_apply_game_defaults(&host_settings.bindings, game_bindings);
    const HostSettings defaults = host_settings;
    char why[256];
    HostSettingsFound found =
        host_settings_load(&host_settings, host_config_path, stderr, &host_game_config_ops, why, sizeof why);
    host_settings_remember(&defaults, &host_settings, host_config_path, &host_game_config_ops);
    // A settings file that is there but cannot be read is the player's: this run uses
    // the defaults and never writes over it.
    host_settings_file_kept = found == HOST_SETTINGS_REFUSED;
    if (host_settings_file_kept)
        std::fprintf(stderr, "cannot read the settings file %s: %s; this run uses the defaults and leaves the file "
                             "alone\n",
                     host_config_path, why);
    if (host_game_hooks)
        host_settings_apply_game_profile(&host_settings, game_bindings);

    merge_keybinds_zapper();

    // A first start leaves the defaults in a file the user can edit.
    if (found == HOST_SETTINGS_MISSING && host_config_path[0])
        host_save_settings();

    static char remembered_rom[1100];
    if (rom_path_inout && (!*rom_path_inout || !**rom_path_inout) &&
        host_read_rom_cfg(host_config_path, remembered_rom, sizeof remembered_rom))
        *rom_path_inout = remembered_rom;

    host_disk_system = cyc_disk_null_false();

    char mods_folder[1100];
    if (host_mods_root) {
        if (std::strlen(host_mods_root) + 1 > sizeof mods_folder) {
            std::fprintf(stderr, "Mods catalog path is too long\n");
            return 2;
        }
        std::snprintf(mods_folder, sizeof mods_folder, "%s", host_mods_root);
    } else if (!host_beside_default_config("mods", mods_folder, sizeof mods_folder)) {
        std::fprintf(stderr, "Mods catalog path is too long\n");
        return 2;
    }
    char err[sizeof host_mods_off_reason] = "";
    host_mods_off_reason[0] = '\0';
    if (!cyc_mods_open_catalog(mods_folder, err, sizeof err)) {
        if (host_mods_root) {
            // The folder asked for on the command line, as a headless run treats it.
            std::fprintf(stderr, "%s\n", err);
            host_show_error("Mods", err);
            return 2;
        }
        // The folder beside the program may be one the player cannot write (an install
        // of root's): the game starts without mods, and the launcher's Mods page says why.
        std::snprintf(host_mods_off_reason, sizeof host_mods_off_reason, "%s", err);
        cyc_diag_print("[Mods] %s; the game starts without mods\n", err);
    }

    g_launcher_shown = false;
    g_fds_bios_option = fds_bios_option;
    if (!host_launcher_skipped(&host_settings)) {
        g_launcher_shown = true;
        const int handed = run_launcher(rom_path_inout);
        if (handed != 0)
            return handed;
    }

    SDL_version sdl;
    SDL_GetVersion(&sdl);
    const HostSettings &s = host_settings;
    cyc_diag_log("settings scale=%d fullscreen=%d integer=%d linear=%d audio=%d volume=%d skip_launcher=%d "
                 "view=%d SDL=%u.%u.%u platform=%s",
                 s.window_scale, s.fullscreen, s.integer_scale, s.sharp_filter ? 2 : s.linear_filter,
                 s.audio_enabled, s.volume, s.skip_launcher, s.view_mode, sdl.major, sdl.minor, sdl.patch,
                 SDL_GetPlatform());

    if (host_game_hooks && host_game_hooks->set_view_mode && s.view_mode != 0)
        host_game_hooks->set_view_mode(host_game_hooks->user, s.view_mode);

    if (out_fds_mode)
        *out_fds_mode = s.fds_mode;
    if (out_fds_bios)
        *out_fds_bios = s.fds_bios[0] ? s.fds_bios : nullptr;
    return 0;
}
