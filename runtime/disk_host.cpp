// Disk-system host control: command-line and script disk events, menu commands
// and drive status. No disk-system provider is part of this system, so every
// drive query answers "nothing" and the front validates and reports only.
#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Answers of the absent provider.

int cyc_disk_null_zero()
{
    return 0;
}

bool cyc_disk_null_false()
{
    return false;
}

int cyc_disk_null_side()
{
    return -1;
}

double cyc_disk_null_audio()
{
    return 0.0;
}

// The provider's queries as the front uses them; all of them are the null answers here.
static bool provider_present()
{
    // Callers test this first, and && and || stop there, so the eject, insert, action and busy
    // queries below are not reached while it answers false.
    return cyc_disk_null_false();
}
static int provider_side_count()
{
    return cyc_disk_null_zero();
}
static int provider_current_side()
{
    return cyc_disk_null_side();
}
static bool provider_eject()
{
    return cyc_disk_null_false();
}
static bool provider_insert(unsigned)
{
    return cyc_disk_null_false();
}
static bool provider_busy()
{
    return cyc_disk_null_false();
}
static int provider_action(uint64_t)
{
    return cyc_disk_null_zero();
}

// ---------------------------------------------------------------------------
// Host state.

static CycDiskHostState *g_host_state;

static int cb_current_side(void *)
{
    return -1;
}
static int cb_side_count(void *)
{
    return provider_side_count();
}
static bool cb_busy(void *)
{
    return false;
}

// The callback form of cyc_disk_eject. It receives no frame number, so its log line uses the
// last_frame that an earlier host call stored, and user must point to the host state.
static bool eject_action(void *user)
{
    CycDiskHostState *st = static_cast<CycDiskHostState *>(user);
    if (!provider_present() || !provider_eject())
        return false;
    // Asked after the eject, so last_side takes whatever side the provider reports once the eject
    // is done.
    st->last_side = provider_current_side();
    std::printf("[cyc disk] f=%ld eject side %d (disk action)\n", st->last_frame, st->last_side);
    return true;
}

static bool insert_action(void *user, unsigned side)
{
    CycDiskHostState *st = static_cast<CycDiskHostState *>(user);
    if (!provider_present() || !provider_insert(side))
        return false;
    st->last_side = int32_t(side);
    std::printf("[cyc disk] f=%ld insert side %u (disk action)\n", st->last_frame, side);
    return true;
}

void cyc_disk_options_init(CycDiskOptions *options)
{
    std::memset(options, 0, sizeof *options);
    // Zero is a real side, the one cyc_disk_parse_side gives for "A", so the cleared field needs
    // -1 to mean no side.
    options->boot_side = -1;
}

void cyc_disk_hle_stats_init(CycDiskHleStats *stats)
{
    std::memset(stats, 0, sizeof *stats);
}

// Wipes the whole state before setting the fields whose start value is not zero, so earlier
// contents are lost. With null callbacks the callback table stays all zero.
void cyc_disk_host_init(CycDiskHostState *state, const CycDiskCallbacks *callbacks)
{
    std::memset(state, 0, sizeof *state);
    state->provider_a = -1;
    state->provider_flag = 0;
    state->provider_b = 0;
    state->provider_c = -1;
    state->last_side = 0;
    cyc_disk_options_init(&state->options);
    cyc_disk_hle_stats_init(&state->stats);
    if (callbacks)
        state->callbacks = *callbacks;
}

CycDiskHostState *cyc_disk_host_state()
{
    // The first call builds the state and every later call returns the same static object, so
    // callers need no separate init step and must not free the result.
    if (!g_host_state) {
        static CycDiskHostState storage;
        const CycDiskCallbacks callbacks = {cb_current_side, cb_side_count, eject_action,
                                            insert_action,   cb_busy,       cb_busy,
                                            cyc_disk_save_label};
        cyc_disk_host_init(&storage, &callbacks);
        g_host_state = &storage;
    }
    return g_host_state;
}

bool cyc_disk_eject(int frame)
{
    CycDiskHostState *st = cyc_disk_host_state();
    // The frame is stored before the provider is asked, so last_frame moves on even when the eject
    // is refused, while last_side changes only on success.
    st->last_frame = frame;
    if (!provider_present() || !provider_eject())
        return false;
    st->last_side = provider_current_side();
    std::printf("[cyc disk] f=%ld eject side %d\n", long(frame), st->last_side);
    return true;
}

bool cyc_disk_insert_side(int frame, unsigned side)
{
    CycDiskHostState *st = cyc_disk_host_state();
    st->last_frame = frame;
    if (!provider_present() || !provider_insert(side))
        return false;
    st->last_side = int32_t(side);
    std::printf("[cyc disk] f=%ld insert side %u\n", long(frame), side);
    return true;
}

