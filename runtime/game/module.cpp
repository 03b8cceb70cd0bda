// The module's table for the runtime and its life: the start hook opens the
// achievements link once per process, the pre-frame hook feeds it and applies
// the play aids, and a loaded state restarts the progress tracking.
#include "runtime/game/game.h"

#include "runtime/achievements.h"
#include "runtime/guest_memory.h"
#include "runtime/mod_hooks.h"
#include "launcher/shell/menu.h"

#include <cstdlib>

namespace {

// Game RAM.
constexpr uint16_t k_mode = 0x0000;
constexpr uint16_t k_lives = 0x0022;
constexpr uint16_t k_lives_second = 0x0023;
constexpr uint16_t k_ammo = 0x051C;
constexpr uint8_t k_mode_playing = 5;

const QuiMenuItem k_rows[VRT_OPTION_COUNT] = {
    {"vrt.no_flicker", "Melhorias", "Sem piscar (todos os sprites)",
     "Desenha todos os sprites, sem o limite de 8 por linha do NES. So muda a imagem.", 0, 0, 1, 1, nullptr,
     0, nullptr},
    {"vrt.infinite_lives", "Melhorias", "Vidas infinitas", "O contador de vidas nunca chega ao fim.", 0, 0, 1,
     1, nullptr, 0, nullptr},
    {"vrt.infinite_pow", "Melhorias", "Arma especial infinita",
     "Com uma arma POW na mao, a municao fica em 9. Ela ainda se perde ao morrer.", 0, 0, 1, 1, nullptr, 0,
     nullptr},
    {"vrt.turbo_b", "Melhorias", "Tiro automatico (B)", "Segurar B ataca repetidamente com a faca.", 0, 0, 1, 1,
     nullptr, 0, nullptr},
};

// On another cartridge the rows stay, greyed with their stored values, under one line
// that says why.
const QuiMenuItem k_not_here[2] = {
    {"vrt.not_this_game", "Melhorias", "Not available in this build",
     "These options act on Vorthune's own image only, and a build without the game's translated code cannot "
     "recognise it.",
     0, 0, 1, 1, nullptr, 0, nullptr},
    {"vrt.not_this_game", "Melhorias", "Not available on this cartridge",
     "These options act on Vorthune's own image only; on this cartridge they would change memory that means "
     "something else.",
     0, 0, 1, 1, nullptr, 0, nullptr},
};
// Filled by offer_rows, with one extra slot for the reason. It has static storage because g_hooks
// keeps pointing at it after that function returns.
QuiMenuItem g_rows_elsewhere[VRT_OPTION_COUNT + 1];

const GameCliOption k_cli[VRT_OPTION_COUNT] = {
    {"--no-flicker", 1, "on|off: draw every sprite (no 8-per-line flicker)"},
    {"--infinite-lives", 1, "on|off: lives never run out"},
    {"--infinite-pow", 1, "on|off: special weapon ammunition never runs out"},
    {"--turbo-b", 1, "on|off: holding B attacks repeatedly"},
};

const GameOptionOps k_ops = {nullptr, vrt_option_get, vrt_option_set, nullptr, vrt_option_enabled};

// One shared table is handed out by pointer, so a holder sees the new rows when offer_rows changes
// them.
GameHooks g_hooks;
bool g_filled;

// Only the two options that write to the game's RAM count here; turbo B and the no-flicker picture
// do not.
bool cheats_on()
{
    return vrt_module.options[VRT_INFINITE_LIVES] || vrt_module.options[VRT_INFINITE_POW];
}

}  // namespace

const GameHooks *vrt_get_hooks()
{
    // Filled once only: a second fill would put k_rows back over the rows offer_rows chose for
    // another cartridge.
    if (!g_filled) {
        g_hooks.options = k_rows;
        g_hooks.option_count = VRT_OPTION_COUNT;
        g_hooks.option_ops = &k_ops;
        g_hooks.config_read = vrt_config_read;
        g_hooks.config_write = vrt_config_write;
        g_hooks.on_start = vrt_on_start;
        g_hooks.pre_frame = vrt_frame;
        g_hooks.cli_options = k_cli;
        g_hooks.cli_option_count = VRT_OPTION_COUNT;
        g_hooks.cli_apply = vrt_cli_option;
        g_hooks.input_filter = vrt_filter_input;
        g_hooks.after_state_load = vrt_after_state_load;
        g_filled = true;
    }
    return &g_hooks;
}

