// The runtime library: program entry, headless runner, inspection outputs,
// picture writer, scripted input, disk-system front and the game-integration table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct QuiMenuItem;  // a row of the settings menu model (launcher)
union SDL_Event;     // an input event of the window host

// ---------------------------------------------------------------------------
// Program entry and command line.

int cyc_program_main(int argc, char **argv);
int cyc_main_run(int argc, char **argv);

// Performance counter in seconds.
double cyc_seconds_now();

// ---------------------------------------------------------------------------
// Inspection dumps, hashes and the bus trace.

// The one 64-bit combiner of every machine, unit and memory hash.
uint64_t cyc_hash_combine(uint64_t seed, uint64_t value);

uint64_t cyc_hash_memory(uint64_t seed, const uint8_t ram[2048], const uint8_t *nametables,
                         size_t nametable_len, const uint8_t oam[256], const uint8_t palette[32],
                         const uint8_t *chr_ram, size_t chr_ram_len, const uint8_t *prg_ram,
                         size_t prg_ram_len, const uint16_t pixels[61440]);
void cyc_dump_memory(FILE *f, uint64_t cycles, const uint8_t ram[2048], const uint8_t *nametables,
                     size_t nametable_len, const uint8_t oam[256], const uint8_t palette[32],
                     const uint8_t *chr_ram, size_t chr_ram_len, const uint8_t *prg_ram,
                     size_t prg_ram_len, const uint16_t pixels[61440]);
void cyc_dump_hex(FILE *f, const char *name, const uint8_t *data, size_t len, unsigned mask);

struct CycCpuSnapshot {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t p;  // N V 0 0 D I Z C
    uint8_t nmi_pending;
    uint8_t irq_pending;
};
void cyc_cpu_registers(CycCpuSnapshot *out);

// One "--hash-out" line for the frame just run.
void cyc_hash_line_write(FILE *f, long frame);

// The trace switch (kept by the machine, machine/trace_hooks.h): while it is on,
// the bus layer reports every cycle here.
extern uint8_t cyc_trace_switch;

// Trace state. The rolling hash and cycle index belong to the machine state
// (cleared at power-on, carried by save states).
struct CycTraceState {
    FILE *file;            // text output, set for the traced frame only
    uint64_t hash;         // rolling trace hash
    uint32_t cycle_index;  // CPU cycles closed since power-on
    // notes of the cycle in progress
    uint8_t noted;
    uint8_t write;
    uint16_t addr;
    uint8_t value;
    uint8_t dma;
    uint8_t halt;
};
extern CycTraceState cyc_trace;

// Clears the rolling hash, the cycle index and the notes (power-on); keeps the switch and file.
void cyc_trace_power_on();
void cyc_trace_bus_access(uint16_t addr, uint8_t value, bool write);
void cyc_trace_dma_cycle(bool halt);
void cyc_trace_end_cycle(bool last_cycle, uint8_t data_bus);
void cyc_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);

// ---------------------------------------------------------------------------
// PNG writer and bitmap text.

typedef int (*CycPngWriteFn)(void *ctx, const uint8_t *data, size_t len);

int cyc_png_write_rgb(CycPngWriteFn write, void *ctx, const uint32_t *pixels, int width,
                      int height, int stride);
bool cyc_png_write_chunk(CycPngWriteFn write, void *ctx, const char type[4], const uint8_t *data,
                         uint32_t size);
uint32_t cyc_png_crc32(uint32_t crc, const uint8_t *data, size_t len);
int cyc_png_fwrite(void *file, const uint8_t *data, size_t len);
// A PNG file written whole through the atomic writer: a failure keeps the old file.
bool cyc_png_write_file(const char *path, const uint32_t *pixels, int width, int height, int stride);
// A PNG file under a name nothing holds yet, written whole and put in place without
// replacing anything or following a link: false with errno EEXIST when the name is
// taken (also when it was taken while the picture was written), else the cause.
bool cyc_png_write_new_file(const char *path, const uint32_t *pixels, int width, int height, int stride);

