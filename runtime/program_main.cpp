// The program's entry: the command line, the ROM and its checks, saves, mods,
// power-on and the game start, then the headless loop or the window host.
#include "machine/machine.h"
#include "machine/rom.h"
#include "runtime/build_target.h"
#include "runtime/command_line.h"
#include "runtime/headless.h"
#include "runtime/diag_session.h"
#include "host/host.h"
#include "platform/files.h"
#include "runtime/present.h"
#include "runtime/states.h"
#include "units/units.h"
#include "runtime/runtime.h"
#include "runtime/achievements.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

int cyc_program_main(int argc, char **argv)
{
    cyc_stop_exit_hook();
    cyc_diag_begin_main();
    int code = cyc_main_run(argc, argv);
    // Settings that could not be saved, or an achievements test list that could not be
    // read, were reported by their lines; the run is no success.
    if (code == 0 && (host_settings_unsaved || ql_ach_test_failed()))
        code = 2;
    cyc_path_report(stdout, "exit");
    cyc_diag_exit_record(code);
    return code;
}

// The ROM image stays in memory for the whole run.
static std::vector<uint8_t> g_rom_image;
static uint8_t *g_rom;
static size_t g_rom_size;

// Reads the image, refusing anything but a regular file of a cartridge's size before
// reading it; `why` gets the reason of a failure.
static bool read_rom_file(const char *path, char *why, size_t why_size)
{
    char err[256];
    PlatReadResult r = plat_read_regular_file(path, CYC_ROM_FILE_MAX, g_rom_image, err, sizeof err);
    if (r == PLAT_READ_TOO_LARGE) {
        std::snprintf(why, why_size, "too large: %s", err);
        return false;
    }
    if (r != PLAT_READ_OK) {
        std::snprintf(why, why_size, "%s", err);
        return false;
    }
    // The parsers are handed a valid pointer even for an empty file.
    g_rom_image.push_back(0);
    g_rom = g_rom_image.data();
    g_rom_size = g_rom_image.size() - 1;
    return true;
}

// Two paths name the same file when they reach one file (device and inode, so a
// link or another spelling is caught and DEMO.nes beside demo.nes is not), or, while
// neither exists yet, when their resolved forms agree. A path that cannot be
// resolved counts as the same (refused).
static bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    const bool a_there = stat(a, &sa) == 0, b_there = stat(b, &sb) == 0;
    if (a_there && b_there)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_there != b_there)
        return false;
    std::error_code ec1, ec2;
    std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec1), ec1);
    std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec2), ec2);
    if (ec1 || ec2)
        return true;
    return pa == pb;
}

static void show_error(bool windowed, const char *text)
{
    if (windowed)
        host_show_error("Cannot start game", text);
}

