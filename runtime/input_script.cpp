// Input scripts: per-frame pad bytes, overlays, extra input words, disk events
// and cheat commands, read from a text file and played back frame by frame.
#include "runtime/cheats.h"
#include "runtime/runtime.h"
#include "runtime/script_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Shared by the loader, which appends steps, and the playback functions, which move pos forward
// through them and keep the current pad bytes, overlays and extra words here.
CycInputScript cyc_input_script;

static bool word_end(char c)
{
    return c == 0 || c == ' ' || c == '\t' || c == '+' || c == '\r' || c == '\n';
}

struct NamedBit {
    const char *name;
    unsigned bit;
};

// `unknown` (may be null) gets the first word that names nothing.
static unsigned parse_words(const char *text, const NamedBit *names, size_t count, std::string *unknown = nullptr)
{
    unsigned result = 0;
    const char *p = text;
    while (*p && *p != '\r' && *p != '\n') {
        if (*p == ' ' || *p == '\t' || *p == '+') {
            ++p;
            continue;
        }
        const char *start = p;
        while (!word_end(*p))
            ++p;
        size_t n = size_t(p - start);
        bool known = false;
        for (size_t i = 0; i < count; ++i)
            if (std::strlen(names[i].name) == n && strncasecmp(start, names[i].name, n) == 0) {
                result |= names[i].bit;
                known = true;
            }
        if (!known && unknown && unknown->empty())
            unknown->assign(start, n);
    }
    return result;
}

static const NamedBit k_buttons[] = {
    {"A", 0x80},  {"B", 0x40},    {"SELECT", 0x20}, {"START", 0x10},
    {"UP", 0x08}, {"DOWN", 0x04}, {"LEFT", 0x02},   {"RIGHT", 0x01},
};
static const NamedBit k_flags[] = {{"L", 1}, {"R", 2}};

uint8_t cyc_input_parse_buttons(const char *text)
{
    return uint8_t(parse_words(text, k_buttons, sizeof k_buttons / sizeof k_buttons[0]));
}

int cyc_input_parse_flags(const char *text)
{
    return int(parse_words(text, k_flags, 2));
}

// The array grows from 64 to 128 to 256 steps and so on. The result of realloc goes to its own
// pointer first, because on failure the old array is still valid and still owned by the script.
static bool append_step(const CycInputStep &step)
{
    CycInputScript &s = cyc_input_script;
    if (s.count == s.capacity) {
        int capacity = s.capacity ? s.capacity * 2 : 64;
        void *grown = std::realloc(s.steps, size_t(capacity) * sizeof(CycInputStep));
        if (!grown)
            return false;
        s.steps = static_cast<CycInputStep *>(grown);
        s.capacity = capacity;
    }
    s.steps[s.count++] = step;
    return true;
}

// The line may still carry its own newline, or lack one at the end of the file; one is added only
// when it is missing.
static void print_with_newline(const char *prefix_path, const char *middle, const char *line)
{
    size_t n = std::strlen(line);
    bool has_newline = n > 0 && line[n - 1] == '\n';
    if (middle)
        std::fprintf(stderr, "%s: %s: %s%s", prefix_path, middle, line, has_newline ? "" : "\n");
    else
        std::fprintf(stderr, "%s: bad disk command: %s%s", prefix_path, line,
                     has_newline ? "" : "\n");
}

// Both buffers must hold 32 bytes: 31 characters and the terminator. A missing second word comes
// back empty, and text after the second word is ignored.
static bool read_disk_words(const char *cmd, char *first, char *second)
{
    const char *p = cmd;
    char *outs[2] = {first, second};
    for (int w = 0; w < 2; ++w) {
        outs[w][0] = 0;
        while (*p == ' ' || *p == '\t')
            ++p;
        size_t n = 0;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            if (n == 31)
                return false;  // a word that would have to be cut is not a disk command
            outs[w][n++] = *p++;
        }
        outs[w][n] = 0;
    }
    return first[0] != 0;
}

