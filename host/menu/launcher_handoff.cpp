// The host's side of the launcher: describe the game in a QuiLaunchConfig,
// translate HostSettings into the launcher's settings blocks (live and
// defaults), run the launcher in its own window, translate the edits back and
// turn its result into start-up's result and ROM path.
#include "host/host.h"
#include "host/menu/launcher_handoff.h"

#include "launcher/launcher.h"
#include "mods/mod_provider.h"
#include "runtime/build_target.h"
#include "runtime/diag_session.h"
#include "runtime/runtime.h"
#include "runtime/states.h"
#include "platform/files.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Process-wide records the launch config points into.
static QuiGameSettings handoff_live;
static QuiGameSettings handoff_defaults;
static QuiLaunchConfig handoff_config;
static char handoff_title[256];
static char handoff_rom_cfg[1100];
static uint8_t handoff_digests[HOST_ACCEPTED_DIGESTS][32];
static const char *handoff_action_names[16];
static char handoff_player_labels[2][2][96];
static int32_t handoff_default_keys[16];
static int32_t handoff_default_pads[16];
static char handoff_initial_image[1024];
static char handoff_chosen_image[1024];
static HostFdsOptions handoff_fds;

// A battery save the runner refused, shown by the next visit for its image.
static char handoff_refused_image[1024];
static char handoff_refused_save[1024];
static char handoff_refused_reason[1200];

void host_set_save_refusal(const char *image_path, const char *save_path, const char *reason)
{
    std::snprintf(handoff_refused_image, sizeof handoff_refused_image, "%s", image_path ? image_path : "");
    std::snprintf(handoff_refused_save, sizeof handoff_refused_save, "%s", save_path ? save_path : "");
    std::snprintf(handoff_refused_reason, sizeof handoff_refused_reason, "%s", reason ? reason : "");
}

// The player chose to start without the refused save: it is kept under a free ".bad"
// name beside itself, never deleted, and the game starts with an empty one.
static int32_t save_set_aside(void *, const char *save_path, char *kept_as, int32_t kept_size, char *why,
                              int32_t why_size)
{
    std::string kept;
    if (!save_path || !*save_path || !plat_file_set_aside(save_path, ".bad", kept)) {
        const int e = errno;
        if (why && why_size > 0 && e == EEXIST && save_path && *save_path)
            std::snprintf(why, size_t(why_size), "%s (clear away some of the files %s.bad, %s.bad.2, ... beside it)",
                          std::strerror(e), save_path, save_path);
        else if (why && why_size > 0)
            std::snprintf(why, size_t(why_size), "%s", std::strerror(e));
        return 0;
    }
    if (kept_as && kept_size > 0)
        std::snprintf(kept_as, size_t(kept_size), "%s", kept.c_str());
    cyc_diag_print("kept the battery save %s as %s; the game starts without it\n", save_path, kept.c_str());
    cyc_battery_note_set_aside(save_path, kept.c_str());
    return 1;
}

// A build without translated code has no target ROM of its own: the mod catalog
// follows the image the launcher verified, so that the mods page, PLAY and the
// game's menu all judge packages against the image that will run.
static int32_t image_chosen(const char *path)
{
    char err[600];
    if (path && !cyc_mods_key_to_image(path, err, sizeof err))
        std::fprintf(stderr, "%s\n", err);
    return 1;
}

static const char *const k_fds_patterns[] = {"*.fds", "*.qd"};
static const char *const k_bios_patterns[] = {"*.rom", "*.bin", "*.*"};

HostLauncherRunFn host_launcher_run = qui_run_standalone;

static int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

template <size_t N, size_t M> static void copy_text(char (&out)[N], const char (&in)[M])
{
    size_t n = strnlen(in, M);
    if (n > N - 1)
        n = N - 1;
    std::memcpy(out, in, n);
    out[n] = '\0';
}

