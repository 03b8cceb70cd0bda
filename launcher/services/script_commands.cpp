// The script driver's steps and the commands that act on the launcher model.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/model/image_preparation.h"

#include "launcher/services/jobs.h"
#include "launcher/services/script_driver.h"
#include "launcher/input/input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Drives the launcher from a list of text commands, one step per call. Each step first settles
// whether the script may move at all, then takes the command at the cursor, offers it to the
// model-free handler and otherwise matches it against a chain of prefixes that act on the model.
// The cursor moves on before a command runs, so a command that must wait steps it back and is
// tried again on the next call. A true result means stop, which the normal step turns into run
// result 2.
bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Ties a name used by the "view:" command to the page number given to qui_model_set_page.
struct View {
    const char *name;
    int page;
};

// Page 9 has no name here, so a script cannot reach it through "view:". An unlisted name matches
// nothing and is passed over silently.
constexpr View kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2},     {"netplay", 3},
                           {"mods", 4},      {"assist_tools", 5}, {"credits", 6},        {"lobby", 7},
                           {"netplay_mode", 8}, {"custom_content", 10}};

// Splits "a|b|c" in a private copy; answers the count.
int split_bars(const char *text, char *copy, size_t size, const char **parts, int max)
{
    // The parts point into copy, so copy must outlive them. Empty fields count: "a||b" gives three
    // parts and an empty text gives one. Fields beyond max are dropped.
    std::snprintf(copy, size, "%s", text);
    int n = 0;
    char *p = copy;
    while (p && n < max) {
        parts[n++] = p;
        char *bar = std::strchr(p, '|');
        if (bar)
            *bar = '\0';
        p = bar ? bar + 1 : nullptr;
    }
    return n;
}

// The package and feature ids of the selected feature, when the provider describes it.
bool feature_ids(QuiModel *m, char *package, size_t psize, char *feature, size_t fsize)
{
    const QuarnModProvider *p = m->mods;
    ModFeatureInfo info{};
    // On false the two buffers are left unwritten, so callers must test the result before using
    // them.
    if (!p || !p->feature_info || !p->feature_info(p->context, m->mods_selected_feature, &info))
        return false;
    std::snprintf(package, psize, "%s", info.package_id);
    std::snprintf(feature, fsize, "%s", info.feature_id);
    return true;
}

