// The runtime's side of the game-integration table: the cached table, the
// per-frame hooks, the frame's input record, the game's command-line options,
// the game start, and the mod catalog and plugin entry points.
#include "machine/machine.h"
#include "runtime/build_target.h"
#include "runtime/diag_session.h"
#include "runtime/mod_hooks.h"
#include "mods/quarn_mods.h"
#include "runtime/present.h"
#include "runtime/replay.h"
#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Passes the runtime's frame, input, audio and start events to the game's optional callbacks, and
// runs the mod catalog. Each wrapper takes the table from cyc_game_hooks and checks the entry
// before the call, so an absent callback is simply skipped. Command-line options are first
// collected by cyc_game_parse_option and reach the game later, in cyc_game_start. For mods the
// order is to open the catalog, key it to the image, prepare it and start the plugins.
static const GameHooks *g_hooks;
// Kept apart from the pointer because a null table is a valid answer and must not be fetched again
// on each call.
static bool g_hooks_fetched;

static GameOptionArg *g_args;
static size_t g_arg_count;
// True while the outermost cyc_game_start runs on_start.
static bool g_applying_args;

static bool g_catalog_ready;
static uint32_t g_mods_generation;

// Pads as they were before the game's input filter changed them.
static uint8_t g_pad_record[4];
static uint32_t g_extra_words[4];

const GameHooks *cyc_game_hooks()
{
    if (!g_hooks_fetched) {
        g_hooks = vrt_get_hooks();
        g_hooks_fetched = true;
    }
    return g_hooks;
}

void cyc_game_pre_frame()
{
    const GameHooks *h = cyc_game_hooks();
    if (h && h->pre_frame)
        h->pre_frame(h->user);
}

void cyc_game_post_frame()
{
    if (cyc_diag_active()) {
        CycGuestCpuState cpu;
        cyc_guest_cpu_state(&cpu);
        cyc_diag_heartbeat(uint32_t(cyc_frame_number), cyc_cpu_cycles(), cpu.pc);
    }
    cyc_present_invalidate();
    const GameHooks *h = cyc_game_hooks();
    if (h && h->post_frame)
        h->post_frame(h->user);
    cyc_isolated_calls_end_frame();
}

// The hook runs first, so the invalidation also covers whatever it changes after the load.
// cyc_game_post_frame does it the other way round.
void cyc_game_after_state_load()
{
    const GameHooks *h = cyc_game_hooks();
    if (h && h->after_state_load)
        h->after_state_load(h->user);
    cyc_present_invalidate();
}

// Returns how many pads were stored. Six pads store 4; one pad leaves the other three at 0; a null
// pointer clears the record and returns 0.
unsigned cyc_input_set_pads(const uint8_t *pads, unsigned n)
{
    std::memset(g_pad_record, 0, sizeof g_pad_record);
    unsigned taken = n < 4 ? n : 4;
    if (!pads)
        return 0;
    std::memcpy(g_pad_record, pads, taken);
    return taken;
}

void cyc_input_set_extra_words(const uint32_t *words, unsigned n)
{
    std::memset(g_extra_words, 0, sizeof g_extra_words);
    if (words)
        std::memcpy(g_extra_words, words, (n < 4 ? n : 4) * sizeof(uint32_t));
}

// The record is taken before the hook edits the caller's array in place. Slots 2 and 3 keep what
// cyc_input_set_pads stored.
void cyc_input_filter_pads(uint8_t pads[2])
{
    g_pad_record[0] = pads[0];
    g_pad_record[1] = pads[1];
    const GameHooks *h = cyc_game_hooks();
    if (h && h->input_filter)
        h->input_filter(h->user, pads);
}

const uint8_t *cyc_input_pad_record()
{
    return g_pad_record;
}

const uint32_t *cyc_input_extra_record()
{
    return g_extra_words;
}

void cyc_game_host_event(const SDL_Event *event, int port)
{
    const GameHooks *h = cyc_game_hooks();
    if (h && h->host_event)
        h->host_event(h->user, event, port);
}

// A rate of 0 in the table means the game has no preference.
int cyc_game_sample_rate(int default_rate)
{
    const GameHooks *h = cyc_game_hooks();
    return (h && h->sample_rate) ? int(h->sample_rate) : default_rate;
}

bool cyc_game_has_audio_hook()
{
    const GameHooks *h = cyc_game_hooks();
    return h && h->audio;
}