// Numbered output name "BASE_NNNNN.EXT"; false when it would exceed 1023 characters.
bool cyc_numbered_name(char *out, size_t out_size, const char *path, long frame);

// Presentation capture of the headless loop; false when the file was not written.
bool cyc_present_screenshot(const char *path, int frame, uint64_t time_ms, bool numbered);

int cyc_text3x5_draw(uint32_t *pixels, int width, int height, int x, int y, int scale,
                     uint32_t rgb, const char *text);
void cyc_text3x5_label(uint32_t *pixels, int width, int height, const char *title,
                       const char *hint);

// ---------------------------------------------------------------------------
// WAV and frame-log outputs.

bool cyc_wav_write_header(FILE *file, int rate, int samples);
bool cyc_frame_log_write(FILE *file, int frame);
void cyc_frame_log_midframe();

// ---------------------------------------------------------------------------
// Input scripts and Zapper schedules.

struct CycInputStep {
    int32_t frame;
    uint8_t port;   // 0..3
    uint8_t value;  // pad byte
    uint8_t kind;   // 0 pad byte, 1 overlay set, 2 overlay released, 3 extra word
    uint8_t pad;
    int32_t extra;
};

struct CycZapperStep {
    int32_t frame;
    int32_t x;
    int32_t y;
    int32_t trigger;
};

// Step list and playback state.
struct CycInputScript {
    CycInputStep *steps;
    int count;
    int capacity;
    int pos;
    uint8_t pads[4];
    uint8_t overlay[4];
    uint8_t overlay_on[4];
    uint32_t extra[4];
    uint8_t extra_set[4];
    uint8_t window_script;
    int cheat_commands;
};
extern CycInputScript cyc_input_script;

struct CycZapperScript {
    CycZapperStep *steps;
    int count;
    int pos;
};
extern CycZapperScript cyc_zapper_script;

bool cyc_input_script_load(const char *path);
uint8_t cyc_input_parse_buttons(const char *text);
int cyc_input_parse_flags(const char *text);
bool cyc_zapper_script_load(const char *path);
bool cyc_input_script_play_frame(int frame, uint8_t *pads, size_t n);
void cyc_input_script_extra_words(uint32_t *words, size_t n);
// Headless playback: applies every due step, overlays included.
void cyc_input_script_apply_due(int frame);
// A run that goes on at `frame` (a loaded state) holds what the steps below `frame`
// left, as if it had run from frame 0: the script's pad bytes, overlays and extra
// words, and the Zapper's aim and trigger of the last earlier schedule step.
void cyc_input_script_resume_at(int frame);
void cyc_zapper_script_resume_at(int frame);
// Applies every Zapper step due at `frame`, in file order.
void cyc_zapper_script_apply_due(int frame);
void cyc_zapper_script_release();
void cyc_input_script_clear();

// ---------------------------------------------------------------------------
// Disk-system host control. No disk-system provider is part of this system:
// every drive query answers "nothing".

struct CycDiskEvent {
    int32_t frame;
    uint8_t kind;  // 'E' eject, 'I' insert, 'S' select, 'A' action
    uint8_t pad[3];
    int32_t side;  // -1 none given
};

struct CycDiskOptions {
    int32_t profile;   // 0 mesen, 1 mesen2, 2 hardware
    int32_t crc_mode;  // 0 computed, 1 mesen
    int32_t write_at;  // 0 head, 1 mesen
    uint8_t crc_check;
    uint8_t write_protect;
    int32_t boot_side;  // -1 none
};

struct CycDiskHleOptions {
    uint8_t auto_swap;
    uint8_t fast_load;
};

struct CycDiskHleStats {
    uint64_t fast_loads;
    uint64_t skipped_frames;
    uint64_t auto_swaps;
};

struct CycDiskStatus {
    uint8_t swapping;       // a side swap is in progress
    uint8_t write_pending;  // a write is pending
    uint8_t pad[2];
    int32_t side;  // -1 empty
    int32_t target;
    int32_t side_count;
    uint8_t motor;
    uint8_t pad2[15];
};
static_assert(sizeof(CycDiskStatus) == 32, "drive status record is 32 bytes");

