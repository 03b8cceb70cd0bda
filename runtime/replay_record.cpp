// The replay recorder: decides what each frame records and when a segment begins; the
// diagnostics library names, stores, bounds and deletes the files on its own thread.
#include "runtime/replay.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/diag_session.h"
#include "runtime/diagnostics/diagnostics.h"
#include "mods/quarn_mods.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

// Records each frame in two halves: the begin call stores waiting notes and the frame's input, and
// the end call stores a hash line once the machine has run. Before the input is stored, the
// recorder compares the machine with what it saw last and starts a new segment, with a fresh
// checkpoint, when something changed that the input lines cannot reproduce. All of this works on
// one global state, which a start resets and a finish closes. A failed checkpoint or write stops
// recording until the next start, while the game goes on.
void (*cyc_replay_poke_hook)(uint16_t address, uint8_t value);
void (*cyc_replay_disk_hook)(char kind, unsigned side);

namespace {

// The buffer is allocated one byte larger than this, so a full batch still has room for its
// terminator.
constexpr size_t k_batch_bytes = 256 * 1024;
constexpr size_t k_path_bytes = 1100;
constexpr size_t k_header_bytes = 6144;
constexpr size_t k_frame_text_bytes = 512;
constexpr size_t k_note_bytes = 96;
constexpr uint32_t k_default_frames = 600;
constexpr uint64_t k_default_history = 256ull << 20;
constexpr uint64_t k_queue_bytes = 16ull << 20;
// Beyond this the checkpoint and a begin record could not share the 16 MiB queue.
constexpr uint64_t k_checkpoint_limit = 8ull << 20;
constexpr uint64_t k_checkpoint_overhead = 1352;

// Cleared as a whole by cyc_replay_start. While `started` is false, the begin and end calls return
// at once.
struct ReplayState {
    bool started;
    // Stays set until the next start. The session still exists then, so cyc_replay_finish can
    // close it and print the statistics.
    bool stopped;
    bool paused;
    bool session_exists;
    QuarnDiagSession *session;
    bool segment_open;
    bool h_pending;
    uint32_t last_frame;
    uint32_t next_expected_frame;
    uint64_t cycles_at_last_h;
    // Taken when a segment begins; a change begins the next one.
    uint32_t snap_state_loads;
    uint32_t snap_mods_generation;
    int32_t snap_policy;
    int32_t snap_video[4];
    int32_t policy;
    // Zapper memory of the open segment.
    bool z_written;
    bool z_force;
    int32_t z_x, z_y, z_trigger;
    // P and D lines wait here for the next frame's begin.
    char *batch;
    size_t batch_len;
    bool batch_overflow;
    char game_id[64];
    char session_name[256];
    char folder[k_path_bytes];
    char prefix[k_path_bytes + 256];
    uint64_t history_bytes;
    uint32_t frames_per_segment;
    // Cost statistics, in nanoseconds.
    uint64_t recorded_frames;
    uint64_t begin_ns;
    uint64_t end_ns;
    uint64_t checkpoints;
    uint64_t checkpoint_ns;
    uint64_t checkpoint_worst_ns;
};

// Kept across a start: the gate, the plugin's flag, the host's settings path, the machine.
bool g_gate = true;
// Only the plugin callbacks change this flag. It has no effect on recording until
// cyc_replay_update_gate reads it.
bool g_feature_on;
char g_config_path[k_path_bytes];
CycReplayMachine g_machine;
bool g_machine_chosen;  // set by cyc_replay_set_machine; else the default is taken
ReplayState g_replay;

// Fills in the default table on first need, and never replaces one that cyc_replay_set_machine has
// already chosen.
void ensure_machine()
{
    if (!g_machine_chosen) {
        g_machine = *cyc_replay_machine_default();
        g_machine_chosen = true;
    }
}

// --- The machine, through its table -------------------------------------------------

uint32_t machine_frame()
{
    return g_machine.frame_number ? g_machine.frame_number(g_machine.user) : 0;
}

uint64_t machine_cycles()
{
    return g_machine.cpu_cycles ? g_machine.cpu_cycles(g_machine.user) : 0;
}

uint32_t machine_state_loads()
{
    return g_machine.state_loads ? g_machine.state_loads(g_machine.user) : 0;
}

uint32_t machine_mods_generation()
{
    return g_machine.mods_generation ? g_machine.mods_generation(g_machine.user) : 0;
}

bool machine_mods_open()
{
    return g_machine.mods_open && g_machine.mods_open(g_machine.user);
}

void machine_video(int32_t out[4])
{
    // Cleared first, so a table without a video entry gives four zeros and the later comparison
    // finds no change.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (g_machine.video)
        g_machine.video(g_machine.user, out);
}

// --- Paths ------------------------------------------------------------------------

// The executable's folder with a trailing '/', where SDL's base path points.
std::string base_path()
{
    char dir[4096];
    if (!plat_exe_dir(dir, sizeof dir))
        return {};
    std::string out = dir;
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

// SDL's preference path for organisation "VURUdove" and application "diagnostics".
std::string pref_path()
{
    std::string base;
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead. With neither usable the
    // result is empty, which prepare refuses.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    return base + "/VURUdove/diagnostics";
}

// The folder in the state changes only on success. `out` has the same size as that field, so the
// copy fits.
bool prepare(const std::string &path)
{
    char out[k_path_bytes];
    if (path.empty() || !quarn_diag_prepare_folder(path.c_str(), out, sizeof out))
        return false;
    std::strcpy(g_replay.folder, out);
    return true;
}

// The first usable folder; one named by VURUDOVE_REPLAY_DIR is the only one tried.
bool choose_folder()
{
    char env[k_path_bytes];
    // The variable's presence is tested apart from its value: when it is set but unreadable or
    // unusable, the answer is false and no other folder is tried.
    if (std::getenv("VURUDOVE_REPLAY_DIR"))
        return quarn_diag_getenv_utf8("VURUDOVE_REPLAY_DIR", env, sizeof env) && prepare(env);
    if (quarn_diag_getenv_utf8("VURUDOVE_DIAGNOSTICS_DIR", env, sizeof env) && prepare(env))
        return true;
    std::string base = base_path();
    if (!base.empty()) {
        // Removes the trailing slash that base_path adds, so "/opt/game/" gives
        // "/opt/game/diagnostics" and not a double slash.
        base.pop_back();
        if (prepare(base + "/diagnostics"))
            return true;
    }
    return prepare(pref_path());
}

// --- Small helpers ----------------------------------------------------------------

// A decimal number that is the whole text and lies in [lo, hi].
bool env_number(const char *name, unsigned long lo, unsigned long hi, unsigned long *out)
{
    const char *text = std::getenv(name);
    // Nine digits at most keep the value at 999999999 or less, which fits even a 32-bit unsigned
    // long.
    if (!text || !*text || std::strlen(text) > 9)
        return false;
    unsigned long v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + unsigned(*p - '0');
    }
    // A number out of range is refused, not clamped: with limits 2 and 600, "601" returns false
    // and the caller keeps its default.
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Prints on standard output and into the session log.
void announce(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void announce(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::printf("%s\n", line);
    std::fflush(stdout);
    cyc_diag_log("%s", line);
}

// Prints on standard error and into the session log.
void notice(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void notice(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    cyc_diag_log("%s", line);
}

// Frees only the note batch; the session handle is closed by the callers. It may run twice, since
// the pointer is cleared.
void free_session()
{
    std::free(g_replay.batch);
    g_replay.batch = nullptr;
    g_replay.batch_len = 0;
}

// Records the values that record_frame compares on later frames. A difference in one of them
// begins the next segment.
void take_snapshots()
{
    g_replay.snap_state_loads = machine_state_loads();
    g_replay.snap_mods_generation = machine_mods_generation();
    g_replay.snap_policy = g_replay.policy;
    machine_video(g_replay.snap_video);
}

void install_notes(bool on)
{
    cyc_replay_poke_hook = on ? cyc_replay_note_poke : nullptr;
    cyc_replay_disk_hook = on ? cyc_replay_note_disk : nullptr;
}

// --- Segments ---------------------------------------------------------------------

bool stop_recording(const char *reason)
{
    // Only the first reason is printed. The result is false in every case, so a failing step can
    // return this call directly.
    if (!g_replay.stopped) {
        g_replay.stopped = true;
        g_replay.segment_open = false;
        cyc_diag_print("[replay] recording stopped: %s\n", reason);
    }
    return false;
}

bool build_header(int reason, uint32_t frame, char *out, size_t size)
{
    CycReplayHeader h = {};
    h.segment = quarn_diag_session_next_segment(g_replay.session);
    h.session = g_replay.prefix;
    h.first_frame = frame;
    h.why = reason;
    h.program = g_machine.program_name;
    h.prg_hash = g_machine.program_prg_hash;
    h.cart_hash = g_machine.program_cart_hash;
    h.region = g_machine.region ? g_machine.region(g_machine.user) : 0;
    // Without a disk entry the call is skipped and both option fields keep the zeros from the
    // initialiser.
    h.fds = g_machine.disk && g_machine.disk(g_machine.user, &h.hle_auto_swap, &h.hle_fast_load);
    h.extra_scanlines = g_machine.extra_scanlines ? g_machine.extra_scanlines(g_machine.user) : 0;
    // A missing entry counts as native execution enabled, while the other missing entries answer
    // zero or false.
    h.native = g_machine.native ? g_machine.native(g_machine.user) : true;
    h.policy = g_replay.policy;
    h.mods = machine_mods_open();
    machine_video(h.video);
    h.has_view_mode = g_machine.view_mode && g_machine.view_mode(g_machine.user, &h.view_mode);
    char options[2048] = "";
    if (g_machine.format_options) {
        size_t n = g_machine.format_options(g_machine.user, options, sizeof options);
        // Terminates the text at the returned count. A count of 2048 or more is brought down to
        // 2047, the last byte of the buffer.
        options[n < sizeof options ? n : sizeof options - 1] = '\0';
    }
    h.options = options;
    return cyc_replay_format_header(&h, out, size);
}

bool begin_segment(int reason, uint32_t frame)
{
    // The old segment is closed before anything can fail, and `segment_open` returns to true only
    // after every step has succeeded.
    quarn_diag_session_end_segment(g_replay.session);
    g_replay.segment_open = false;

    char reason_text[400];
    uint8_t *checkpoint = nullptr;
    size_t checkpoint_size = 0;
    // This text is the reason given when the table has no save_state entry; a saver that fails can
    // write its own over it.
    char err[256] = "save states are not part of this build";
    if (!g_machine.save_state || !g_machine.save_state(g_machine.user, &checkpoint, &checkpoint_size, err, sizeof err)) {
        std::free(checkpoint);
        std::snprintf(reason_text, sizeof reason_text, "cannot serialize the machine checkpoint: %s", err);
        return stop_recording(reason_text);
    }
    // The limit is 8388608 bytes, so with the overhead added the largest accepted checkpoint is
    // 8387255 bytes; one more byte stops the recording.
    if (checkpoint_size + k_checkpoint_overhead >= k_checkpoint_limit) {
        std::free(checkpoint);
        return stop_recording("the machine checkpoint is larger than the bounded writer queue allows");
    }

    // Both strings are named variables because the sidecar table below holds pointers into them.
    // The mods path stays empty while no catalog is open.
    std::string settings = g_config_path[0] ? std::string(g_config_path) : base_path() + "config.ini";
    std::string mods_state = machine_mods_open() ? base_path() + "mods/state.toml" : std::string();

    char *header = static_cast<char *>(std::malloc(k_header_bytes));
    if (!header) {
        std::free(checkpoint);
        return stop_recording("out of memory");
    }
    bool ok = build_header(reason, frame, header, k_header_bytes);
    QuarnReplaySidecar copies[2] = {{settings.c_str(), ".config.ini"}, {mods_state.c_str(), ".mods.toml"}};
    // The header opens the segment and the checkpoint follows it. A step that fails skips the
    // rest, and both buffers are freed below in either case.
    ok = ok && quarn_diag_session_begin(g_replay.session, header, copies, 2, nullptr, 0);
    ok = ok && quarn_diag_session_snapshot(g_replay.session, checkpoint, checkpoint_size);
    std::free(header);
    std::free(checkpoint);
    if (!ok || !quarn_diag_session_is_recording(g_replay.session)) {
        // A writer that has failed says why; that is the reason the player needs.
        const char *err = quarn_diag_session_error(g_replay.session);
        return stop_recording(err ? err : "the replay session refused a write");
    }

    g_replay.segment_open = true;
    take_snapshots();
    g_replay.z_written = false;
    g_replay.z_force = true;
    // Notes still waiting were made before this checkpoint was taken, so they are dropped rather
    // than replayed on top of it.
    g_replay.batch_len = 0;
    g_replay.batch_overflow = false;
    return true;
}

// Failed attempts are counted and timed too. This time is also part of `begin_ns`, because it runs
// inside the begin call.
bool begin_segment_timed(int reason, uint32_t frame)
{
    uint64_t t0 = plat_now_ns();
    bool ok = begin_segment(reason, frame);
    uint64_t spent = plat_now_ns() - t0;
    g_replay.checkpoints++;
    g_replay.checkpoint_ns += spent;
    if (spent > g_replay.checkpoint_worst_ns)
        g_replay.checkpoint_worst_ns = spent;
    return ok;
}

bool video_changed()
{
    int32_t now[4];
    machine_video(now);
    return std::memcmp(now, g_replay.snap_video, sizeof now) != 0;
}

void record_frame(const uint8_t pads[2], const uint8_t source[4], const uint8_t filtered[2])
{
    // Cleared before any early return, so a frame that is not recorded gets no hash line from the
    // end call.
    g_replay.h_pending = false;
    if (!g_replay.started || g_replay.stopped)
        return;
    if (!g_gate) {
        // The gate's closing is handled once. Later frames return here until it opens again,
        // without repeating the notice.
        if (g_replay.paused)
            return;
        g_replay.paused = true;
        if (g_replay.session_exists) {
            if (g_replay.segment_open) {
                quarn_diag_session_end_segment(g_replay.session);
                g_replay.segment_open = false;
            }
            notice("[replay] recording stopped (Mods: Replay capture disabled); segment %u closed",
                   quarn_diag_session_segment_index(g_replay.session));
        }
        return;
    }
    // Reached when recording was started with the gate closed: the session is opened only at the
    // first frame after the gate opens.
    if (!g_replay.session_exists && !cyc_replay_open_session())
        return;
    if (!cyc_replay_check_writer())
        return;

    uint32_t frame = machine_frame();
    int reason = 0;
    // The first matching case names the reason. A loaded state usually changes the cycle count as
    // well, so it is tested before the discontinuity. A segment index of zero means nothing was
    // recorded before the pause, hence "started" instead of "resumed".
    if (g_replay.paused) {
        g_replay.paused = false;
        bool resumed = quarn_diag_session_segment_index(g_replay.session) != 0;
        notice("[replay] recording %s (Mods: Replay capture enabled)", resumed ? "resumed" : "started");
        reason = resumed ? CYC_REPLAY_RESUMED : CYC_REPLAY_START;
    } else if (!g_replay.segment_open) {
        reason = CYC_REPLAY_START;
    } else if (quarn_diag_session_should_rotate(g_replay.session, 0, 0)) {
        reason = CYC_REPLAY_SEGMENT_LENGTH;
    } else if (machine_state_loads() != g_replay.snap_state_loads) {
        reason = CYC_REPLAY_STATE_LOADED;
    } else if (machine_mods_generation() != g_replay.snap_mods_generation || g_replay.policy != g_replay.snap_policy ||
               video_changed()) {
        reason = CYC_REPLAY_SETTINGS_CHANGED;
    } else if (frame != g_replay.next_expected_frame || machine_cycles() != g_replay.cycles_at_last_h) {
        // Each frame must follow the last hash line exactly. After frame 120 at cycle count C,
        // frame 121 at C goes on in the segment; frame 125, or a count other than C, needs a new
        // checkpoint.
        reason = CYC_REPLAY_DISCONTINUITY;
    }
    // A failed begin has already stopped the recording and printed why, so this frame simply
    // records nothing.
    if (reason && !begin_segment_timed(reason, frame))
        return;
    // Notes that did not fit the batch make this frame begin a segment afresh.
    if (g_replay.batch_overflow && !begin_segment_timed(CYC_REPLAY_SETTINGS_CHANGED, frame))
        return;
    // The notes go out before this frame's own lines, so a replay meets the changes before the
    // input they precede. After a new segment the batch is empty and this is skipped.
    if (g_replay.batch_len) {
        g_replay.batch[g_replay.batch_len] = '\0';
        bool ok = quarn_diag_session_append_text(g_replay.session, g_replay.batch);
        g_replay.batch_len = 0;
        if (!ok) {
            cyc_replay_check_writer();
            return;
        }
    }

    char text[k_frame_text_bytes];
    int len = 0;
    int32_t zx = 0, zy = 0, ztrig = 0;
    bool zapper = g_machine.zapper && g_machine.zapper(g_machine.user, &zx, &zy, &ztrig);
    // The trigger counts only as pressed or not: a change from 1 to 5 writes no line, while 0 to 1
    // does. A Zapper attached in mid-segment gets its line because `z_written` is still false.
    bool z_due = zapper && (g_replay.z_force || !g_replay.z_written || zx != g_replay.z_x || zy != g_replay.z_y ||
                            (ztrig != 0) != (g_replay.z_trigger != 0));
    if (z_due)
        len += std::snprintf(text + len, sizeof text - size_t(len), "Z %u %d %d %d\n", frame, zx, zy, ztrig ? 1 : 0);
    uint32_t words[4] = {0, 0, 0, 0};
    if (g_machine.extra_words)
        g_machine.extra_words(g_machine.user, words);
    len += std::snprintf(text + len, sizeof text - size_t(len), "E %u %08X %08X %08X %08X\n", frame, words[0],
                         words[1], words[2], words[3]);
    // `len` is not advanced, as this is the last line. All of the frame's lines then go to the
    // session in one append.
    std::snprintf(text + len, sizeof text - size_t(len), "I %u %02X %02X %02X %02X %02X %02X %02X %02X\n", frame,
                  pads[0], pads[1], source[0], source[1], source[2], source[3], filtered[0], filtered[1]);
    if (!quarn_diag_session_append_text(g_replay.session, text)) {
        cyc_replay_check_writer();
        return;
    }
    // The Zapper memory changes only after the append was accepted, so it describes lines the
    // session has taken.
    g_replay.z_force = false;
    if (z_due) {
        g_replay.z_written = true;
        g_replay.z_x = zx;
        g_replay.z_y = zy;
        g_replay.z_trigger = ztrig ? 1 : 0;
    }
    g_replay.h_pending = true;
    g_replay.last_frame = frame;
}

}  // namespace

// --- Registration before main -----------------------------------------------------

void cyc_replay_register_feature()
{
    quarn_mods_add_reset_listener(cyc_replay_feature_reset);
    quarn_mods_register_plugin("vurudove.replay-capture", cyc_replay_feature_on);
}

// The runtime's mod start-up calls cyc_replay_update_gate, so this file is always linked.
[[maybe_unused]] static const bool k_replay_feature_registered = (cyc_replay_register_feature(), true);

void cyc_replay_feature_on()
{
    g_feature_on = true;
}

void cyc_replay_feature_reset()
{
    g_feature_on = false;
}

void cyc_replay_update_gate()
{
    ensure_machine();
    // Recording is open by default. The plugin's flag decides only when the catalog is open and
    // contains the replay feature.
    g_gate = true;
    if (machine_mods_open() && quarn_mods_feature_exists("vurudove.developer.replay", "replay-capture"))
        g_gate = g_feature_on;
}

void cyc_replay_set_machine(const CycReplayMachine *machine)
{
    // Only the struct is copied, so the user pointer and the program name in it must stay valid as
    // long as the recorder uses them.
    g_machine = machine ? *machine : *cyc_replay_machine_default();
    g_machine_chosen = true;
}

// --- Start and session ------------------------------------------------------------

bool cyc_replay_start(const char *game_id)
{
    ensure_machine();
    const char *record = std::getenv("VURUDOVE_REPLAY_RECORD");
    // Any value that begins with '0' turns recording off, and the function returns before it
    // touches the state.
    if (record && record[0] == '0') {
        cyc_diag_log("[replay] recording off (VURUDOVE_REPLAY_RECORD=0)");
        return false;
    }
    // The old session must be finished before the reset below, which would otherwise overwrite its
    // handle and statistics.
    if (g_replay.session_exists)
        cyc_replay_finish();
    free_session();
    // The reset also sets the policy to zero, so a policy meant for this recording has to be set
    // after the start.
    g_replay = ReplayState{};
    g_replay.frames_per_segment = k_default_frames;
    g_replay.history_bytes = k_default_history;

    unsigned long v;
    if (env_number("VURUDOVE_REPLAY_HISTORY_MIB", 2, 256, &v))
        g_replay.history_bytes = uint64_t(v) << 20;
    if (env_number("VURUDOVE_REPLAY_SEGMENT_FRAMES", 2, 600, &v))
        g_replay.frames_per_segment = uint32_t(v);

    // Only letters, digits and '-' go into file names.
    const char *id = game_id ? game_id : "game";
    size_t n = 0;
    // Keeps at most 63 characters and replaces the others one for one: "Demo Game_2" becomes
    // "Demo-Game-2".
    for (; id[n] && n < sizeof g_replay.game_id - 1; n++)
        g_replay.game_id[n] = std::isalnum(static_cast<unsigned char>(id[n])) && static_cast<unsigned char>(id[n]) < 128
                                  ? id[n]
                                  : '-';
    g_replay.game_id[n] = '\0';
    if (n == 0)
        std::strcpy(g_replay.game_id, "game");

    g_replay.started = true;
    if (g_gate)
        return cyc_replay_open_session();
    // `started` stays true, so record_frame keeps watching the gate and can open the session
    // later.
    g_replay.paused = true;
    cyc_diag_log("[replay] recording off (Mods: Replay capture is disabled; enable it in Mods to record)");
    return false;
}

// Runs either from the start or from the first frame after the gate opens. A failure clears
// `started`, so it is not tried again on every frame.
bool cyc_replay_open_session()
{
    if (!choose_folder()) {
        cyc_diag_print("[replay] no writable diagnostics folder; replay recording is off\n");
        g_replay.started = false;
        return false;
    }
    char when[32];
    time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local) == 0)
        std::strcpy(when, "session");
    // The local time to the second and the process id keep two runs of one game from sharing file
    // names.
    std::snprintf(g_replay.session_name, sizeof g_replay.session_name, "%s-replay-%s-%ld", g_replay.game_id, when,
                  long(getpid()));
    std::snprintf(g_replay.prefix, sizeof g_replay.prefix, "%s/%s", g_replay.folder, g_replay.session_name);

    QuarnDiagConfig cfg;
    quarn_diag_config_init(&cfg, g_replay.folder, g_replay.session_name);
    cfg.extension = ".cycreplay";
    cfg.frames_per_segment = int32_t(g_replay.frames_per_segment);
    cfg.segments_kept = 360;
    cfg.queue_bytes = k_queue_bytes;
    cfg.history_bytes = g_replay.history_bytes;

    g_replay.batch = static_cast<char *>(std::malloc(k_batch_bytes + 1));
    g_replay.batch_len = 0;
    g_replay.session = quarn_diag_session_create(&cfg);
    // The session, its writer and the batch must all be there before the hooks are installed,
    // because a note writes into the batch.
    if (g_replay.session && quarn_diag_session_is_recording(g_replay.session) && g_replay.batch) {
        take_snapshots();
        install_notes(true);
        g_replay.session_exists = true;
        announce("[replay] recording to %s-NNNNNN.cycreplay (background writer; one hour or %u MiB of checkpoints; "
                 "attach every segment and sidecar, or ask for one bug-report file: TCP replay_report)",
                 g_replay.prefix, unsigned(g_replay.history_bytes >> 20));
        return true;
    }
    const char *err = g_replay.session ? quarn_diag_session_error(g_replay.session) : "out of memory";
    // The message is copied before the session that supplied it is closed.
    std::string text = err && *err ? err : "unknown error";
    cyc_diag_print("[replay] could not start the replay session: %s\n", text.c_str());
    quarn_diag_session_close(g_replay.session);
    g_replay.session = nullptr;
    free_session();
    g_replay.started = false;
    return false;
}

void cyc_replay_set_config_path(const char *path)
{
    // A null path clears the setting, and begin_segment then names config.ini in the executable's
    // folder.
    std::snprintf(g_config_path, sizeof g_config_path, "%s", path ? path : "");
}

void cyc_replay_set_policy(int value)
{
    g_replay.policy = value;
}

// --- Frames -----------------------------------------------------------------------

void cyc_replay_begin_frame(const uint8_t pads[2], const uint8_t source[4], const uint8_t filtered[2])
{
    if (!g_replay.started)
        return;
    uint64_t t0 = plat_now_ns();
    record_frame(pads, source, filtered);
    g_replay.begin_ns += plat_now_ns() - t0;
}

void cyc_replay_end_frame()
{
    if (!g_replay.started)
        return;
    uint64_t t0 = plat_now_ns();
    if (g_replay.h_pending) {
        g_replay.recorded_frames++;
        g_replay.h_pending = false;
        if (!g_replay.stopped && g_replay.segment_open) {
            CycReplayCpu cpu = {};
            if (g_machine.cpu_registers)
                g_machine.cpu_registers(g_machine.user, &cpu);
            uint64_t mem = g_machine.hash_memory ? g_machine.hash_memory(g_machine.user) : 0;
            uint64_t state = g_machine.hash_state ? g_machine.hash_state(g_machine.user) : 0;
            uint64_t cycles = machine_cycles();
            char line[160];
            // The mask clears bits 5 and 4 of P, so 34 is written as 04. The widest possible line
            // has 88 characters and fits the buffer.
            std::snprintf(line, sizeof line, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu\n",
                          g_replay.last_frame, (unsigned long long)mem, (unsigned long long)state, cpu.pc, cpu.a,
                          cpu.x, cpu.y, cpu.s, cpu.p & 0xCF, (unsigned long long)cycles);
            if (quarn_diag_session_append_text(g_replay.session, line)) {
                // Only a frame whose hash line was accepted counts towards the segment's length.
                // Its number and cycle count become what the next begin call must find.
                quarn_diag_session_count_frame(g_replay.session);
                g_replay.next_expected_frame = g_replay.last_frame + 1;
                g_replay.cycles_at_last_h = cycles;
            } else {
                cyc_replay_check_writer();
            }
        }
    }
    g_replay.end_ns += plat_now_ns() - t0;
}

void cyc_replay_printf(const char *fmt, ...)
{
    if (!g_replay.batch || g_replay.batch_overflow)
        return;
    char text[k_note_bytes];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // A note longer than 95 characters is left out whole, since a cut line would lose its newline
    // and run into the next one.
    if (n <= 0 || size_t(n) > k_note_bytes - 1)
        return;
    // The batch holds 262144 bytes. When a note does not fit, later ones are refused too, and the
    // next recorded frame begins a segment whose checkpoint stands in for them.
    if (g_replay.batch_len + size_t(n) > k_batch_bytes) {
        g_replay.batch_overflow = true;
        return;
    }
    std::memcpy(g_replay.batch + g_replay.batch_len, text, size_t(n));
    g_replay.batch_len += size_t(n);
}

void cyc_replay_note_poke(uint16_t address, uint8_t value)
{
    ensure_machine();
    // With no segment open there is nothing to add the write to; the next segment's checkpoint is
    // taken after it.
    if (g_replay.segment_open)
        cyc_replay_printf("P %u %04X %02X\n", machine_frame(), address, value);
}

void cyc_replay_note_disk(char kind, unsigned side)
{
    ensure_machine();
    if (!g_replay.segment_open)
        return;
    // Any kind other than 'E' is written as an insert, with its side number.
    if (kind == 'E')
        cyc_replay_printf("D %u E\n", machine_frame());
    else
        cyc_replay_printf("D %u I %u\n", machine_frame(), side);
}

bool cyc_replay_check_writer()
{
    // True needs both a working writer and a recording not yet stopped. A writer found dead here
    // stops the recording and gives its error as the reason.
    if (quarn_diag_session_is_recording(g_replay.session))
        return !g_replay.stopped;
    if (!g_replay.stopped) {
        const char *err = quarn_diag_session_error(g_replay.session);
        std::string text = err ? err : "the replay session stopped";
        stop_recording(text.c_str());
    }
    return false;
}

void cyc_replay_finish()
{
    // Without a session there is nothing to close, so a second call has no effect.
    if (!g_replay.session_exists)
        return;
    // The hooks are removed first, so no later guest write or disk change adds a note to a session
    // being closed.
    install_notes(false);
    quarn_diag_session_end_segment(g_replay.session);
    g_replay.segment_open = false;
    // The index is read while the handle is still valid; closing the session ends its use.
    uint32_t last = quarn_diag_session_segment_index(g_replay.session);
    const char *closed = quarn_diag_session_close(g_replay.session);
    std::string err = closed ? closed : "";
    g_replay.session = nullptr;
    g_replay.session_exists = false;

    double frames = double(g_replay.recorded_frames);
    // Converts nanoseconds to microseconds per recorded frame: 2000000 ns over 100 frames gives
    // 20.0. With no frames it gives 0 instead of dividing by zero.
    auto per_frame_us = [&](uint64_t ns) { return frames > 0 ? double(ns) / 1000.0 / frames : 0.0; };
    double mean_ms = g_replay.checkpoints ? double(g_replay.checkpoint_ns) / 1e6 / double(g_replay.checkpoints) : 0.0;
    announce("[replay] %llu frames in %llu segments (last %u); recording cost per frame: %.1f us total (begin %.1f, "
             "hashes %.1f; checkpoints are %.1f of begin); %llu checkpoints, mean %.2f ms, worst %.2f ms",
             (unsigned long long)g_replay.recorded_frames, (unsigned long long)g_replay.checkpoints, last,
             per_frame_us(g_replay.begin_ns + g_replay.end_ns), per_frame_us(g_replay.begin_ns),
             per_frame_us(g_replay.end_ns), per_frame_us(g_replay.checkpoint_ns),
             (unsigned long long)g_replay.checkpoints, mean_ms, double(g_replay.checkpoint_worst_ns) / 1e6);
    // A recording that stopped earlier has already printed its reason, so only an error first seen
    // at closing is reported here.
    if (!err.empty() && !g_replay.stopped)
        cyc_diag_print("[replay] %s; the last frames may be missing\n", err.c_str());
    free_session();
    g_replay.started = false;
}