// One model command; answers "stop".
bool model_command(QuiPlatformWindow *pw, QuiModel *m, const char *c)
{
    (void)pw;
    // In this chain the number added to c is the length of the matched prefix, so the two must
    // change together. The colon is part of the prefix, which keeps "import-save:" from matching
    // "import-save-source:".
    if (starts_with(c, "media-key:")) {
        qui_model_prepare_from_system_source(m, c + 10);
    } else if (starts_with(c, "media-options:")) {
        if (m->media_option_fn)
            m->media_option_fn(std::atoi(c + 14) != 0);
    } else if (starts_with(c, "dlcs:")) {
        char copy[2048];
        const char *paths[64];
        int n = split_bars(c + 5, copy, sizeof copy, paths, 64);
        qui_model_import_dlc(m, paths, n);
    } else if (starts_with(c, "media:")) {
        if (m->system_source_service)
            qui_model_prepare_image(m, c + 6);
    } else if (starts_with(c, "peripheral:")) {
        int r = 0, a = 0, b = 0, off = 0;
        const char *arg = c + 11;
        // The %n is not counted in sscanf's result and is stored only if the third comma was
        // matched, hence the off > 0 test. For "0,1,0,/x/y" off is 6 and the path starts there.
        if (std::sscanf(arg, "%d,%d,%d,%n", &r, &a, &b, &off) >= 3 && off > 0 && r >= 0 &&
            r < m->peripheral_count && (b == 0 || b == 1) && std::strlen(arg + off) < 1024) {
            QuiPeripheralRequest request{};
            request.kind_index = a;
            request.read_only = b;
            std::snprintf(request.path, sizeof request.path, "%s", arg + off);
            if (!qui_model_attach_peripheral(m, r, &request))
                std::fprintf(stderr, "[dbg] peripheral: %s\n", m->peripherals ? m->peripherals[r].error : "");
        }
    } else if (starts_with(c, "dlc:")) {
        qui_model_import_dlc_file(m, c + 4);
    } else if (starts_with(c, "view:")) {
        for (const View &v : kViews)
            if (std::strcmp(c + 5, v.name) == 0) {
                // Cleared before the page change, so qui_model_set_page already sees the browser
                // as not opened.
                if (v.page == 3)
                    m->netplay_browser_opened = false;
                qui_model_set_page(m, v.page);
            }
    } else if (std::strcmp(c, "play") == 0) {
        if (qui_script.play_hook && qui_script.play_hook(m, "play")) {
            // Unless the run result is already 1, later steps hold the script until the launch
            // goes through or is dropped. A missing hook counts as a refusal and stops the script.
            qui_script.awaiting_launch = m->run_result != 1;
            std::fprintf(stderr, "[dbg] Play requested through the normal button action\n");
        } else {
            std::fprintf(stderr, "[dbg] Play refused by the normal launch gate\n");
            return true;
        }
    } else if (starts_with(c, "netplay:")) {
        // A result of 0 means not finished: the cursor goes back and the same command runs on the
        // next step. A negative result, or no hook, stops the script, and a positive one moves on.
        const int r = qui_script.netplay_hook ? qui_script.netplay_hook(m, c + 8) : -1;
        if (r == 0) {
            --qui_script.cursor;
        } else if (r < 0) {
            std::fprintf(stderr, "[dbg] netplay command refused: %s\n", c);
            return true;
        }
    } else if (std::strcmp(c, "status") == 0) {
        std::fprintf(stderr, "[dbg] status: %s\n", m->status_line);
    } else if (starts_with(c, "mod-select:")) {
        // mod-option and resource-import act on the feature chosen here, so a script must select
        // before using them.
        m->mods_selected_feature = std::atoi(c + 11);
    } else if (starts_with(c, "mod-option:")) {
        const char *arg = c + 11;
        const char *colon = std::strchr(arg, ':');
        // At most 95 characters fit option with its terminator. The split is at the first colon,
        // so "speed:a:b" sets "speed" to "a:b".
        if (colon && size_t(colon - arg) <= 95) {
            char option[96];
            std::snprintf(option, sizeof option, "%.*s", int(colon - arg), arg);
            char package[128], feature[128];
            const QuarnModProvider *p = m->mods;
            // Order matters: feature_ids fills package and feature before set_option reads them.
            if (p && p->set_option && feature_ids(m, package, sizeof package, feature, sizeof feature) &&
                !p->set_option(p->context, package, feature, option, colon + 1))
                std::fprintf(stderr, "Launcher script: mod option rejected: %s\n", option);
        }
    } else if (starts_with(c, "resource-import:")) {
        const char *arg = c + 16;
        const char *colon = std::strchr(arg, ':');
        if (colon && size_t(colon - arg) <= 95) {
            char resource[96];
            std::snprintf(resource, sizeof resource, "%.*s", int(colon - arg), arg);
            char package[128], feature[128];
            if (feature_ids(m, package, sizeof package, feature, sizeof feature))
                qui_model_import_mod_resource(m, package, feature, resource, colon + 1);
        }
    } else if (starts_with(c, "system-file:")) {
        const char *arg = c + 12;
        const char *bar = std::strchr(arg, '|');
        const size_t len = bar ? size_t(bar - arg) : 0;
        // The name must be 1 to 63 characters to fit its buffer; the path is whatever follows the
        // first bar.
        if (!bar || len == 0 || len > 63) {
            std::fprintf(stderr, "[dbg] Invalid system-file selection\n");
        } else {
            char name[64];
            std::snprintf(name, sizeof name, "%.*s", int(len), arg);
            if (!qui_model_set_system_file(m, name, bar + 1))
                std::fprintf(stderr, "[dbg] System file refused: %s\n", name);
        }
    } else if (starts_with(c, "import-save:")) {
        // With native saves this only loads a preview, which the review and confirm commands then
        // carry on. Otherwise the file goes straight to the import call.
        if (m->native_saves) {
            qui_model_save_import_set_source(m, m->import_save_source, c + 12);
            if (m->save_import_state == 0)
                std::fprintf(stderr, "[dbg] Save preview refused\n");
        } else {
            qui_model_import_save_file(m, c + 12);
        }
    } else if (starts_with(c, "import-save-source:")) {
        const int n = std::atoi(c + 19);
        // The source is locked while a review is open, so the review and its confirmation refer to
        // the same one.
        if (n >= 0 && n < qui_model_game_image_count(m) && !m->save_import_review)
            m->import_save_source = n;
        else
            std::fprintf(stderr, "[dbg] Save source selection refused\n");
    } else if (starts_with(c, "import-save-file:")) {
        if (!qui_model_save_import_select_slot(m, m->import_save_source, std::atoi(c + 17)))
            std::fprintf(stderr, "[dbg] Save file selection refused\n");
    } else if (std::strcmp(c, "import-save-review") == 0) {
        if (!qui_model_save_import_open_review(m, m->import_save_source))
            std::fprintf(stderr, "[dbg] Save import review refused\n");
    } else if (std::strcmp(c, "import-save-confirm") == 0) {
        // Opens the review itself, so a script may confirm without a separate review command; a
        // refused review prevents the confirmation.
        if (!qui_model_save_import_open_review(m, m->import_save_source) || !qui_model_save_import_confirm(m, m->import_save_source))
            std::fprintf(stderr, "[dbg] Save import confirmation refused\n");
    } else if (std::strcmp(c, "import-save-cancel") == 0) {
        qui_model_save_import_cancel(m);
    } else if (std::strcmp(c, "wait-ready") == 0) {
        // Holds the script on this command by stepping the cursor back while a job or an importer
        // is busy.
        if (m->job_running || qui_model_importer_busy(m))
            --qui_script.cursor;
    } else if (starts_with(c, "player:")) {
        // atoi gives 0 for text that is not a number, so such input selects player 0; 9 is clamped
        // to 7.
        m->current_player = std::clamp(std::atoi(c + 7), 0, 7);
    } else if (starts_with(c, "tab:")) {
        qui_model_set_player_tab(m, std::atoi(c + 4));
    } else if (starts_with(c, "start:")) {
        qui_model_choose_start(m, std::atoi(c + 6));
    } else if (starts_with(c, "disc:")) {
        qui_model_select_disc(m, std::atoi(c + 5));
    } else if (starts_with(c, "cardtab:")) {
        qui_model_set_card_tab(m, std::atoi(c + 8));
    } else if (starts_with(c, "capbtn:")) {
        qui_model_capture_key(m, std::atoi(c + 7));
    } else if (starts_with(c, "cappad:")) {
        int n = 0, k = 0;
        // The second number is optional and stays 0 when missing; any value other than 1 means
        // slot 0. The slot is set after the capture has been started.
        if (std::sscanf(c + 7, "%d,%d", &n, &k) >= 1) {
            qui_model_capture_pad(m, n);
            m->capture_slot = k == 1 ? 1 : 0;
        }
    } else if (starts_with(c, "padbutton:")) {
        qui_script_inject_button(std::atoi(c + 10));
    } else if (starts_with(c, "padaxis:")) {
        int axis = 0, value = 0;
        if (std::sscanf(c + 8, "%d,%d", &axis, &value) == 2)
            qui_script_inject_axis(axis, value);
    } else if (starts_with(c, "caphk:")) {
        qui_model_capture_hotkey(m, std::atoi(c + 6));
    } else if (starts_with(c, "capassist:")) {
        int n = 0, g = 0;
        if (std::sscanf(c + 10, "%d,%d", &n, &g) == 2)
            qui_model_capture_shortcut(m, n, g != 0);
    } else if (starts_with(c, "content-import:")) {
        char copy[1400];
        const char *parts[3] = {"", "", ""};
        std::snprintf(copy, sizeof copy, "%s", c + 15);
        // Missing fields stay empty strings: "a|b" passes "a", "b" and "". Unlike split_bars,
        // further bars remain in the third field.
        parts[0] = copy;
        char *bar = std::strchr(copy, '|');
        if (bar) {
            *bar = '\0';
            parts[1] = bar + 1;
            char *bar2 = std::strchr(bar + 1, '|');
            if (bar2) {
                *bar2 = '\0';
                parts[2] = bar2 + 1;
            }
        }
        qui_model_set_page(m, 10);
        qui_model_start_import(m, parts[0], parts[1], parts[2]);
    } else if (std::strcmp(c, "content-submit") == 0) {
        qui_model_confirm_import_review(m);
    } else if (std::strcmp(c, "content-cancel") == 0) {
        qui_model_cancel_import_review(m);
    } else {
        // An unknown command is reported but does not stop the script.
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
    return false;
}

} // namespace