// The menu's rows for the running image: the four options, or the reason first on another one.
static void offer_rows()
{
    // Both fields are set again here, because an earlier start with another image may have left
    // the longer list in place.
    if (vrt_is_game()) {
        g_hooks.options = k_rows;
        g_hooks.option_count = VRT_OPTION_COUNT;
        return;
    }
    g_rows_elsewhere[0] = k_not_here[vrt_module.image == VRT_IMAGE_OTHER ? 1 : 0];
    for (int i = 0; i < VRT_OPTION_COUNT; ++i)
        g_rows_elsewhere[i + 1] = k_rows[i];
    g_hooks.options = g_rows_elsewhere;
    g_hooks.option_count = VRT_OPTION_COUNT + 1;
}

void vrt_on_start(void *)
{
    vrt_module.started = true;
    vrt_module.frame = 0;
    // The image is settled first, since vrt_is_game reads it and the choice of rows below depends
    // on it.
    vrt_module.image = vrt_image_of(vrt_game_row ? vrt_game_row() : nullptr);
    // Must come before offer_rows: if the first fill happened later, it would overwrite the rows
    // chosen there.
    vrt_get_hooks();
    offer_rows();
    vrt_apply_no_flicker();
    vrt_module.progress.primed = 0;
    vrt_module.progress.whole_mission = 0;
    // The achievements are the game's: another cartridge opens no link.
    if (!vrt_is_game())
        return;
    // Later starts in the same process skip this block, so the link is opened once and its
    // shutdown is registered with atexit once.
    if (!vrt_module.link_started) {
        vrt_module.link_started = true;
        ql_ach_set_game("vorthunequarn", "1");
        ql_ach_init("", nullptr, nullptr);
        std::atexit(ql_ach_shutdown);
    }
    if (cheats_on())
        vrt_mark_casual("cheats");
}

void vrt_frame(void *)
{
    // Counts on any cartridge, while everything after the next test needs the game's own image.
    vrt_module.frame += 1;
    if (!vrt_is_game())
        return;
    ql_ach_frame();
    // The link has had its frame call by now, but during an isolated call the RAM is neither
    // tracked nor changed, and the previous lives and ammunition stay as they were.
    if (cyc_isolated_call_active())
        return;
    // Runs before the aids write, so it sees the game's own values: a drop from 3 lives to 2 is
    // visible here before the counter is put back to 3.
    vrt_track_progress();
    if (vrt_module.options[VRT_INFINITE_LIVES] && cyc_guest_peek(k_mode) == k_mode_playing) {
        if (cyc_guest_peek(k_lives) < 3)
            cyc_guest_poke(k_lives, 3);
        // The second counter is raised only from 1 or 2. A 0 is left alone, whereas the first
        // counter is raised from 0 as well.
        const uint8_t second = cyc_guest_peek(k_lives_second);
        if (second == 1 || second == 2)
            cyc_guest_poke(k_lives_second, 3);
    }
    if (vrt_module.options[VRT_INFINITE_POW]) {
        const uint8_t ammo = cyc_guest_peek(k_ammo);
        // An ammunition of 5 becomes 9, but 0 stays 0, so the aid refills a weapon in hand and
        // does not bring back one that is gone.
        if (ammo >= 1 && ammo <= 8)
            cyc_guest_poke(k_ammo, 9);
    }
    // The next frame compares against the values the aids left.
    vrt_module.progress.prev_lives = cyc_guest_peek(k_lives);
    vrt_module.progress.prev_ammo = cyc_guest_peek(k_ammo);
}

void vrt_after_state_load(void *)
{
    // Before the first start there is no settled image yet, so the picture is left for
    // vrt_on_start to set.
    if (vrt_module.started)
        vrt_apply_no_flicker();
    if (!vrt_is_game())
        return;
    ql_ach_save_loaded();
    // Loading a state makes the session casual even with both cheats off.
    vrt_mark_casual("save_state");
    // The loaded state may begin partway through a mission, so the whole-mission mark and the
    // remembered values from before the load no longer apply.
    vrt_module.progress.whole_mission = 0;
    vrt_module.progress.primed = 0;
}