// Callbacks handed to a disk-system provider for its one-button action.
struct CycDiskCallbacks {
    int (*current_side)(void *user);
    int (*side_count)(void *user);
    bool (*eject)(void *user);
    bool (*insert)(void *user, unsigned side);
    bool (*busy)(void *user);
    bool (*busy2)(void *user);
    const char *(*save_label)();
};

struct CycDiskHostState {
    uint8_t provider[256];  // the provider's working area
    int32_t provider_a;
    uint8_t provider_flag;
    int32_t provider_b;
    int32_t provider_c;
    int32_t last_side;
    long last_frame;
    CycDiskOptions options;
    CycDiskHleOptions hle;
    CycDiskHleStats stats;
    CycDiskCallbacks callbacks;
};

// The "HOST" save-state section.
struct CycHostSection {
    uint32_t version;
    int32_t last_side;
    int64_t frame;
    int64_t provider_b;
    int32_t provider_a;
    int32_t provider_c;
    uint8_t provider_flag;
    uint8_t zero[7];
};
static_assert(sizeof(CycHostSection) == 40, "HOST section is 40 bytes");

bool cyc_disk_schedule_command(int frame, const char *command, const char *side_text);
int cyc_disk_parse_side(const char *text);
void cyc_disk_run_events(int frame);
// A run that goes on at `frame` (a loaded state): the events below it are passed over,
// never run.
void cyc_disk_events_resume_at(int frame);
bool cyc_disk_events_scheduled();
int cyc_disk_event_count();
void cyc_disk_events_clear();

CycDiskHostState *cyc_disk_host_state();
void cyc_disk_host_init(CycDiskHostState *state, const CycDiskCallbacks *callbacks);
bool cyc_disk_eject(int frame);
bool cyc_disk_insert_side(int frame, unsigned side);
int cyc_disk_select_side(uint64_t time_ms, int frame, int side);
int cyc_disk_run_action(uint64_t time_ms, int frame);
void cyc_disk_host_frame(uint64_t time_ms, int frame);
bool cyc_disk_query_drive(const CycDiskHostState *state, uint64_t time_ms, CycDiskStatus *out);
bool cyc_disk_fast_load_active();
CycDiskHleOptions *cyc_disk_hle_options();
const char *cyc_disk_save_label();
int cyc_disk_last_side();
double cyc_host_frame_period();
void cyc_disk_side_name(char *out, size_t size, unsigned side);
void cyc_disk_status_texts(const CycDiskStatus *status, const char *key_name, char *title,
                           size_t title_size, char *hint, size_t hint_size);
struct CycDiskBiosInfo {
    uint32_t status;
    uint8_t detail[1228];
};
struct HostFdsOptions;
// The BIOS checks of the launcher and the host: a file in the given BIOS mode, or the
// BIOS the host's disk options name (the command-line BIOS, else the chosen file).
// `flags` is 0. 0 means no fault; without a disk-system provider both write status 1
// with an empty text and answer 1.
int cyc_disk_probe_bios_file(const char *path, uint32_t mode, uint32_t flags, CycDiskBiosInfo *info);
int cyc_disk_probe_bios(const HostFdsOptions *options, uint32_t flags, CycDiskBiosInfo *info);
void cyc_disk_options_init(CycDiskOptions *options);
void cyc_disk_hle_stats_init(CycDiskHleStats *stats);
const uint8_t *cyc_disk_state_block(size_t *len);

// Answers of the absent provider.
int cyc_disk_null_zero();
bool cyc_disk_null_false();
int cyc_disk_null_side();
double cyc_disk_null_audio();

size_t cyc_state_host_save(void *buf, size_t size);
bool cyc_state_host_load(const void *data, size_t len, bool apply);
// The frame a loaded state continues at (set by the HOST section), -1 when none was loaded.
long cyc_host_resume_frame();

// ---------------------------------------------------------------------------
// Game-integration table.

struct GameOptionOps {
    void *user;
    bool (*get)(void *user, const QuiMenuItem *row, int *out);
    bool (*set)(void *user, const QuiMenuItem *row, int value);
    int (*action)(void *user, const QuiMenuItem *row);
    bool (*enabled)(void *user, const QuiMenuItem *row);
};