bool qui_script_run_command(QuiPlatformWindow *pw, QuiModel *m)
{
    // Nothing runs once a run result is set, which leaves the cursor where it was for
    // qui_script_step to examine.
    if (!qui_script.active || (m && m->run_result != 0))
        return false;
    if (qui_script.awaiting_launch) {
        // Not pending any more, with no run result set, means the launch was refused, so the
        // script stops with the status line as the reason.
        if (m && !qui_model_launch_pending(m)) {
            qui_script.awaiting_launch = false;
            std::fprintf(stderr, "[dbg] Play preparation refused: %s\n", m->status_line);
            return true;
        }
        return false;
    }
    // One count is used up per call, so a wait of 3 skips three steps before the next command.
    if (qui_script.wait > 0) {
        --qui_script.wait;
        return false;
    }
    if (qui_script.cursor >= qui_script.count)
        return true;
    const char *c = qui_script.commands[qui_script.cursor];
    // A command that needs the model stays at the cursor until a step that has one.
    if (!m && !qui_script_model_free(c))
        return false;
    ++qui_script.cursor;
    bool handled = false;
    // handled separates a command this handler took from one it does not know; the latter goes on
    // to model_command.
    const bool stop = qui_script_run_free_command(pw, c, &handled);
    if (handled || !m)
        return stop;
    return model_command(pw, m, c);
}

void qui_script_step(QuiPlatformWindow *pw, QuiModel *m)
{
    if (!m)
        return;
    if (qui_script_run_command(pw, m)) {
        m->run_result = 2;
        return;
    }
    // A launch has happened, so a netplay:wait-start at the cursor is already satisfied and is
    // passed over before the script is suspended.
    if (m->run_result == 1 && qui_script.active) {
        if (qui_script.cursor < qui_script.count &&
            std::strcmp(qui_script.commands[qui_script.cursor], "netplay:wait-start") == 0)
            ++qui_script.cursor;
        qui_script_suspend();
    }
}

// For the time before a model exists: commands that need one are left waiting, and the stop result
// goes to the caller because there is no run result to set.
bool qui_script_step_early(QuiPlatformWindow *pw) { return qui_script_run_command(pw, nullptr); }