int cyc_disk_select_side(uint64_t, int frame, int)
{
    // Only the frame is kept; the requested side is ignored and last_side stays as it was.
    cyc_disk_host_state()->last_frame = frame;
    return cyc_disk_null_zero();
}

bool cyc_disk_query_drive(const CycDiskHostState *, uint64_t, CycDiskStatus *out)
{
    // The status is cleared although the answer is false, so cyc_disk_run_action can print its
    // fields without checking the result. The pointer must not be null.
    std::memset(out, 0, sizeof *out);
    return false;
}

static const char *const k_action_names[] = {"none", "peek", "swap", "next side", "insert"};

int cyc_disk_run_action(uint64_t time_ms, int frame)
{
    CycDiskHostState *st = cyc_disk_host_state();
    st->last_frame = frame;
    // Without a provider the action is 0, so the line logged below reads "none (side 0, target
    // 0)".
    int action = provider_present() ? provider_action(time_ms) : 0;
    // Keeps the index inside the five entries of k_action_names; an answer of 5 or -1 is treated
    // as "none".
    if (action < 0 || action > 4)
        action = 0;
    CycDiskStatus status;
    cyc_disk_query_drive(st, time_ms, &status);
    std::printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", long(frame),
                k_action_names[action], status.side, status.target);
    std::fflush(stdout);
    return action;
}

void cyc_disk_host_frame(uint64_t, int) {}

bool cyc_disk_fast_load_active()
{
    return cyc_disk_host_state()->hle.fast_load && provider_present() && provider_busy();
}

CycDiskHleOptions *cyc_disk_hle_options()
{
    return &cyc_disk_host_state()->hle;
}

const char *cyc_disk_save_label()
{
    return "";
}

int cyc_disk_last_side()
{
    return cyc_disk_host_state()->last_side;
}

void cyc_disk_side_name(char *out, size_t size, unsigned)
{
    // A zero size leaves the buffer untouched, since there is no room even for the terminator.
    if (size > 0)
        out[0] = 0;
}

void cyc_disk_status_texts(const CycDiskStatus *, const char *, char *title, size_t title_size,
                           char *hint, size_t hint_size)
{
    // Either buffer may be null or have size zero; the other one is still emptied.
    if (title && title_size > 0)
        title[0] = 0;
    if (hint && hint_size > 0)
        hint[0] = 0;
}

// No provider checks a BIOS: status 1, an empty text, and the answer 1.
static int no_bios_check(CycDiskBiosInfo *info)
{
    // The caller may pass null when only the answer matters. Otherwise the structure is cleared
    // first, so that status is the one field left non-zero.
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->status = 1;
    }
    return 1;
}

int cyc_disk_probe_bios(const HostFdsOptions *, uint32_t, CycDiskBiosInfo *info)
{
    return no_bios_check(info);
}

int cyc_disk_probe_bios_file(const char *, uint32_t, uint32_t, CycDiskBiosInfo *info)
{
    return no_bios_check(info);
}

const uint8_t *cyc_disk_state_block(size_t *len)
{
    static const uint8_t empty[1] = {0};
    *len = 0;
    // The pointer is valid even though the length is 0, so a caller can hand both to a copy or
    // write call. It is static storage and must not be freed.
    return empty;
}

// ---------------------------------------------------------------------------
// Side syntax: "A"/"B", digit 1..9 with a side letter, or a number 0..255.

int cyc_disk_parse_side(const char *text)
{
    if (!text || !*text)
        return -1;
    // One-character texts are tried as a letter first. A single digit falls through to the number,
    // so "1" is side 1 while "1A" is side 0.
    if (text[1] == 0) {
        if (text[0] == 'A' || text[0] == 'a')
            return 0;
        if (text[0] == 'B' || text[0] == 'b')
            return 1;
    }
    // The digit counts disks from 1 and each disk has two sides: "2B" gives 2 * 1 + 1 = 3. The
    // tests run left to right, so text[2] is read only when text[1] is a letter.
    if (text[0] >= '1' && text[0] <= '9' &&
        (text[1] == 'A' || text[1] == 'B' || text[1] == 'a' || text[1] == 'b') && text[2] == 0)
        return 2 * (text[0] - '1') + ((text[1] == 'B' || text[1] == 'b') ? 1 : 0);
    int value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value never grows past 2559 and a very long number cannot
        // overflow the int.
        if (value > 255)
            return -1;
    }
    return value;
}

// ---------------------------------------------------------------------------
// Event schedule.

static CycDiskEvent *g_events;
static int g_event_count;
// Events before this index have already run or been skipped; those from it onward are pending and
// sorted by frame.
static int g_event_pos;