struct GameCliOption {
    const char *flag;
    uint64_t takes_value;
    const char *help;
};

struct GameOptionArg {
    const char *flag;
    const char *value;
};

struct GameHooks {
    void *user;
    const uint32_t *(*picture)(void *user, int *width, int *height);
    uint32_t view_modes;
    int (*get_view_mode)(void *user);
    bool (*set_view_mode)(void *user, int mode);
    const QuiMenuItem *options;
    size_t option_count;
    const GameOptionOps *option_ops;
    int (*config_read)(void *user, const char *key, const char *value);
    int (*config_write)(void *user, FILE *out);
    void (*on_start)(void *user);
    void (*pre_frame)(void *user);
    void (*post_frame)(void *user);
    const GameCliOption *cli_options;
    size_t cli_option_count;
    bool (*cli_apply)(void *user, const char *flag, const char *value);
    void (*input_filter)(void *user, uint8_t pads[2]);
    void (*host_event)(void *user, const SDL_Event *event, int port);
    uint32_t sample_rate;
    // Sees every block of samples at `rate` Hz before it is scaled, played or written.
    void (*audio)(void *user, int16_t *samples, size_t count, int rate);
    void (*after_state_load)(void *user);
    const void *default_bindings;
    bool (*overlay_active)(void *user);
    void (*overlay_draw)(void *user);
    int32_t present_width;
    uint32_t refresh_hz;
    void (*subframe_present)(void *user, double phase);
    uint8_t subframe_on;
    bool (*qualify_plugin)(void *user, const char *plugin_name);
};

// The game module's table (null when the build has no game module).
const GameHooks *vrt_get_hooks();

const GameHooks *cyc_game_hooks();
void cyc_game_pre_frame();
void cyc_game_post_frame();
void cyc_game_after_state_load();
unsigned cyc_input_set_pads(const uint8_t *pads, unsigned n);
void cyc_input_set_extra_words(const uint32_t *words, unsigned n);
void cyc_input_filter_pads(uint8_t pads[2]);
void cyc_game_host_event(const SDL_Event *event, int port);
int cyc_game_sample_rate(int default_rate);
bool cyc_game_has_audio_hook();
void cyc_game_audio(int16_t *samples, size_t count, int rate);
bool cyc_game_parse_option(int argc, char **argv, int *index, bool *error);
void cyc_game_print_options(FILE *out);
size_t cyc_game_format_options(char *buf, size_t len);
bool cyc_game_start();
bool cyc_mods_open_catalog(const char *root, char *err, size_t err_size);
bool cyc_mods_catalog_ready();
// Without translated code nothing fixes the image packages may target: the catalog is
// keyed to the image at rom_path (the launcher's verified choice, the ROM that runs).
// A translated build, a closed catalog or an empty path: true with nothing done.
bool cyc_mods_key_to_image(const char *rom_path, char *err, size_t err_size);
const struct QuarnModProvider *cyc_mods_host_api();
bool cyc_mods_start_plugins(const char *rom_path, bool online, char *err, size_t err_size);
// A run with no launcher on screen has nothing highlighted and no Play: when the
// selected mods' plan was refused, err is rewritten to name its problems and the two
// places the mods of `root` are changed. Any other refusal keeps its text.
void cyc_mods_refusal_without_launcher(const char *root, char *err, size_t err_size);
void cyc_mods_apply_changes();
uint32_t cyc_mods_generation();
// The frame's input record: pad bytes of ports 1..4 and the four extra words.
const uint8_t *cyc_input_pad_record();
const uint32_t *cyc_input_extra_record();

// ---------------------------------------------------------------------------
// Path and exit reports.

struct CycReportBuffer {
    char *data;
    size_t capacity;
    size_t length;
};

void cyc_path_report(FILE *out, const char *tag);
size_t cyc_path_report_build(CycReportBuffer *buf, size_t capacity, bool at_exit);
void cyc_path_report_append(CycReportBuffer *buf, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
