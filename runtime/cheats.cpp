// The cheat engine: a frame-ordered schedule of parsed commands and the list
// of active holds, applied once per frame through the guest-memory writer.
#include "runtime/cheats.h"

#include "runtime/guest_memory.h"
#include "runtime/replay.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns cheat text into commands, queues them by frame, and applies them to guest memory. The
// parser fills one record, the scheduler inserts it in frame order, and the per-frame run takes
// due entries off the queue: a poke writes once, while a hold joins a list that is applied again
// on each run. The queue and the hold list are shared static state without locking. After a jump
// to a later frame, the catch-up must come before the next per-frame run, or that run would write
// the old pokes too.
struct Schedule {
    CycCheatEvent *events;
    int count;
    int capacity;
    int pos;  // read position; only moves forward
};

Schedule g_schedule;
// Only the first g_hold_count entries are valid. They do not overlap, because cyc_cheat_start
// clears a new hold's range before it adds the hold.
CycCheat g_holds[CYC_CHEAT_MAX_HOLDS];
int g_hold_count;

// Matched in this order, so HOLD_MAX is not taken for HOLD.
struct Name {
    const char *text;
    uint32_t kind;
};
const Name k_names[] = {{"POKE", CYC_CHEAT_POKE},
                        {"HOLD_MAX", CYC_CHEAT_HOLD_MAX},
                        {"HOLD_MIN", CYC_CHEAT_HOLD_MIN},
                        {"HOLD", CYC_CHEAT_HOLD},
                        {"UNHOLD", CYC_CHEAT_UNHOLD}};

// Only the input is upper-cased, so `name` must already be in capitals. Comparing lengths first
// makes this a whole-word match: "HOLD" does not match "HOLD_MAX".
bool word_is(const char *text, size_t len, const char *name)
{
    if (len != std::strlen(name))
        return false;
    for (size_t i = 0; i < len; i++)
        if (std::toupper(static_cast<unsigned char>(text[i])) != name[i])
            return false;
    return true;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A hexadecimal number with an optional "$" or "0x" prefix, at most `max`.
bool parse_hex(const char *&p, unsigned long max, unsigned long *out)
{
    // Work on a copy, so that a failed parse leaves both `p` and `*out` as they were.
    const char *q = p;
    if (*q == '$')
        ++q;
    else if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'))
        q += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*q)))
        return false;
    unsigned long v = 0;
    while (std::isxdigit(static_cast<unsigned char>(*q))) {
        int d = std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : (std::toupper(*q) - 'A' + 10);
        v = v * 16 + unsigned(d);
        // Checking after each digit stops a long number before it can overflow. With a maximum of
        // $FF, "100" goes 1, 16, 256 and is refused at the third digit.
        if (v > max)
            return false;
        ++q;
    }
    *out = v;
    p = q;
    return true;
}

// Returns false so that callers can report and fail in one expression. The message is cut to the
// buffer, and a null or zero-sized buffer just drops it.
bool fail(char *err, size_t err_size, const char *text)
{
    if (err && err_size)
        std::snprintf(err, err_size, "%s", text);
    return false;
}

// Nothing but blanks, then the end, a line break or a comment.
bool at_end(const char *p)
{
    p = skip_blanks(p);
    return *p == 0 || *p == '\r' || *p == '\n' || *p == '#';
}

// An address that cannot be read makes the condition false, so the command writes nothing.
// Comparisons are unsigned: $80 is greater than $7F.
bool condition_holds(const CycCheat *c)
{
    uint8_t left = 0;
    if (!cyc_guest_peek_into(c->if_addr, &left))
        return false;
    uint8_t right = c->if_byte;
    switch (c->if_op) {
    case CYC_CHEAT_IF_EQ: return left == right;
    case CYC_CHEAT_IF_NE: return left != right;
    case CYC_CHEAT_IF_LT: return left < right;
    case CYC_CHEAT_IF_LE: return left <= right;
    case CYC_CHEAT_IF_GT: return left > right;
    case CYC_CHEAT_IF_GE: return left >= right;
    case CYC_CHEAT_IF_AND: return (left & right) != 0;
    case CYC_CHEAT_IF_NAND: return (left & right) == 0;
    default: return false;
    }
}