// The hook gets a writable buffer. The headless loop writes the WAV after this call, so changes
// made here end up in the file.
void cyc_game_audio(int16_t *samples, size_t count, int rate)
{
    const GameHooks *h = cyc_game_hooks();
    if (h && h->audio)
        h->audio(h->user, samples, count, rate);
}

// True means the word was one of the game's options, even when *error is set; false leaves it for
// another parser. On success *index rests on the last word used: an option at 3 with a value ends
// at 4.
bool cyc_game_parse_option(int argc, char **argv, int *index, bool *error)
{
    *error = false;
    const GameHooks *h = cyc_game_hooks();
    if (!h || !h->cli_options || h->cli_option_count == 0)
        return false;
    const char *word = argv[*index];
    for (size_t i = 0; i < h->cli_option_count; ++i) {
        const GameCliOption &row = h->cli_options[i];
        if (!row.flag || std::strcmp(word, row.flag) != 0)
            continue;
        const char *value = nullptr;
        if (row.takes_value) {
            if (*index + 1 >= argc) {
                *error = true;
                return true;
            }
            *index += 1;
            value = argv[*index];
        }
        // The result goes into its own pointer first, so a failed realloc leaves the earlier
        // options and their count intact.
        void *grown = std::realloc(g_args, (g_arg_count + 1) * sizeof(GameOptionArg));
        if (!grown) {
            *error = true;
            return true;
        }
        g_args = static_cast<GameOptionArg *>(grown);
        // Only pointers are kept: the flag belongs to the table and the value to argv, so both
        // must outlive the list. A repeated option is stored twice and applied in command-line
        // order.
        g_args[g_arg_count].flag = row.flag;
        g_args[g_arg_count].value = value;
        g_arg_count += 1;
        return true;
    }
    return false;
}

void cyc_game_print_options(FILE *out)
{
    const GameHooks *h = cyc_game_hooks();
    if (!h || !h->cli_options || h->cli_option_count == 0)
        return;
    std::fputs("       game options:\n", out);
    for (size_t i = 0; i < h->cli_option_count; ++i) {
        const GameCliOption &row = h->cli_options[i];
        std::fprintf(out, "         %s%s  %s\n", row.flag ? row.flag : "",
                     row.takes_value ? " VALUE" : "", row.help ? row.help : "");
    }
}

// Returns the bytes written without the closing zero. A length of 0 leaves the buffer untouched.
size_t cyc_game_format_options(char *buf, size_t len)
{
    size_t used = 0;
    if (len > 0)
        buf[0] = 0;
    for (size_t i = 0; i < g_arg_count; ++i) {
        size_t left = len - used;
        if (len == 0 || left < 2)
            break;
        const GameOptionArg &a = g_args[i];
        int n = std::snprintf(buf + used, left, "OPTION %s%s%s\n", a.flag, a.value ? " " : "",
                              a.value ? a.value : "");
        // snprintf returns the length it wanted. "OPTION --x on" with its newline needs 14
        // characters, so with 10 left the partial line is cut off again.
        if (n < 0 || size_t(n) >= left) {
            buf[used] = 0;  // only whole lines stay in the buffer
            break;
        }
        used += size_t(n);
    }
    return used;
}

bool cyc_game_start()
{
    if (!cyc_hooks_validate()) {
        std::fputs("[cyc hooks] a mod plugin is registered for a hook site this program does not "
                   "declare; fix game.toml [[mod_function_hook]] or the plugin\n",
                   stderr);
        return false;
    }
    const GameHooks *h = cyc_game_hooks();
    // A start made from within on_start skips the stored options, which the outer start has
    // already applied.
    bool outer = !g_applying_args;
    if (outer) {
        for (size_t i = 0; i < g_arg_count; ++i) {
            const GameOptionArg &a = g_args[i];
            // A stored option is also refused when the game has no cli_apply, so it is never
            // dropped silently.
            if (!h || !h->cli_apply || !h->cli_apply(h->user, a.flag, a.value)) {
                std::fprintf(stderr, "%s: invalid value%s%s\n", a.flag, a.value ? " " : "",
                             a.value ? a.value : "");
                return false;
            }
        }
        g_applying_args = true;
    }
    if (h && h->on_start)
        h->on_start(h->user);
    if (outer)
        g_applying_args = false;
    cyc_present_invalidate();
    return true;
}

