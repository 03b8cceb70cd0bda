// The program's side of the window module (host/window_module.h): the host's
// entry points, loading the module on the first call that needs a window. The
// window options seen before then are kept and handed over once it is loaded,
// so a run that never opens a window never loads it.
#include "host/host.h"
#include "host/window_module.h"
#include "mods/quarn_mods.h"
#include "platform/files.h"

#include <dlfcn.h>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The module's flag, brought over after every call into it; read at exit.
bool host_settings_unsaved;

static const CycWindowModule *g_window;
static bool g_window_tried;
static std::vector<std::pair<const char *, const char *>> g_window_options;

// The chat overlay's plugin is known to every run, as when the host was part of
// the program; it starts the overlay of a window, and a headless run has none.
static void chat_start()
{
    if (g_window)
        g_window->chat_start();
}
[[maybe_unused]] static const bool k_chat_registered =
    quarn_mods_register_plugin("vurudove.twitch-chat", chat_start) != 0;

static void sync_settings()
{
    if (g_window)
        host_settings_unsaved = *g_window->settings_unsaved;
}

static const CycWindowModule *window_module()
{
    if (g_window || g_window_tried)
        return g_window;
    g_window_tried = true;
    // Beside the program, else in the build tree it was made in (for a copy of
    // the program). Full paths: a sanitizer's dlopen hook hides the program's run path.
    void *handle = nullptr;
    char dir[4096];
    const char *dirs[2] = {plat_exe_dir(dir, sizeof dir) ? dir : nullptr, VORTHUNE_WINDOW_MODULE_DIR};
    for (const char *d : dirs) {
        if (!d || handle)
            continue;
        const std::string path = std::string(d) + "/" CYC_WINDOW_MODULE_FILE;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    auto entry = handle ? reinterpret_cast<const CycWindowModule *(*)()>(dlsym(handle, CYC_WINDOW_MODULE_ENTRY))
                        : nullptr;
    if (!entry) {
        const char *why = dlerror();
        std::fprintf(stderr, "cannot load the window module %s: %s\n", CYC_WINDOW_MODULE_FILE,
                     why ? why : "no entry");
        return nullptr;
    }
    g_window = entry();
    for (const auto &[arg, value] : g_window_options)
        g_window->parse_option(arg, value);
    g_window_options.clear();
    return g_window;
}

void host_parse_option(const char *arg, const char *value)
{
    if (g_window)
        g_window->parse_option(arg, value);
    else
        g_window_options.emplace_back(arg, value);
}

int host_startup(const char **rom_path_inout, const char *fds_bios_option, int16_t *out_fds_mode,
                 const char **out_fds_bios)
{
    const CycWindowModule *w = window_module();
    const int r = w ? w->startup(rom_path_inout, fds_bios_option, out_fds_mode, out_fds_bios) : 2;
    sync_settings();
    return r;
}

int host_return_to_launcher(const char **rom_path_inout)
{
    const CycWindowModule *w = window_module();
    const int r = w ? w->return_to_launcher(rom_path_inout) : -1;
    sync_settings();
    return r;
}

bool host_show_error(const char *title, const char *text)
{
    const CycWindowModule *w = window_module();
    return w && w->show_error(title, text);
}

void host_set_rom_path(const char *path)
{
    if (const CycWindowModule *w = window_module())
        w->set_rom_path(path);
}

void host_set_present_capture(const char *path, int every)
{
    if (const CycWindowModule *w = window_module())
        w->set_present_capture(path, every);
}

int window_backend_run(const char *title, int scale)
{
    const CycWindowModule *w = window_module();
    const int r = w ? w->backend_run(title, scale) : 1;
    sync_settings();
    return r;
}
