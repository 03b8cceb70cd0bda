// Zapper schedules: ordered lines of FRAME X Y TRIGGER.
#include "runtime/runtime.h"
#include "machine/machine.h"
#include "runtime/script_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// Reads a text schedule into one global array and replays it by frame number. Loading appends
// steps whose frames never decrease; the replay functions rely on that order and move the shared
// position forward only. Release frees the array and resets the whole state.
CycZapperScript cyc_zapper_script;

// Moves p past the number and sets *out only on success, so calls can be chained along a line. The
// range is checked while the value is still a long, before the caller narrows it to 32 bits.
static bool read_number(const char *&p, long lo, long hi, long *out)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < lo || v > hi)
        return false;
    p = end;
    *out = v;
    return true;
}

static bool parse_zapper_line(const char *p, CycZapperStep *out)
{
    long frame, x, y, trigger;
    if (!read_number(p, 0, INT32_MAX, &frame) || !read_number(p, INT_MIN, INT_MAX, &x) ||
        !read_number(p, INT_MIN, INT_MAX, &y) || !read_number(p, INT_MIN, INT_MAX, &trigger))
        return false;
    // Four numbers separated by white space: a fifth field or junk makes the line bad.
    if (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f')
        return false;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        ++p;
    if (*p != 0 || (trigger != 0 && trigger != 1))
        return false;
    out->frame = int32_t(frame);
    out->x = int32_t(x);
    out->y = int32_t(y);
    out->trigger = int32_t(trigger);
    return true;
}

bool cyc_zapper_script_load(const char *path)
{
    FILE *f = cyc_script_open(path, "Zapper input");
    if (!f)
        return false;
    CycZapperScript &z = cyc_zapper_script;
    char line[k_script_line_buf];
    // Below any valid frame, so a first step at frame 0 passes. Equal frames pass too.
    long previous = -1;
    int line_no = 0;
    bool ok = true;
    for (;;) {
        int got = cyc_script_read_line(f, line);
        if (got == 0)
            break;
        ++line_no;
        if (got < 0) {
            std::fprintf(stderr, "%s:%d: line cannot be read (longer than %zu characters, or a read error)\n",
                         path, line_no, k_script_line_max);
            ok = false;
            break;
        }
        // Cut before the blank test, so a line holding only a comment is skipped like an empty
        // one.
        if (char *hash = std::strchr(line, '#'))
            *hash = 0;
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0 || *p == '\r' || *p == '\n')
            continue;
        CycZapperStep step;
        // Stays null for a malformed line, a frame out of order or a failed allocation, which
        // share one error path. The old array is still owned by z.steps then, and steps already
        // read remain until release.
        void *grown = nullptr;
        if (parse_zapper_line(p, &step) && step.frame >= previous)
            grown = std::realloc(z.steps, size_t(z.count + 1) * sizeof(CycZapperStep));
        if (!grown) {
            std::fprintf(stderr, "%s: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n",
                         path);
            ok = false;
            break;
        }
        z.steps = static_cast<CycZapperStep *>(grown);
        z.steps[z.count++] = step;
        previous = step.frame;
    }
    std::fclose(f);
    return ok;
}

static void apply_zapper_step(const CycZapperStep &step)
{
    cyc_zapper_set(unsigned(step.x), unsigned(step.y), step.trigger != 0);
}

void cyc_zapper_script_apply_due(int frame)
{
    CycZapperScript &z = cyc_zapper_script;
    // Steps sharing a frame run in file order, so the last one holds. With frames 5, 5 and 9
    // waiting, a call for frame 7 applies two and stops at 9.
    while (z.pos < z.count && z.steps[z.pos].frame <= frame)
        apply_zapper_step(z.steps[z.pos++]);
}

void cyc_zapper_script_resume_at(int frame)
{
    CycZapperScript &z = cyc_zapper_script;
    // Each step replaces the aim and trigger of the one before, so the last earlier
    // step is what the schedule holds; with none, the aim stays the loaded state's.
    const CycZapperStep *held = nullptr;
    // Strictly earlier steps only: resuming at 20 with frames 10, 20 and 30 applies 10 and leaves
    // 20 for the next due call.
    while (z.pos < z.count && z.steps[z.pos].frame < frame)
        held = &z.steps[z.pos++];
    if (held)
        apply_zapper_step(*held);
}

void cyc_zapper_script_release()
{
    std::free(cyc_zapper_script.steps);
    cyc_zapper_script = CycZapperScript{};
}