// Without a root there is no catalog, and that counts as success; g_catalog_ready stays as it was.
bool cyc_mods_open_catalog(const char *root, char *err, size_t err_size)
{
    if (!root)
        return true;
    // Eight hex digits and the closing zero; %08x pads a small value, so 0x1A2B becomes 00001a2b.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(cyc_build_target.crc32));
    if (!quarn_mods_open_catalog(root, "vorthune-usa", crc)) {
        if (err_size > 0)
            std::snprintf(err, err_size, "cannot read the mod catalog %s: %s", root,
                          quarn_mods_last_error());
        return false;
    }
    g_catalog_ready = true;
    // What the catalog passed over to open (a damaged package, a damaged state.toml).
    for (int i = 0; i < quarn_mods_notice_count(); ++i)
        cyc_diag_print("[Mods] %s\n", quarn_mods_notice(i));
    cyc_diag_sync_feature();
    cyc_diag_log("mod catalog ready game=%s target_crc32=%s", "vorthune-usa", crc);
    return true;
}

bool cyc_mods_key_to_image(const char *rom_path, char *err, size_t err_size)
{
    // A translated build's own target fixes what packages may target.
    if (cyc_build_target.program_name || !g_catalog_ready || !rom_path || !*rom_path)
        return true;
    if (!quarn_mods_key_to_image(rom_path)) {
        if (err_size > 0)
            std::snprintf(err, err_size, "mods: %s", quarn_mods_last_error());
        return false;
    }
    cyc_diag_log("mod catalog keyed to the selected image game=%s target_crc32=%s", "vorthune-usa",
                 quarn_mods_target_crc32());
    return true;
}

bool cyc_mods_catalog_ready()
{
    return g_catalog_ready;
}

const QuarnModProvider *cyc_mods_host_api()
{
    return g_catalog_ready ? quarn_mods_provider() : nullptr;
}

// Plugins start only after keying and preparing succeed; any failure returns with the reason in
// err and the generation unchanged.
bool cyc_mods_start_plugins(const char *rom_path, bool online, char *err, size_t err_size)
{
    cyc_diag_sync_feature();
    cyc_diag_log("starting selected mod plugins");
    if (!g_catalog_ready)
        return true;
    // Without translated code the catalog follows the image that runs, so the
    // session is checked against what the launcher verified.
    if (!cyc_mods_key_to_image(rom_path, err, err_size))
        return false;
    int ok = online ? quarn_mods_prepare_online(rom_path) : quarn_mods_prepare_play(rom_path);
    if (!ok) {
        if (err_size > 0)
            std::snprintf(err, err_size, "mods: %s", quarn_mods_last_error());
        return false;
    }
    quarn_mods_start_plugins();
    cyc_replay_update_gate();
    g_mods_generation += 1;
    return true;
}

// Leaves err as it was when there is no root or no refusal to explain.
void cyc_mods_refusal_without_launcher(const char *root, char *err, size_t err_size)
{
    const char *problems = quarn_mods_refused_problems();
    if (!root || !*root || !problems || !*problems || err_size == 0)
        return;
    std::string folder = root;
    // "mods/" becomes "mods", so the message names mods/state.toml without a double slash.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    std::string named = problems;
    const char last = named.back();
    if (last != '.' && last != '!' && last != '?')
        named += ".";
    // --launcher brings the launcher back unless the environment skips it outright.
    const char *env = std::getenv("VURUDOVE_NO_LAUNCHER");
    // Unset, empty or starting with 0 means the launcher is not skipped; "1" means it is.
    const bool env_skips = env && env[0] != '\0' && env[0] != '0';
    std::snprintf(err, err_size,
                  "mods: the selected mods cannot run: %s Change them on the launcher's Mods page (start the "
                  "program in a window, without --headless or an output option such as --frames, with "
                  "--mods-root %s --launcher%s) or in %s/state.toml.",
                  named.c_str(), root, env_skips ? " and VURUDOVE_NO_LAUNCHER unset" : "", folder.c_str());
}

// Unlike cyc_mods_start_plugins, this neither keys nor prepares the catalog, and it raises the
// generation even without one.
void cyc_mods_apply_changes()
{
    cyc_diag_sync_feature();
    if (g_catalog_ready)
        quarn_mods_start_plugins();
    cyc_replay_update_gate();
    g_mods_generation += 1;
}

uint32_t cyc_mods_generation()
{
    return g_mods_generation;
}