// The button slots the launcher edits per player: up, down, left, right, A, B, Start, Select.
static const int k_slot_button[8] = {HOST_BUTTON_UP,    HOST_BUTTON_DOWN, HOST_BUTTON_LEFT,  HOST_BUTTON_RIGHT,
                                     HOST_BUTTON_A,     HOST_BUTTON_B,    HOST_BUTTON_START, HOST_BUTTON_SELECT};

// Positions count.. of the action list: player 1's L and R, then player 2's.
static HostBinding *extra_at(HostBindings *b, int position, int count)
{
    const int k = position - count;
    return k >= 0 && k < 4 ? &b->extra[k / 2][k % 2] : nullptr;
}

void host_settings_to_launcher(const HostSettings *h, QuiGameSettings *q, const int *order, int count)
{
    q->window_scale = h->window_scale;
    q->fullscreen = h->fullscreen;
    q->integer_scale = h->integer_scale;
    q->linear_filter = h->linear_filter;
    q->sharp_filter = h->sharp_filter;
    copy_text(q->custom_shader, h->shader);
    q->vsync_mode = h->vsync ? 1 : 2;
    q->sound_enabled = h->audio_enabled;
    q->volume = h->volume;
    q->skip_launcher = h->skip_launcher;
    q->rewind_enabled = h->rewind_enabled;
    q->rewind_depth = h->rewind_depth;
    q->rewind_interval = h->rewind_interval;
    copy_text(q->player_name, h->player_name);
    q->hd_pack_enabled = h->hd_pack_enabled;
    copy_text(q->hd_pack_dir, h->hd_pack_dir);
    q->zapper_mouse = h->zapper_mouse ? 1 : -1;
    q->zapper_crosshair = h->zapper_crosshair ? 1 : -1;
    copy_text(q->bios_path, h->fds_bios);
    const HostBindings &b = h->bindings;
    for (int p = 0; p < 2; ++p) {
        q->player_source[p] = b.player_source[p];
        q->pad_deadzone[p] = b.player_deadzone[p];
        copy_text(q->pad_guid[p], b.player_device[p]);
        for (int s = 0; s < 8; ++s) {
            q->key_codes[p][s] = b.buttons[p][k_slot_button[s]].key;
            q->pad_codes[p][s] = b.buttons[p][k_slot_button[s]].pad;
        }
    }
    for (int i = 0; i < count + 4 && i < 16; ++i) {
        const HostBinding *src = i < count ? &b.shortcuts[order[i]] : extra_at(const_cast<HostBindings *>(&b), i, count);
        // The launcher reads 0 as "the default" and puts the default back: a
        // shortcut the user left unbound goes over as -1, which stays unbound.
        q->shortcut_keys[i] = src->key >= 1 && src->key <= 511 ? src->key : -1;
        q->shortcut_pads[i] = src->pad > 0 ? src->pad : -1;
    }
}

void host_settings_from_launcher(const QuiGameSettings *q, HostSettings *h, const int *order, int count)
{
    h->window_scale = clamp(q->window_scale, 1, 8);
    h->fullscreen = clamp(q->fullscreen, 0, 2);
    h->integer_scale = q->integer_scale != 0;
    h->sharp_filter = q->sharp_filter != 0;
    h->linear_filter = q->linear_filter != 0 && q->sharp_filter == 0;
    copy_text(h->shader, q->custom_shader);
    h->vsync = q->vsync_mode == 1 || q->vsync_mode == 3;
    h->audio_enabled = q->sound_enabled != 0;
    h->volume = clamp(q->volume, 0, 100);
    h->skip_launcher = q->skip_launcher != 0;
    h->rewind_enabled = q->rewind_enabled != 0;
    h->rewind_depth = clamp(q->rewind_depth, 4, 240);
    h->rewind_interval = clamp(q->rewind_interval, 1, 60);
    copy_text(h->player_name, q->player_name);
    h->hd_pack_enabled = q->hd_pack_enabled != 0;
    copy_text(h->hd_pack_dir, q->hd_pack_dir);
    h->zapper_mouse = q->zapper_mouse >= 0;
    h->zapper_crosshair = q->zapper_crosshair >= 0;
    copy_text(h->fds_bios, q->bios_path);
    HostBindings &b = h->bindings;
    for (int p = 0; p < 2; ++p) {
        b.player_source[p] = clamp(q->player_source[p], 0, 2);
        b.player_deadzone[p] = clamp(q->pad_deadzone[p], 0, 100);
        copy_text(b.player_device[p], q->pad_guid[p]);
        for (int s = 0; s < 8; ++s) {
            b.buttons[p][k_slot_button[s]].key = q->key_codes[p][s];
            b.buttons[p][k_slot_button[s]].pad = q->pad_codes[p][s];
        }
    }
    for (int i = 0; i < count + 4 && i < 16; ++i) {
        HostBinding *dst = i < count ? &b.shortcuts[order[i]] : extra_at(&b, i, count);
        dst->key = q->shortcut_keys[i] > 0 ? q->shortcut_keys[i] : 0;
        dst->pad = q->shortcut_pads[i] > 0 ? q->shortcut_pads[i] : 0;
    }
}

