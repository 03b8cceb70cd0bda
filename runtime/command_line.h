// The runner's option set, filled by the argument scan.
#pragma once
#include "runtime/runtime.h"

#include <cstdint>

struct CycSaveStateRequest {
    long frame;
    const char *file;
};

struct CycRunOptions {
    long frames;
    bool frames_given;
    bool headless;
    const char *rom_path;

    const char *save_file;
    const char *datach_save_file;
    bool no_save;
    const char *barcode;
    long barcode_frame;
    unsigned barcode_module_cycles;

    unsigned align;
    int ram_init;  // 0 pattern, 1 zeros, 2 ones
    int scale;
    int zapper_port;      // -1 not set
    int region;           // -1 not set, 0 NTSC, 1 PAL
    int extra_scanlines;  // -1 not set
    int console_stage;    // -1 not set
    bool interp_only;
    bool realtime;

    const char *input_path;  // --input and --window-input share it
    const char *zapper_input;
    bool acccoin;
    int spam_page;  // -1 not set
    int spam_row;
    uint32_t spam_seed;
    bool spam_dpad;

    const char *hash_out;
    long trace_frame;
    const char *trace_out;
    long state_frame;
    const char *state_out;
    long mem_frame;
    const char *mem_out;
    const char *screenshot;
    long shot_every;
    const char *wav_out;
    const char *frame_log;
    bool frame_log_mesen;
    long frame_log_first;
    long frame_log_last;
    const char *present_out;
    long present_every;
    int present_w, present_h;
    const char *miss_log;
    const char *capture_log;
    const char *ram_view_list;

    CycSaveStateRequest *save_states;
    int save_state_count;
    const char *load_state;
    bool replay_exact;
    int replay_view;  // -1 not requested
    int replay_video_mode;  // -1 not requested
    int replay_video_width, replay_video_dw, replay_video_dh;

    const char *fds_bios;
    CycDiskOptions disk;

    const char *mods_root;
    bool shortcut;
};

// Longest path the runner accepts on its command line.
constexpr size_t k_cli_path_max = 1023;
// Longest mods root: the host keeps the catalog's folder in 1100 bytes.
constexpr size_t k_mods_root_max = 1099;

void cyc_run_options_init(CycRunOptions *o);

// Scans argv into the option set. Returns -1 to go on, or the exit code (2)
// after printing the refusal.
int cyc_cli_scan(int argc, char **argv, CycRunOptions *o);

void cyc_print_usage(FILE *out, const char *argv0);