// Checks the command and its side before touching the list, so a refusal leaves the schedule as it
// was. A null or empty side_text means no side was given; command must not be null.
bool cyc_disk_schedule_command(int frame, const char *command, const char *side_text)
{
    uint8_t kind;
    if (!std::strcmp(command, "eject") || !std::strcmp(command, "DISK_EJECT"))
        kind = 'E';
    else if (!std::strcmp(command, "insert") || !std::strcmp(command, "DISK_INSERT"))
        kind = 'I';
    else if (!std::strcmp(command, "select") || !std::strcmp(command, "DISK_SELECT"))
        kind = 'S';
    else if (!std::strcmp(command, "action") || !std::strcmp(command, "DISK_ACTION"))
        kind = 'A';
    else
        return false;
    bool has_side = side_text && *side_text;
    int side = -1;
    // An action takes no side at all, even a valid one.
    if (kind == 'A' && has_side)
        return false;
    if (has_side) {
        side = cyc_disk_parse_side(side_text);
        if (side < 0)
            return false;
    }
    // A select must name its side. An insert may leave it out, and the -1 kept in the event then
    // makes cyc_disk_run_events use last_side.
    if (kind == 'S' && side < 0)
        return false;
    // The result goes to a separate pointer, because a failed realloc leaves the old block
    // allocated and g_events must still point to it.
    void *grown = std::realloc(g_events, size_t(g_event_count + 1) * sizeof(CycDiskEvent));
    if (!grown)
        return false;
    g_events = static_cast<CycDiskEvent *>(grown);
    // Same-frame events keep the order they were scheduled in.
    int at = g_event_count;
    // With frames 10, 20, 20 and 30 pending, a new 20 stops after the second 20. The walk ends at
    // g_event_pos, so an event for a past frame becomes the first pending one and runs at the next
    // call.
    while (at > g_event_pos && g_events[at - 1].frame > frame)
        --at;
    // Opens the gap at the insert position; the two ranges overlap, which memmove allows and
    // memcpy does not.
    std::memmove(g_events + at + 1, g_events + at, size_t(g_event_count - at) * sizeof(CycDiskEvent));
    CycDiskEvent ev = {};
    ev.frame = frame;
    ev.kind = kind;
    ev.side = side;
    g_events[at] = ev;
    g_event_count += 1;
    return true;
}

bool cyc_disk_events_scheduled()
{
    return g_event_pos < g_event_count;
}

int cyc_disk_event_count()
{
    // Counts the events that have already run as well, unlike cyc_disk_events_scheduled, which
    // looks only at the pending ones.
    return g_event_count;
}

void cyc_disk_events_clear()
{
    std::free(g_events);
    // The pointer, count and position are reset together; the next schedule call then grows from
    // null, which realloc treats as a fresh allocation.
    g_events = nullptr;
    g_event_count = 0;
    g_event_pos = 0;
}

void cyc_disk_events_resume_at(int frame)
{
    // An eject or insert happens once; the drive's state after the earlier ones comes
    // with the loaded state (its HOST section).
    while (g_event_pos < g_event_count && g_events[g_event_pos].frame < frame)
        ++g_event_pos;
}

void cyc_disk_run_events(int frame)
{
    CycDiskHostState *st = cyc_disk_host_state();
    // Takes overdue events too, so a frame number that jumps ahead drops none of them.
    while (g_event_pos < g_event_count && g_events[g_event_pos].frame <= frame) {
        // The event is copied and the position moved on before it is handled, so a refused event
        // is reported once and not retried.
        const CycDiskEvent ev = g_events[g_event_pos++];
        st->last_frame = frame;
        switch (ev.kind) {
        case 'E': {
            bool ok = provider_present() && provider_eject();
            if (ok)
                st->last_side = provider_current_side();
            std::printf("[cyc disk] f=%ld eject%s\n", long(frame), ok ? "" : " (drive already empty)");
            break;
        }
        case 'I': {
            unsigned side = unsigned(ev.side >= 0 ? ev.side : st->last_side);
            bool ok = provider_present() && provider_insert(side);
            if (ok)
                st->last_side = int32_t(side);
            std::printf("[cyc disk] f=%ld insert side %u%s\n", long(frame), side,
                        ok ? "" : " (refused: drive not empty or no such side)");
            break;
        }
        case 'S': {
            // The null answers give side -1 and a count of 0. The first test passes, but a parsed
            // side is at least 0 and so never below 0, and every select is refused.
            bool ok = provider_current_side() < 0 && ev.side < provider_side_count();
            if (ok)
                st->last_side = ev.side;
            std::printf("[cyc disk] f=%ld select side %d%s\n", long(frame), ev.side,
                        ok ? "" : " (refused: drive not empty or no such side)");
            break;
        }
        case 'A':
            // Turns the frame number into milliseconds at 60.0988 frames per second: frame 600
            // gives 9983. The double keeps the multiplication by 1000 from overflowing an int.
            cyc_disk_run_action(uint64_t(double(frame) * 1000.0 / 60.0988), frame);
            break;
        }
    }
}