// Each line is tried as a cheat, then as a disk command, and otherwise becomes an input step.
// Cheats and disk events go to their own schedulers, not into the step array. Steps are appended
// to those already loaded, and a failure part-way leaves the earlier lines in effect.
bool cyc_input_script_load(const char *path)
{
    FILE *f = cyc_script_open(path, "");
    if (!f)
        return false;
    CycInputScript &s = cyc_input_script;
    char line[k_script_line_buf];
    int line_no = 0;
    for (;;) {
        int got = cyc_script_read_line(f, line);
        if (got == 0)
            break;
        ++line_no;
        if (got < 0) {
            std::fprintf(stderr, "%s:%d: line cannot be read (longer than %zu characters, or a read error)\n",
                         path, line_no, k_script_line_max);
            std::fclose(f);
            return false;
        }
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0 || *p == '\r' || *p == '\n' || *p == '#')
            continue;
        char *end;
        errno = 0;
        long frame_l = std::strtol(p, &end, 10);
        if (end == p)
            continue;  // lines without a leading frame number are notes
        // A number outside the int range is clamped instead of wrapping to some other frame:
        // 99999999999 becomes INT_MAX.
        if (frame_l > INT_MAX || (errno == ERANGE && frame_l > 0))
            frame_l = INT_MAX;
        if (frame_l < INT_MIN || (errno == ERANGE && frame_l < 0))
            frame_l = INT_MIN;
        int frame = int(frame_l);
        p = end;
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *cmd = p;

        if (cyc_cheat_is_command(cmd)) {
            CycCheat cheat;
            char err[96];
            bool parsed = cyc_cheat_parse(cmd, &cheat, err, sizeof err);
            if (parsed && !cyc_cheat_schedule(frame, &cheat)) {
                std::snprintf(err, sizeof err, "out of memory");
                parsed = false;
            }
            if (!parsed) {
                print_with_newline(path, err, cmd);
                std::fclose(f);
                return false;
            }
            s.cheat_commands += 1;
            continue;
        }
        if (std::strncmp(cmd, "DISK_", 5) == 0) {
            char first[32], second[32];
            bool ok = read_disk_words(cmd, first, second) &&
                      cyc_disk_schedule_command(frame, first, second[0] ? second : nullptr);
            if (!ok) {
                print_with_newline(path, nullptr, cmd);
                std::fclose(f);
                return false;
            }
            continue;
        }

        // Without a prefix the step stays kind 0 on port 0, so "10 A+B" sets the first pad to 0xC0
        // at frame 10. "2:START" sets port 1 to 0x10, "L1:A" lays an overlay on port 0, "L1:="
        // takes it off, and "X1:L+R" sets extra word 0 to 3. The digit and colon are what tell
        // "L1:" from the button LEFT.
        CycInputStep step = {};
        step.frame = frame;
        const char *arg = cmd;
        char c0 = cmd[0];
        if ((c0 == 'X' || c0 == 'x') && cmd[1] >= '1' && cmd[1] <= '4' && cmd[2] == ':') {
            step.kind = 3;
            step.port = uint8_t(cmd[1] - '1');
            arg = cmd + 3;
        } else if (c0 >= '1' && c0 <= '4' && cmd[1] == ':') {
            step.kind = 0;
            step.port = uint8_t(c0 - '1');
            arg = cmd + 2;
        } else if ((c0 == 'L' || c0 == 'l') && cmd[1] >= '1' && cmd[1] <= '4' && cmd[2] == ':') {
            step.port = uint8_t(cmd[1] - '1');
            arg = cmd + 3;
            step.kind = arg[0] == '=' ? 2 : 1;
        }
        // A word that names no button is left out, as the format says, but not in
        // silence: the run would differ from the one the script meant.
        std::string unknown;
        // A leading '-' stands for no buttons, and '=' takes an overlay off, so neither is parsed
        // as button names.
        const bool buttons = arg[0] != '-' && step.kind != 2;
        // For kind 3 the flag parse below does the reporting; otherwise L and R would be reported
        // as unknown buttons.
        step.value = buttons ? uint8_t(parse_words(arg, k_buttons, sizeof k_buttons / sizeof k_buttons[0],
                                                   step.kind == 3 ? nullptr : &unknown))
                             : 0;
        step.extra = step.kind == 3 ? int(parse_words(arg, k_flags, 2, arg[0] == '-' ? nullptr : &unknown)) : 0;
        if (!unknown.empty())
            std::fprintf(stderr, "%s:%d: unknown %s %s, left out of the step\n", path, line_no,
                         step.kind == 3 ? "input" : "button", unknown.c_str());
        if (!append_step(step)) {
            std::fprintf(stderr, "%s:%d: out of memory\n", path, line_no);
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    std::printf("input: %d steps, %d disk events, %d cheat commands from %s\n", s.count,
                cyc_disk_event_count(), s.cheat_commands, path);
    return true;
}

// A step replaces the whole value of its port, which then holds until a later step changes it.
// With overlays false, kinds 1 and 2 are used up without effect.
static void apply_step(const CycInputStep &st, bool overlays)
{
    CycInputScript &s = cyc_input_script;
    switch (st.kind) {
    case 0:
        s.pads[st.port] = st.value;
        break;
    case 1:
        if (overlays) {
            s.overlay[st.port] = st.value;
            s.overlay_on[st.port] = 1;
        }
        break;
    case 2:
        if (overlays) {
            s.overlay[st.port] = 0;
            s.overlay_on[st.port] = 0;
        }
        break;
    case 3:
        s.extra[st.port] = uint32_t(st.extra);
        s.extra_set[st.port] = 1;
        break;
    }
}

// Applies overlays as well as pads and extra words. With steps for frames 10 and 5 in that order,
// nothing happens at frame 5 and both run at frame 10.
void cyc_input_script_apply_due(int frame)
{
    CycInputScript &s = cyc_input_script;
    // Steps run in file order; a later-frame step holds back the ones after it.
    while (s.pos < s.count && s.steps[s.pos].frame <= frame)
        apply_step(s.steps[s.pos++], true);
}

// The comparison is strict, unlike in the playback functions: steps for `frame` itself are left
// for the pass of that frame.
void cyc_input_script_resume_at(int frame)
{
    CycInputScript &s = cyc_input_script;
    // The passes before `frame` would have applied these steps; what they hold (pad
    // bytes, overlays, extra words) is what the run holds when it goes on at `frame`.
    while (s.pos < s.count && s.steps[s.pos].frame < frame)
        apply_step(s.steps[s.pos++], true);
}

// Returns false and leaves pads alone unless window_script is set. Overlay steps are skipped here,
// and at most four pads are written.
bool cyc_input_script_play_frame(int frame, uint8_t *pads, size_t n)
{
    CycInputScript &s = cyc_input_script;
    if (!s.window_script)
        return false;
    while (s.pos < s.count && s.steps[s.pos].frame <= frame)
        apply_step(s.steps[s.pos++], false);
    for (size_t i = 0; i < n && i < 4; ++i)
        pads[i] = s.pads[i];
    // Disk events are kept apart from the steps, so they need their own run for this frame.
    if (cyc_disk_events_scheduled())
        cyc_disk_run_events(frame);
    return true;
}

// Overwrites only the ports that an extra-word step has set; the others keep the caller's value.
void cyc_input_script_extra_words(uint32_t *words, size_t n)
{
    CycInputScript &s = cyc_input_script;
    for (size_t i = 0; i < n && i < 4; ++i)
        if (s.extra_set[i])
            words[i] = s.extra[i];
}

// Resets the position, the held input and window_script along with the steps, so window_script has
// to be set again afterwards. Cheats and disk events already scheduled are not touched here.
void cyc_input_script_clear()
{
    std::free(cyc_input_script.steps);
    cyc_input_script = CycInputScript{};
}
