// The launcher entry the game host calls before play: one launcher visit from
// opening the window to handing back what to run.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/services/jobs.h"
#include "launcher/services/file_pickers.h"
#include "launcher/services/host_config.h"
#include "launcher/services/netplay_handoff.h"
#include "launcher/services/window.h"
#include "launcher/shell/shell.h"
#include "launcher/input/input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

namespace {

// Runs one launcher visit in a fixed order: early exits that need no window, opening or attaching
// the window, loading settings and bindings into a heap-held model, the shell loop, then teardown
// and write-back. Settings flow from the host config into the model and return the same way
// afterwards. The shell's return value decides whether the caller is told to launch and which
// image path it receives.
constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;

// Bounds what may be saved as the window size, so a degenerate size from the closing window does
// not reach the ini file.
bool size_in_range(int v) { return v >= 200 && v <= 16384; }

} // namespace

QuiRunResult qui_run_window(void *host, const char *title, QuiGameSettings *settings,
                            const QuiLaunchConfig *config, const char *asset_folder, const char *initial_image,
                            char *out_path, size_t out_size)
{
    SDL_Window *host_window = static_cast<SDL_Window *>(host);
    if (qui_picker_selftest())
        return QUI_RUN_FAILURE;
    int handover = 0;
    // Tried before any window exists; when it takes over, its own code is returned and the rest of
    // the visit is skipped.
    if (qui_netplay_handoff(settings, config, initial_image, out_path, out_size, &handover))
        return QuiRunResult(handover);
    qui_boot_mark("qui:run_window:enter");

    int width = kDefaultWidth, height = kDefaultHeight;
    char ini[1024] = "";
    bool use_ini = false;
    // Size is remembered only for a window opened here with a host config path; a window passed in
    // by the host keeps its own size.
    if (!host_window && config && config->host_config_path && config->host_config_path[0]) {
        use_ini = qui_window_ini_path(config->host_config_path, ini, sizeof ini);
        if (use_ini)
            qui_window_ini_read(ini, &width, &height);
    }

    QuiPlatformWindow pw{};
    bool opened = host_window ? qui_platform_attach(&pw, host_window)
                              : qui_platform_open(&pw, title ? title : "Launcher", width, height);
    if (!opened)
        return QuiRunResult(2);
    if (!host_window)
        qui_platform_set_icon(&pw, config ? config->icon_path : nullptr);
    // Has to come before qui_model_init, which is given the settings it fills. A game already
    // running skips the import.
    if (!(config && config->game_running))
        qui_host_config_import(settings, config);

    // The state record is large: it lives on the heap for the whole visit.
    std::unique_ptr<QuiModel> model(new QuiModel());
    QuiModel *m = model.get();
    qui_model_init(m, settings, config, initial_image);
    m->config_is_snes = qui_config_is_snes(config);
    qui_binds_load(m, config ? config->host_config_path : nullptr, config ? config->keybinds_path : nullptr);
    // Copied after the bindings load and before the shell runs, so the export at the end receives
    // the values from before the player's changes.
    std::unique_ptr<QuiGameSettings> snapshot(new QuiGameSettings(m->settings));
    qui_boot_mark("qui:model+binds_ready");

    qui_theme_load_game_ini(asset_folder);
    QuiTheme theme = qui_theme_resolve(config ? config->console_key : nullptr);

    qui_set_asset_root(asset_folder);
    qui_terminate_watch_begin();
    const int shell = qui_backend_run(&pw, m, &theme);
    qui_terminate_watch_end();
    // The asset root is set just for the shell's run and cleared once it returns.
    qui_set_asset_root(nullptr);

    // The model must not be torn down under a running import, so this polls about every 10 ms
    // until the flag drops.
    while (m->dlc_import_running) {
        qui_job_poll(m);
        if (!m->dlc_import_running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        qui_job_poll(m);
    }
    // The record's memory belongs to the unique_ptr and lasts until return, which is why m is
    // still read below.
    qui_model_destroy(m);

    // pw's size is read before the platform window is closed.
    if (use_ini && !host_window && size_in_range(pw.logical_width) && size_in_range(pw.logical_height))
        qui_window_ini_write(ini, pw.logical_width, pw.logical_height);
    qui_platform_close(&pw);
    qui_boot_mark("qui:platform_closed");

    // Returns ahead of the write-back, so the caller's settings do not receive this visit's
    // changes.
    if (m->disc_identify_flag)
        return QuiRunResult(4);
    // The export takes its values from settings, so the model has to be written back first.
    qui_model_write_back(m, settings);
    qui_host_config_export(settings, snapshot.get(), config);

    // Shell results 1 and 3 mean launch. Any other result clears the netplay match so that it does
    // not outlive the visit.
    if (shell != 1 && shell != 3) {
        if (settings)
            std::memset(&settings->netplay_match, 0, sizeof settings->netplay_match);
        return QuiRunResult(1);
    }
    if (out_path && out_size) {
        const char *path = qui_model_launch_image_path(m);
        // Without a launch path from the model, the initial image is handed back, or an empty
        // string if there was none.
        if (!path || !*path)
            path = initial_image ? initial_image : "";
        std::snprintf(out_path, out_size, "%s", path);
    }
    return QuiRunResult(shell == 3 ? 3 : 0);
}

QuiRunResult qui_run_standalone(const char *title, QuiGameSettings *settings, const QuiLaunchConfig *config,
                                const char *asset_folder, const char *initial_image, char *out_path, size_t out_size)
{
    // A null host makes qui_run_window open its own window and, given a host config path, remember
    // its size.
    return qui_run_window(nullptr, title, settings, config, asset_folder, initial_image, out_path, out_size);
}