int host_parse_sha256_list(const char *text, uint8_t (*out)[32], int capacity)
{
    auto hex = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    int n = 0;
    const char *p = text;
    while (p && *p && n < capacity) {
        const size_t len = std::strcspn(p, ", ");
        if (len != 64)
            break;
        for (int i = 0; i < 32; ++i) {
            const int hi = hex(p[2 * i]), lo = hex(p[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return n;
            out[n][i] = uint8_t(hi * 16 + lo);
        }
        ++n;
        p += 64;
        p += std::strspn(p, ", ");
    }
    return n;
}

int host_fds_bios_verify(void *user, const char *chosen, const char *image_path, QuiBiosCheck *result)
{
    (void)image_path;
    if (!result)
        return 0;
    std::memset(result, 0, sizeof *result);
    const HostFdsOptions *o = static_cast<const HostFdsOptions *>(user);
    if (!o)
        return 0;
    // This edition has no disk-system provider: no image asks for a BIOS.
    if (o->mode == 0 && !cyc_disk_null_false()) {
        result->usable = 1;
        result->host_fixed = 1;
        return 1;
    }
    CycDiskBiosInfo info{};
    if (o->bios_path) {
        if (chosen && *chosen && cyc_disk_probe_bios_file(chosen, o->mode, 0, &info) != 0) {
            std::snprintf(result->text, sizeof result->text, "That file is not a usable FDS BIOS.");
            return 1;
        }
        // The options name the command-line BIOS first.
        result->usable = cyc_disk_probe_bios(o, 0, &info) == 0;
        std::snprintf(result->text, sizeof result->text, "%s (--fds-bios, this run)",
                      result->usable ? "FDS BIOS ready" : "FDS BIOS not usable");
        return 1;
    }
    HostFdsOptions with_choice = *o;
    with_choice.chosen_path = chosen;
    result->usable = chosen && *chosen && cyc_disk_probe_bios(&with_choice, 0, &info) == 0;
    std::snprintf(result->text, sizeof result->text, "%s", result->usable ? "FDS BIOS ready" : "FDS BIOS not usable");
    return 1;
}

static void rom_cfg_path(const char *config_path, char *out, size_t size)
{
    std::snprintf(out, size, "%s", config_path ? config_path : "config.ini");
    char *slash = std::strrchr(out, '/');
    char *backslash = std::strrchr(out, '\\');
    char *cut = slash > backslash ? slash : backslash;
    if (cut)
        std::snprintf(cut + 1, size - size_t(cut + 1 - out), "rom.cfg");
    else
        std::snprintf(out, size, "rom.cfg");
}

static void launcher_title(const char *rom_path, char *out, size_t size)
{
    const char *title = cyc_build_target.title;
    if (title && *title) {
        std::snprintf(out, size, "%s", title);
        return;
    }
    if (!rom_path || !*rom_path) {
        std::snprintf(out, size, "NES");
        return;
    }
    const char *slash = std::strrchr(rom_path, '/');
    const char *backslash = std::strrchr(rom_path, '\\');
    const char *name = slash > backslash ? slash : backslash;
    name = name ? name + 1 : rom_path;
    const char *dot = std::strrchr(name, '.');
    const int len = dot && dot != name ? int(dot - name) : int(std::strlen(name));
    std::snprintf(out, size, "%.*s", len, name);
}

// The launcher's list marks the presets this host cannot load.
static int32_t shader_check(const char *path, char *why, int32_t why_size)
{
    return host_shader_check_program(path, why, why_size > 0 ? size_t(why_size) : 0) ? 1 : 0;
}

int host_launcher_handoff(HostSettings *settings, const char *config_path, const GameHooks *hooks,
                          const char **rom_path_inout, bool disk_system, const HostFdsOptions *fds,
                          const QuarnModProvider *mods)
{
    // 1. The action order: disk first when there is a disk system, then the six shortcuts.
    int order[HOST_SHORTCUT_COUNT];
    int count = 0;
    if (disk_system)
        order[count++] = HOST_SHORTCUT_DISK;
    for (int s = HOST_SHORTCUT_MENU; s <= HOST_SHORTCUT_REWIND; ++s)
        order[count++] = s;

    // 2-3. The live block and the defaults block.
    std::memset(&handoff_live, 0, sizeof handoff_live);
    host_settings_to_launcher(settings, &handoff_live, order, count);
    static HostSettings defaults;
    host_settings_defaults(&defaults);
    const GameBindingDefaults *game =
        hooks ? static_cast<const GameBindingDefaults *>(hooks->default_bindings) : nullptr;
    if (game)
        host_bindings_apply_game_defaults(&defaults.bindings, game);
    std::memset(&handoff_defaults, 0, sizeof handoff_defaults);
    host_settings_to_launcher(&defaults, &handoff_defaults, order, count);

    // 4. Action names and their default codes.
    std::memset(handoff_action_names, 0, sizeof handoff_action_names);
    for (int i = 0; i < count; ++i) {
        handoff_action_names[i] = host_shortcut_label(order[i]);
        handoff_default_keys[i] = defaults.bindings.shortcuts[order[i]].key;
        handoff_default_pads[i] = defaults.bindings.shortcuts[order[i]].pad;
    }
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 2; ++k) {
            const int pos = count + 2 * p + k;
            if (pos >= 16)
                continue;
            const char *label = game ? (k == 0 ? game->l_label : game->r_label) : nullptr;
            if (!label || !*label)
                label = host_extra_button_label(k);
            std::snprintf(handoff_player_labels[p][k], sizeof handoff_player_labels[p][k], "Player %d: %s", p + 1, label);
            handoff_action_names[pos] = handoff_player_labels[p][k];
            handoff_default_keys[pos] = defaults.bindings.extra[p][k].key;
            handoff_default_pads[pos] = defaults.bindings.extra[p][k].pad;
        }

    // 5-7. The launch config.
    QuiLaunchConfig &c = handoff_config;
    std::memset(&c, 0, sizeof c);
    qui_platform_preset("nes", &c);
    launcher_title(rom_path_inout ? *rom_path_inout : nullptr, handoff_title, sizeof handoff_title);
    c.title = handoff_title;
    c.version = nullptr;
    if (disk_system) {
        c.system_name = "FAMICOM DISK SYSTEM";
        c.media_noun = "Disk";
        c.image_patterns = k_fds_patterns;
        c.image_pattern_count = 2;
        c.image_filter_text = "Famicom Disk System image (.fds, .qd)";
        if (fds) {
            handoff_fds = *fds;
            handoff_fds.chosen_path = nullptr;
            c.bios_noun = "FDS BIOS";
            c.bios_patterns = k_bios_patterns;
            c.bios_pattern_count = 3;
            c.bios_filter_text = "Famicom Disk System BIOS";
            c.bios_verify_fn = host_fds_bios_verify;
            c.bios_verify_user = &handoff_fds;
            c.needs_bios = 1;
            c.bios_cfg_disabled = 1; // the BIOS comes from the host's settings, not bios.cfg
        }
    }
    c.players = 2;
    c.host_config_path = config_path;
    c.has_renderer_choice = 0;
    c.has_integer_scaling = 1;
    c.has_hd_textures = 0;
    c.has_scaling_filter = 1;
    c.has_custom_shader = host_always_true() ? 1 : 0;
    c.has_rewind = 1;
    c.has_vsync = 1;
    c.host_shortcuts = 1;
    rom_cfg_path(config_path, handoff_rom_cfg, sizeof handoff_rom_cfg);
    c.rom_cfg_path = handoff_rom_cfg;
    c.mods = mods ? cyc_diag_wrap_mod_provider(mods) : nullptr;
    c.mods_off_reason = !mods && host_mods_off_reason[0] ? host_mods_off_reason : nullptr;
    c.image_chosen_fn = image_chosen;
    c.defaults = &handoff_defaults;
    c.shortcut_names = handoff_action_names;
    // The shortcuts, then the players' extra buttons L and R: config.ini keeps their
    // bindings whether or not the game names them.
    c.shortcut_count = count + 4;
    c.shortcut_default_keys = handoff_default_keys;
    c.shortcut_default_pads = handoff_default_pads;
    c.cartridge_check_fn = host_cartridge_check;
    c.shader_check_fn = shader_check;
    c.image_read_fn = host_image_read;
    c.image_release_fn = host_image_release;
    if (handoff_refused_save[0]) {
        c.save_refusal_image = handoff_refused_image;
        c.save_refusal_path = handoff_refused_save;
        c.save_refusal_reason = handoff_refused_reason;
    }
    c.save_set_aside_fn = save_set_aside;

    // 8. Accepted digests: none without translated code, so any cartridge plays.
    const int digests = host_parse_sha256_list(cyc_build_target.sha256_list, handoff_digests, HOST_ACCEPTED_DIGESTS);
    if (digests > 0) {
        c.target_sha256 = handoff_digests;
        c.target_sha256_count = uint64_t(digests);
    }

    // 9-12. Run the launcher in its own window; SDL stays up for the game window.
    char window_title[300];
    std::snprintf(window_title, sizeof window_title, "%.255s - Launcher", handoff_title);
    qui_platform_set_keep_sdl(1);
    const char *rom = rom_path_inout && *rom_path_inout ? *rom_path_inout : "";
    std::snprintf(handoff_initial_image, sizeof handoff_initial_image, "%s", rom);
    handoff_chosen_image[0] = '\0';
    char *base = SDL_GetBasePath();
    cyc_diag_log("entering launcher");
    const int result = host_launcher_run(window_title, &handoff_live, &c, base ? base : ".", handoff_initial_image,
                                         handoff_chosen_image, sizeof handoff_chosen_image);
    SDL_free(base);
    cyc_diag_log("launcher returned action=%d", result);
    int mods_dropped = 0;
    if (qui_run_terminated(&mods_dropped))
        cyc_diag_log("launcher ended by a terminate signal; %s", mods_dropped ? "the mod changes no PLAY committed were dropped"
                                                                              : "no mod changes were waiting");
    // The refusal was shown; the next load of the save decides again.
    host_set_save_refusal(nullptr, nullptr, nullptr);

    // 13. The edits come back whatever the result.
    host_settings_from_launcher(&handoff_live, settings, order, count);

    // 14. Only play (0) goes on to the game; a rebuild (3) or a flagged disc (4) ends the run.
    if (result == QUI_RUN_PLAY && handoff_chosen_image[0]) {
        if (rom_path_inout)
            *rom_path_inout = handoff_chosen_image;
        return 0;
    }
    if (rom_path_inout && *rom_path_inout == handoff_chosen_image) {
        std::snprintf(handoff_chosen_image, sizeof handoff_chosen_image, "%s", handoff_initial_image);
    }
    if (result == QUI_RUN_PLAY)
        return 0;
    if (result == QUI_RUN_CLOSED)
        return 1;
    return 2;
}