int cyc_main_run(int argc, char **argv)
{
    static CycRunOptions o;
    cyc_run_options_init(&o);
    int scan = cyc_cli_scan(argc, argv, &o);
    if (scan >= 0)
        return scan;
    cyc_disk_host_state()->options = o.disk;
    const bool windowed = !o.headless;
    if (!windowed)
        cyc_stop_watch_begin();

    // 1. Windowed or headless.
    if (windowed) {
        int16_t mode = 0;
        const char *bios = nullptr;
        int r = host_startup(&o.rom_path, o.fds_bios, &mode, &bios);
        if (r == 1)
            return 0;
        if (r != 0)
            return 2;
    } else if (o.mods_root) {
        if (std::strlen(o.mods_root) > k_mods_root_max) {
            std::fputs("Mods catalog path is too long\n", stderr);
            return 2;
        }
        char err[512];
        if (!cyc_mods_open_catalog(o.mods_root, err, sizeof err)) {
            cyc_diag_print("%s\n", err);
            return 2;
        }
    }

    // 2. A ROM is needed from here on.
    if (!o.rom_path) {
        cyc_print_usage(stderr, argv[0]);
        cyc_game_print_options(stderr);
        return 2;
    }

    // 3.-5. The image, its checks and its saves. A windowed run whose ROM or battery
    // save cannot be used goes back to the launcher, which says why; PLAY there starts
    // over from the image, which may be another one.
    CycRomHeader header;
    const CycBuildTarget &target = cyc_build_target;
    static char derived_save[1024];
    const char *save_file = o.save_file;
    const char *datach_file = o.datach_save_file;
    for (;;) {
        // 3. Read and load the whole image. The reason comes first, the line callers
        // and the launcher look for after it.
        cyc_diag_log("reading selected ROM");
        char why[512] = "";
        bool loaded = read_rom_file(o.rom_path, why, sizeof why);
        if (loaded && !(cyc_rom_parse(g_rom, g_rom_size, &header) && cyc_machine_load_rom(g_rom, g_rom_size))) {
            loaded = false;
            if (!cyc_rom_refusal(g_rom, g_rom_size, why, sizeof why)) {
                const char *failure = cyc_machine_load_error();
                std::snprintf(why, sizeof why, "%s", failure ? failure : "out of memory");
            }
        }
        if (!loaded) {
            cyc_diag_print("ROM %s: %s\n", o.rom_path, why);
            cyc_diag_print("cannot load selected ROM (invalid or unsupported cartridge)\n");
            // A ROM chosen in the launcher and gone since: the launcher again, whose verdict says why.
            const int back = windowed ? host_return_to_launcher(&o.rom_path) : -1;
            if (back == 0 && o.rom_path)
                continue;
            if (back == 1)
                return 0;
            if (back < 0)
                show_error(windowed, "Cannot read the selected ROM, or its cartridge format is "
                                     "unsupported. Select the original ROM again in the launcher.");
            return 2;
        }

        // 4. The image must be the one the native code was generated from.
        if (target.program_name) {
            if (!cyc_cart_meta_matches(&header, target.meta_hash, o.region == 1)) {
                cyc_diag_print("Cartridge metadata differs from the compiled program; regenerate "
                               "native code\n");
                show_error(windowed, "The ROM cartridge metadata differs from this build. Select the "
                                     "matching original ROM in the launcher.");
                return 2;
            }
            uint32_t actual = cyc_prg_hash();
            if (actual != target.prg_hash) {
                cyc_diag_print("PRG ROM does not match the ROM '%s' was recompiled from (hash %08X, "
                               "expected %08X)\n",
                               target.program_name, unsigned(actual), unsigned(target.prg_hash));
                show_error(windowed, "The selected ROM's program data differs from this build. "
                                     "Select the matching original ROM in the launcher.");
                return 2;
            }
        }

        // 5. Save files.
        save_file = o.save_file;
        if (windowed && !o.no_save && !save_file && cyc_battery_size(0) != 0) {
            if (!cyc_battery_save_path(o.rom_path, "sav", derived_save, sizeof derived_save)) {
                std::fputs("cannot create cartridge save path\n", stderr);
                return 2;
            }
            save_file = derived_save;
        }
        const char *saves[2] = {save_file, datach_file};
        for (const char *s : saves)
            if (s && same_file(s, o.rom_path)) {
                std::fputs("save files must be different from the ROM image\n", stderr);
                return 2;
            }
        if (save_file && datach_file && same_file(save_file, datach_file)) {
            std::fputs("cartridge and Datach saves must use different files\n", stderr);
            return 2;
        }
        // A state written over the ROM image or a battery save would destroy it.
        for (int i = 0; i < o.save_state_count; ++i) {
            const char *state = o.save_states[i].file;
            if (same_file(state, o.rom_path) || (save_file && same_file(state, save_file)) ||
                (datach_file && same_file(state, datach_file))) {
                std::fputs("save states must be different from the ROM image and the save files\n", stderr);
                return 2;
            }
        }
        const bool cartridge_loaded = cyc_battery_load_file(save_file, 0);
        if (cartridge_loaded && cyc_battery_load_file(datach_file, 1))
            break;
        if (!windowed)
            return 2;
        // The player's progress is in that file: never started over without asking.
        const char *refused = cartridge_loaded ? datach_file : save_file;
        host_set_save_refusal(o.rom_path, refused, cyc_battery_load_refusal());
        const int back = host_return_to_launcher(&o.rom_path);
        if (back == 0 && o.rom_path)
            continue;
        if (back == 1)
            return 0;
        if (back < 0) {
            // The name it would be kept as: older damaged saves may hold the first ones.
            std::string kept;
            if (!plat_file_aside_name(refused, ".bad", kept))
                kept = std::string(refused) + ".bad";
            char text[2400];
            std::snprintf(text, sizeof text,
                          "The battery save cannot be used: %s.\n\nThe file is left as it is. Start with --launcher "
                          "to start without it (it is then kept as %s), or move it away yourself.",
                          cyc_battery_load_refusal(), kept.c_str());
            show_error(windowed, text);
        }
        return 2;
    }
    o.save_file = save_file;
    // A disk image was refused above; an NES cartridge has no use for a disk BIOS.
    if (o.fds_bios)
        cyc_diag_print("--fds-bios %s: this program has no disk drive, so an NES run does not use it\n", o.fds_bios);

    // 6. The barcode is checked now and swiped by the loop at its frame.
    if (o.barcode && (o.barcode_frame < 0 || !cyc_datach_barcode(o.barcode, o.barcode_module_cycles))) {
        std::fputs("barcode requires Datach, 8/12/13 digits with valid checksum, and a positive "
                   "module duration\n",
                   stderr);
        return 2;
    }

    // 7. Mod plugins. Room for a refusal that names the mods folder twice.
    char err[3072];
    if (!cyc_mods_start_plugins(o.rom_path, false, err, sizeof err)) {
        if (!windowed) {
            cyc_mods_refusal_without_launcher(o.mods_root, err, sizeof err);
            cyc_diag_print("%s\n", err);
            return 2;
        }
        // With the launcher skipped the box says what is refused and how to open the
        // launcher, and the terminal hears the same.
        char text[2400];
        host_mods_refusal_text(err, text, sizeof text);
        cyc_diag_print("%s\n", text);
        host_show_error("Mods", text);
        return 2;
    }

    // 8. Output stage and region.
    cyc_audio_set_output_stage(o.console_stage < 0 ? 0 : o.console_stage);
    if (!cyc_set_region(o.region == 1 ? 1 : 0)) {
        std::fputs("PAL timing is not supported for FDS\n", stderr);
        return 2;
    }

    // 9. Alignment: four CPU/PPU alignments, five PAL phases.
    const unsigned align_max = o.region == 1 ? 4 : 3;
    if (o.align > align_max) {
        std::fprintf(stderr, "--align: 0..%u for this region\n", align_max);
        return 2;
    }

    // 10.-12. Power-on.
    std::printf("ppu: implementation=%s (build-fixed)\n", cyc_ppu_engine_name());
    cyc_set_ram_fill(o.ram_init);
    cyc_machine_power_on(o.align);
    if (o.zapper_port >= 0)
        cyc_zapper_set_port(unsigned(o.zapper_port));
    cyc_diag_log("machine powered on mapper=%u native_prg_hash=%08X actual_prg_hash=%08X",
                 unsigned(header.mapper), unsigned(target.prg_hash), unsigned(cyc_prg_hash()));
    cyc_exec_power_on();
    cyc_native_enabled = !o.interp_only;
    static const VerIrazeHostHooks host_hooks = {cyc_state_host_save, cyc_state_host_load};
    cyc_state_set_host_section(&host_hooks);
    if (o.present_w > 0)
        cyc_present_set_drawable_size(o.present_w, o.present_h);

    // 13. The game module starts.
    if (!cyc_game_start())
        return 2;

    // 14. Extra scanlines need a board whose timing allows them.
    if (o.extra_scanlines >= 0 && !cyc_set_extra_scanlines(unsigned(o.extra_scanlines))) {
        std::fputs("--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n", stderr);
        return 2;
    }

    // 15. Presentation.
    cyc_diag_log("initializing game presentation");
    if (o.replay_view >= 0) {
        const GameHooks *h = cyc_game_hooks();
        if (!o.replay_exact || !h || !h->set_view_mode || !h->set_view_mode(h->user, o.replay_view)) {
            std::fputs("--replay-view: unavailable view mode\n", stderr);
            return 2;
        }
    }
    if (o.replay_video_mode >= 0 &&
        (!o.replay_exact ||
         !cyc_present_set_replay_video(unsigned(o.replay_video_mode), o.replay_video_width,
                                       o.replay_video_dw, o.replay_video_dh))) {
        std::fputs("--replay-video: invalid geometry\n", stderr);
        return 2;
    }
    cyc_diag_log("game presentation ready");
    cyc_path_report(stdout, "startup");

    // 16. Headless.
    if (o.headless)
        return cyc_headless_loop(&o, g_rom + header.data_offset, header.prg_size);

    // 17. Windowed.
    if (o.input_path) {
        if (!cyc_input_script_load(o.input_path))
            return 2;
        cyc_input_script.window_script = 1;
    }
    host_set_present_capture(o.present_out, int(o.present_every));
    host_set_rom_path(o.rom_path);
    const char *title = target.title ? target.title
                                     : (target.program_name ? target.program_name : o.rom_path);
    int result = window_backend_run(title, o.scale);
    bool saved = cyc_battery_save_file(save_file, 0);
    saved = cyc_battery_save_file(datach_file, 1) && saved;
    return saved ? result : 2;
}
