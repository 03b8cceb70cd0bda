// The host's side of the runtime menu's context: the quick-save file (whose
// name the save slots derive theirs from), quick save and quick load with
// their status message, loading a state from memory, the reset after a mod
// change, writing the settings file, quitting, the frame counter and clock.
#include "host/host.h"

#include "machine/machine.h"
#include "runtime/runtime.h"
#include "runtime/states.h"
#include "platform/files.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

// The saves folder beside the program, else beside the settings file.
static void saves_folder(char *out, size_t size)
{
    char *base = SDL_GetBasePath();
    if (base) {
        std::snprintf(out, size, "%ssaves", base);
        SDL_free(base);
        return;
    }
    const char *config = host_default_config_path();
    const char *slash = std::strrchr(config, '/');
    const char *backslash = std::strrchr(config, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    if (cut)
        std::snprintf(out, size, "%.*ssaves", int(cut + 1 - config), config);
    else
        std::snprintf(out, size, "saves");
}

int host_quick_save_path(char *out, size_t size)
{
    const char *slash = std::strrchr(host_rom_path, '/');
    const char *backslash = std::strrchr(host_rom_path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    // The name is cut to 511 characters before its extension goes.
    char name[512];
    const char *file = cut ? cut + 1 : host_rom_path;
    size_t n = std::strlen(file);
    if (n > sizeof name - 1)
        n = sizeof name - 1;
    std::memcpy(name, file, n);
    name[n] = '\0';
    if (!name[0])
        std::snprintf(name, sizeof name, "game");
    char *dot = std::strrchr(name, '.');
    if (dot && dot != name)
        *dot = '\0';
    char folder[1100];
    saves_folder(folder, sizeof folder);
    plat_make_dir(folder); // already there is fine; a real failure shows as the write's error
    return std::snprintf(out, size, "%s/%s.%s", folder, name, host_disk_system ? "state" : "veriraze");
}

static void set_toast(const char *title, const char *err, bool ok)
{
    host_show_toast(title, err, 2500, ok ? 1 : 2);
    std::printf("[cyc state] f=%ld %s%s%s\n", long(host_frame), title, err[0] ? ": " : "", err);
    std::fflush(stdout);
}

bool host_quick_save()
{
    char path[1200];
    host_quick_save_path(path, sizeof path);
    char err[256] = "";
    bool saved = cyc_state_save_file(path, err, sizeof err);
    set_toast(saved ? "STATE SAVED" : "STATE NOT SAVED", saved ? "" : err, saved);
    return saved;
}

bool host_quick_load()
{
    char path[1200];
    host_quick_save_path(path, sizeof path);
    char err[256] = "";
    bool loaded = cyc_state_load_file(path, err, sizeof err);
    if (loaded) {
        host_frame = cyc_frame_number;
        cyc_game_after_state_load();
        // The history lies on another timeline now.
        host_rewind_history_reset();
        host_audio_reset();
    }
    set_toast(loaded ? "STATE LOADED" : "STATE NOT LOADED", loaded ? "" : err, loaded);
    return loaded;
}

bool host_load_state_buffer(const void *data, size_t size, char *err, size_t err_size)
{
    if (!cyc_state_load_buffer(data, size, err, err_size))
        return false;
    host_frame = cyc_frame_number;
    cyc_game_after_state_load();
    host_audio_reset();
    return true;
}

void host_rewind_reset()
{
    host_rewind_history_reset();
    cyc_mods_apply_changes();
}

bool host_settings_file_kept;
bool host_settings_unsaved;

void host_save_settings()
{
    if (!host_config_path[0] || host_settings_file_kept)
        return;
    errno = 0;
    if (!host_settings_write_changes(&host_settings, host_config_path, &host_game_config_ops)) {
        // Why first: the refusal of a file that is not written at all (its owner made
        // it read-only, a loop of links, another user's link), else the system's
        // error; then the line callers look for.
        const int cause = errno ? errno : EIO;
        std::string target;
        char why[256];
        if (plat_write_target(host_config_path, target, why, sizeof why))
            std::snprintf(why, sizeof why, "%s", std::strerror(cause));
        std::fprintf(stderr, "%s: %s\n", host_config_path, why);
        std::fprintf(stderr, "cannot write the settings file %s\n", host_config_path);
        host_settings_unsaved = true;
    }
}

void host_request_quit()
{
    host_running = false;
}

int host_frame_counter()
{
    return host_frame;
}

uint64_t host_ticks_ms()
{
    return SDL_GetTicks64();
}

bool host_always_true()
{
    return true;
}
