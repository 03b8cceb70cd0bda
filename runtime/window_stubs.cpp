// The program's side of the window module (host/window_module.h): the host's
// entry points, loading the module on the first call that needs a window. The
// window options seen before then are kept and handed over once it is loaded,
// so a run that never opens a window never loads it.
#include "host/host.h"
#include "host/window_module.h"
#include "mods/quarn_mods.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "runtime/diag_session.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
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

// The build id of the module this program was linked with (generated at build time).
extern const char cyc_window_module_build_id[];

// A desktop start has no terminal to read: the line goes into a dialog too, through
// the desktop's own dialog program (zenity, else kdialog), run from an argument
// vector. Only with a display; the program waits until the dialog is closed.
static void show_on_desktop(const char *text)
{
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    if (!((x && *x) || (w && *w)))
        return;
    const char *path = std::getenv("PATH");
    for (const char *program : {"zenity", "kdialog"}) {
        std::string list = path ? path : "";
        for (size_t from = 0; from <= list.size();) {
            size_t colon = list.find(':', from);
            if (colon == std::string::npos)
                colon = list.size();
            const std::string dir = list.substr(from, colon - from);
            from = colon + 1;
            if (dir.empty())
                continue;  // never a dialog program out of the current folder
            const std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) != 0)
                continue;
            const bool zenity = std::strcmp(program, "zenity") == 0;
            const char *argv[] = {candidate.c_str(), zenity ? "--error" : "--title",
                                  zenity ? "--no-markup" : "Vorthune", zenity ? "--title=Vorthune" : "--error",
                                  zenity ? "--text" : text, zenity ? text : nullptr, nullptr};
            int code = 0;
            plat_process_run(argv, nullptr, 30u * 60u * 1000u, 2000u, &code);
            return;
        }
    }
}

static const CycWindowModule *window_module()
{
    if (g_window || g_window_tried)
        return g_window;
    g_window_tried = true;
    // Only from beside the program (its real place, from /proc/self/exe), and only a
    // module that the player or root owns, that no one else can change, that is whole
    // and that is this build's: it runs with the player's rights.
    char dir[4096];
    if (!plat_exe_dir(dir, sizeof dir)) {
        cyc_diag_print("cannot load the window module %s: the program's own folder cannot be found\n",
                       CYC_WINDOW_MODULE_FILE);
        show_on_desktop("The window module cannot be loaded: the program's own folder cannot be found.");
        return nullptr;
    }
    char why[512] = "";
    bool missing = false;
    void *handle =
        plat_module_open_checked(dir, CYC_WINDOW_MODULE_FILE, cyc_window_module_build_id, why, sizeof why, &missing);
    auto entry = handle ? reinterpret_cast<const CycWindowModule *(*)()>(dlsym(handle, CYC_WINDOW_MODULE_ENTRY))
                        : nullptr;
    if (handle && !entry)
        std::snprintf(why, sizeof why, "it has no entry %s", CYC_WINDOW_MODULE_ENTRY);
    if (!entry) {
        const std::string path = std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + CYC_WINDOW_MODULE_FILE;
        char text[1400];
        if (missing)
            std::snprintf(text, sizeof text,
                          "cannot load the window module: %s is missing; the window and the launcher are that file, "
                          "which must be beside the program, in %s",
                          path.c_str(), dir);
        else
            std::snprintf(text, sizeof text,
                          "cannot load the window module %s: %s; only the module of this build beside the program, "
                          "owned by you or root and writable by no one else, is loaded",
                          path.c_str(), why);
        cyc_diag_print("%s\n", text);
        show_on_desktop(text);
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

void host_set_save_refusal(const char *image_path, const char *save_path, const char *reason)
{
    if (const CycWindowModule *w = window_module())
        w->set_save_refusal(image_path, save_path, reason);
}

void host_mods_refusal_text(const char *error, char *out, size_t size)
{
    if (const CycWindowModule *w = window_module())
        w->mods_refusal_text(error, out, size);
    else if (out && size)
        std::snprintf(out, size, "%s", error ? error : "");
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