void add_hold(const CycCheat *c)
{
    // A full list drops the new hold with a message; existing holds stay. The caller has already
    // cleared the range, so whatever the new hold was to replace is gone as well.
    if (g_hold_count == CYC_CHEAT_MAX_HOLDS) {
        std::fprintf(stderr, "cheat: more than %d holds; $%04X ignored\n", CYC_CHEAT_MAX_HOLDS, unsigned(c->first));
        return;
    }
    g_holds[g_hold_count++] = *c;
}

}  // namespace

// Digits and underscores count as part of the word, so "HOLD_MAX" is measured whole and "ALL1" is
// not taken for "ALL". The result is 0 at a blank, a "$" or the end of the text.
size_t cyc_cheat_word_length(const char *text)
{
    size_t n = 0;
    while (text[n] && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_'))
        ++n;
    return n;
}

// Looks only at the first word; the arguments are left for cyc_cheat_parse, so true does not mean
// that the line will parse.
bool cyc_cheat_is_command(const char *text)
{
    if (!text)
        return false;
    text = skip_blanks(text);
    size_t n = 0;
    while (std::isalpha(static_cast<unsigned char>(text[n])) || text[n] == '_')
        ++n;
    for (const char *name : {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"})
        if (word_is(text, n, name))
            return true;
    return false;
}

// Reads command, address or range, byte and optional condition from left to right, for example
// "HOLD_MAX $10-$1F 09 IF $20 == 01". On failure `out` may be partly filled and must not be used.
bool cyc_cheat_parse(const char *text, CycCheat *out, char *err, size_t err_size)
{
    std::memset(out, 0, sizeof *out);
    const char *p = skip_blanks(text ? text : "");
    size_t n = cyc_cheat_word_length(p);
    const Name *name = nullptr;
    for (const Name &k : k_names)
        if (word_is(p, n, k.text)) {
            name = &k;
            break;
        }
    if (!name)
        return fail(err, err_size, "unknown cheat command");
    out->kind = name->kind;
    p = skip_blanks(p + n);

    // This test has to come before the address: "A" is a hex digit, so "ALL" would otherwise be
    // read as address $A with trailing text. "UNHOLD A" still means address $000A.
    if (out->kind == CYC_CHEAT_UNHOLD && word_is(p, cyc_cheat_word_length(p), "ALL")) {
        out->kind = CYC_CHEAT_UNHOLD_ALL;
        out->first = 0;
        out->last = 0xFFFF;
        return at_end(p + 3) ? true : fail(err, err_size, "cheat: trailing text");
    }

    unsigned long first = 0, last = 0;
    if (!parse_hex(p, 0xFFFF, &first))
        return fail(err, err_size, "cheat: bad address");
    // A lone address is a range of one byte. The dash must follow the first address directly, and
    // equal ends are accepted.
    last = first;
    if (*p == '-') {
        ++p;
        if (!parse_hex(p, 0xFFFF, &last) || last < first)
            return fail(err, err_size, "cheat: bad address range");
    }
    // Only RAM: console RAM and its mirrors, or $6000-$DFFF (PRG-RAM, disk RAM).
    if (!(last < 0x2000 || (first >= 0x6000 && last < 0xE000))) {
        // Both ends must lie in the same area. $1F00-$6100 begins and ends in RAM but passes
        // neither test, because the addresses between are not all RAM.
        if (err && err_size)
            std::snprintf(err, err_size, "cheat: $%04lX-$%04lX is not RAM ($0000-$1FFF, $6000-$DFFF)", first, last);
        return false;
    }
    out->first = uint16_t(first);
    out->last = uint16_t(last);
    if (out->kind == CYC_CHEAT_UNHOLD)
        return at_end(p) ? true : fail(err, err_size, "cheat: trailing text");

    p = skip_blanks(p);
    unsigned long value = 0;
    if (!parse_hex(p, 0xFF, &value))
        return fail(err, err_size, "cheat: bad byte value");
    out->value = uint8_t(value);

    p = skip_blanks(p);
    if (word_is(p, cyc_cheat_word_length(p), "IF")) {
        p = skip_blanks(p + 2);
        unsigned long addr = 0;
        if (!parse_hex(p, 0xFFFF, &addr))
            return fail(err, err_size, "cheat: bad IF address");
        p = skip_blanks(p);
        // Two-character operators first, so "<=" is not read as "<".
        static const struct {
            const char *text;
            int32_t op;
        } ops[] = {{"==", CYC_CHEAT_IF_EQ}, {"!=", CYC_CHEAT_IF_NE}, {"<=", CYC_CHEAT_IF_LE}, {">=", CYC_CHEAT_IF_GE},
                   {"<", CYC_CHEAT_IF_LT},  {">", CYC_CHEAT_IF_GT},  {"&", CYC_CHEAT_IF_AND},  {"!&", CYC_CHEAT_IF_NAND}};
        int found = -1;
        // The operator is matched as a prefix, so its operand may follow without a blank: in "IF
        // 20<=05" the address stops at "<" and "<=" is found before "<". The bound 8 is the length
        // of `ops` and must change with it.
        for (int i = 0; i < 8 && found < 0; i++)
            if (std::strncmp(p, ops[i].text, std::strlen(ops[i].text)) == 0)
                found = i;
        if (found < 0)
            return fail(err, err_size, "cheat: IF needs == != < <= > >= & !&");
        p = skip_blanks(p + std::strlen(ops[found].text));
        unsigned long byte = 0;
        if (!parse_hex(p, 0xFF, &byte))
            return fail(err, err_size, "cheat: bad IF byte");
        out->has_if = 1;
        out->if_op = ops[found].op;
        out->if_addr = uint16_t(addr);
        out->if_byte = uint8_t(byte);
    }
    return at_end(p) ? true : fail(err, err_size, "cheat: trailing text");
}

bool cyc_cheat_schedule(int frame, const CycCheat *c)
{
    Schedule &s = g_schedule;
    // Capacity goes 64, 128, 256 and so on, with a limit that keeps the doubled count within an
    // int. If realloc fails the old block is still valid, so the schedule is unchanged and the
    // caller gets false.
    if (s.count == s.capacity) {
        int cap = s.capacity ? s.capacity * 2 : 64;
        void *grown = s.capacity > (1 << 28) ? nullptr : std::realloc(s.events, size_t(cap) * sizeof(CycCheatEvent));
        if (!grown)
            return false;
        s.events = static_cast<CycCheatEvent *>(grown);
        s.capacity = cap;
    }
    // After every entry of the same or an earlier frame, never before the read position.
    int at = s.count;
    // With entries at frames 10, 20 and 30, a new one for frame 20 goes between 20 and 30, so
    // commands of one frame run in the order they were added. One for a frame already passed lands
    // at the read position and runs next.
    while (at > s.pos && s.events[at - 1].frame > frame)
        --at;
    std::memmove(&s.events[at + 1], &s.events[at], size_t(s.count - at) * sizeof(CycCheatEvent));
    s.events[at].frame = frame;
    s.events[at].cheat = *c;
    s.count++;
    return true;
}

// Returns true only for a poke, which the caller must then apply. Holds and unholds just change
// the list here; a hold's condition is not tested now but at each application.
bool cyc_cheat_start(CycCheat *c)
{
    switch (c->kind) {
    case CYC_CHEAT_POKE:
        return true;
    case CYC_CHEAT_UNHOLD:
        cyc_cheat_unhold(c->first, c->last);
        return false;
    case CYC_CHEAT_UNHOLD_ALL:
        g_hold_count = 0;
        return false;
    case CYC_CHEAT_HOLD:
    case CYC_CHEAT_HOLD_MAX:
    case CYC_CHEAT_HOLD_MIN:
        // The new hold replaces whatever it overlaps.
        cyc_cheat_unhold(c->first, c->last);
        add_hold(c);
        return false;
    default:
        return false;
    }
}

void cyc_cheat_apply_command(const CycCheat *c)
{
    if (c->has_if && !condition_holds(c))
        return;
    // The counter is wider than an address: a 16-bit one would wrap from $FFFF to 0 and never pass
    // a `last` of $FFFF.
    for (uint32_t a = c->first; a <= c->last; a++) {
        uint8_t now = 0;
        // Unreadable addresses are skipped one by one. A byte that already has the value is not
        // written, so the replay hook sees only real changes.
        if (!cyc_guest_peek_into(uint16_t(a), &now) || now == c->value)
            continue;
        // HOLD_MAX 9 lowers 12 to 9 and leaves 5 alone; HOLD_MIN 9 raises 5 to 9 and leaves 12
        // alone.
        if (c->kind == CYC_CHEAT_HOLD_MAX && now <= c->value)
            continue;
        if (c->kind == CYC_CHEAT_HOLD_MIN && now >= c->value)
            continue;
        if (cyc_guest_poke(uint16_t(a), c->value) && cyc_replay_poke_hook)
            cyc_replay_poke_hook(uint16_t(a), c->value);
    }
}

void cyc_cheat_unhold(uint16_t a, uint16_t b)
{
    // The result is built in a separate array because one hold can become two, and writing in
    // place could overwrite entries not yet read.
    CycCheat kept[CYC_CHEAT_MAX_HOLDS];
    int n = 0;
    auto keep = [&](const CycCheat &h) {
        if (n < CYC_CHEAT_MAX_HOLDS)
            kept[n++] = h;
    };
    for (int i = 0; i < g_hold_count; i++) {
        const CycCheat &h = g_holds[i];
        if (h.last < a || h.first > b) {
            keep(h);
            continue;
        }
        // An overlapping hold keeps its parts outside [a, b]; one around it splits in two.
        if (h.first < a) {
            CycCheat below = h;
            below.last = uint16_t(a - 1);
            keep(below);
        }
        if (h.last > b) {
            CycCheat above = h;
            above.first = uint16_t(b + 1);
            keep(above);
        }
    }
    std::memcpy(g_holds, kept, size_t(n) * sizeof(CycCheat));
    g_hold_count = n;
}

void cyc_cheat_run_frame(int frame)
{
    Schedule &s = g_schedule;
    // Uses <= so that entries for skipped frames still run, late but in order.
    while (s.pos < s.count && s.events[s.pos].frame <= frame) {
        CycCheat *c = &s.events[s.pos++].cheat;
        if (cyc_cheat_start(c))
            cyc_cheat_apply_command(c);
    }
    // Holds come after the commands, so one started in this frame already acts in it, and it
    // overrides a poke to the same address.
    for (int i = 0; i < g_hold_count; i++)
        cyc_cheat_apply_command(&g_holds[i]);
}

void cyc_cheat_catch_up(int frame)
{
    // The holds that would be active by `frame` are armed again; pokes of the
    // past are not written a second time.
    Schedule &s = g_schedule;
    // Entries for `frame` itself stay queued, so its pokes are still written by
    // cyc_cheat_run_frame.
    while (s.pos < s.count && s.events[s.pos].frame < frame) {
        CycCheat *c = &s.events[s.pos++].cheat;
        if (c->kind != CYC_CHEAT_POKE)
            cyc_cheat_start(c);
    }
}
