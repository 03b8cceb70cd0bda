// Replay recording: every frame's input and a hash line of the machine after it, cut
// into "CYCREPLAY 2" segments that each begin with a machine checkpoint, written by the
// diagnostics library's storage thread.
#pragma once
#include <cstddef>
#include <cstdint>

// The CPU registers of an H line; P with bits 5 and 4 clear.
struct CycReplayCpu {
    uint16_t pc;
    uint8_t a, x, y, s, p;
};

// What the recorder reads from the machine and the runtime around it. The window host
// fills it with the machine's own functions; a null entry answers as an absent service
// (0, nothing attached, no text) and a null checkpoint writer fails every segment begin.
struct CycReplayMachine {
    void *user;
    const char *program_name;    // the build's program, null without translated code
    uint32_t program_prg_hash;   // program-data hash of the target ROM
    uint32_t program_cart_hash;  // cartridge metadata hash of the target ROM
    uint32_t (*frame_number)(void *user);
    uint64_t (*cpu_cycles)(void *user);
    uint64_t (*hash_memory)(void *user);
    uint64_t (*hash_state)(void *user);
    void (*cpu_registers)(void *user, CycReplayCpu *out);
    // False when no Zapper is attached; x or y -1 off screen.
    bool (*zapper)(void *user, int32_t *x, int32_t *y, int32_t *trigger);
    void (*extra_words)(void *user, uint32_t out[4]);
    // The machine as save-state bytes in a malloc'd buffer the recorder frees.
    bool (*save_state)(void *user, uint8_t **data, size_t *size, char *err, size_t err_size);
    uint32_t (*state_loads)(void *user);      // raised by every state load
    uint32_t (*mods_generation)(void *user);  // raised by every mod change
    bool (*mods_open)(void *user);            // the mod catalog is open
    // Present mode, present width, drawable width and height.
    void (*video)(void *user, int32_t out[4]);
    int (*region)(void *user);  // 1 PAL
    unsigned (*extra_scanlines)(void *user);
    bool (*native)(void *user);  // native execution enabled
    // False without a disk system; else its two HLE option bytes.
    bool (*disk)(void *user, int32_t *auto_swap, int32_t *fast_load);
    // False when the game has no view mode.
    bool (*view_mode)(void *user, int32_t *mode);
    // The stored game options as OPTION lines; returns the bytes written.
    size_t (*format_options)(void *user, char *buf, size_t size);
};

// Why a segment begins (the WHY line).
enum CycReplayReason {
    CYC_REPLAY_START = 1,
    CYC_REPLAY_SEGMENT_LENGTH = 2,
    CYC_REPLAY_DISCONTINUITY = 3,
    CYC_REPLAY_STATE_LOADED = 4,
    CYC_REPLAY_SETTINGS_CHANGED = 5,
    CYC_REPLAY_RESUMED = 6,
};

// The header facts of a new segment, in the order of its lines.
struct CycReplayHeader {
    uint32_t segment;
    const char *session;  // path prefix of the session's files
    uint32_t first_frame;
    int why;
    const char *program;
    uint32_t prg_hash;
    uint32_t cart_hash;
    int region;
    bool fds;
    unsigned extra_scanlines;
    bool native;
    int32_t hle_auto_swap, hle_fast_load;  // written only with a disk system
    int32_t policy;
    bool mods;
    int32_t video[4];
    bool has_view_mode;
    int32_t view_mode;
    const char *options;  // OPTION lines, at most 2047 bytes of them
};

// The WHY text of a reason (empty for an unknown one).
const char *cyc_replay_reason_text(int reason);
// Composes the header; false when it does not fit `size`.
bool cyc_replay_format_header(const CycReplayHeader *h, char *out, size_t size);

// Before main: the "vurudove.replay-capture" plugin and its reset listener.
void cyc_replay_register_feature();
void cyc_replay_feature_on();
void cyc_replay_feature_reset();
// Re-reads the gate after plugins start and after mod changes.
void cyc_replay_update_gate();

// This machine as far as its services exist; what the recorder reads unless told otherwise.
const CycReplayMachine *cyc_replay_machine_default();

// The machine the recorder reads (copied); null returns to the default.
void cyc_replay_set_machine(const CycReplayMachine *machine);

bool cyc_replay_start(const char *game_id);
bool cyc_replay_open_session();
void cyc_replay_set_config_path(const char *path);
void cyc_replay_set_policy(int value);
void cyc_replay_begin_frame(const uint8_t pads[2], const uint8_t source[4], const uint8_t filtered[2]);
void cyc_replay_end_frame();
void cyc_replay_note_poke(uint16_t address, uint8_t value);
void cyc_replay_note_disk(char kind, unsigned side);
void cyc_replay_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool cyc_replay_check_writer();
void cyc_replay_finish();

// Set while a session records: the cheat writer calls the first after every guest write
// it makes, the disk host the second after every eject or insert.
extern void (*cyc_replay_poke_hook)(uint16_t address, uint8_t value);
extern void (*cyc_replay_disk_hook)(char kind, unsigned side);
