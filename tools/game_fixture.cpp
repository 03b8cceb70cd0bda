// A program image made from the game's code map alone, for the proofs of the
// translator's game mode: every page gets instructions of the kinds and
// numbers its figures ask for, laid into its runs at their lengths, with the
// pinned bytes in place, transfers aimed so that the page's exits and
// crossings come out as the map says, and every free operand byte $02 (a JAM
// opcode, so that a decode that starts inside an instruction stops at once).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

#include "tools/game_forms.h"
#include "tools/game_map.h"

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

constexpr uint8_t FILL = 0x02;

enum Role : uint8_t
{
    ROLE_NONE,
    ROLE_IN,
    ROLE_OUT,
    ROLE_SELF,
};

struct Item
{
    XlOp op;
    int opcode;        // -1: the length decides among the operation's plain forms
    Role role;
    bool high = false; // a write whose base lies at $8000 or above
    unsigned len = 0;  // once placed
    unsigned addr = 0;
    bool pinned = false;
    bool names_next = false; // a jump that must name the start after it (after a gap)
};

// The plain forms of an operation for a free choice of length: implied,
// immediate, zero page, absolute (and the control forms).
std::vector<int> plain_forms(XlOp op)
{
    std::vector<int> out;
    for (int official = 1; official >= 0 && out.empty(); official--)
        for (int o = 0; o < 256; o++) {
            const XlOpcode e = xl_opcode(uint8_t(o));
            if (e.op != op || xl_game_unofficial(uint8_t(o)) == bool(official))
                continue;
            if (e.mode == XL_IMP || e.mode == XL_IMM || e.mode == XL_ZP || e.mode == XL_ABS || e.mode == XL_REL ||
                e.mode == XL_NON)
                out.push_back(o);
        }
    return out;
}

std::vector<unsigned> lengths_of(const Item& it)
{
    if (it.opcode >= 0)
        return {xl_step_length(uint8_t(it.opcode))};
    std::set<unsigned> l;
    for (int o : plain_forms(it.op))
        l.insert(xl_step_length(uint8_t(o)));
    return std::vector<unsigned>(l.begin(), l.end());
}

int form_for(const Item& it, unsigned len)
{
    if (it.opcode >= 0)
        return it.opcode;
    int best = -1;
    for (int o : plain_forms(it.op)) {
        if (xl_step_length(uint8_t(o)) != len)
            continue;
        const XlMode m = xl_opcode(uint8_t(o)).mode;
        // Zero page before immediate, absolute before anything else.
        if (best < 0 || m == XL_ZP || (m == XL_ABS && xl_opcode(uint8_t(best)).mode != XL_ZP))
            best = o;
    }
    return best;
}

struct Page
{
    const XlGamePage* map;
    std::map<std::string, int> want;
    std::vector<Item> pool;
    std::vector<Item> placed;
    std::set<unsigned> starts;
};

int figure(const Page& p, const std::string& key)
{
    auto it = p.want.find(key);
    return it == p.want.end() ? -1 : it->second;
}

XlOp op_named(const std::string& name)
{
    for (int o = 0; o < 256; o++) {
        const XlOp op = xl_opcode(uint8_t(o)).op;
        if (name == xl_op_name(op) && op != XL_JMI)
            return op;
    }
    return XL_JAM;
}

int opcode_of_form(const std::string& key)
{
    for (int official = 1; official >= 0; official--)
        for (int o = 0; o < 256; o++)
            if (xl_game_unofficial(uint8_t(o)) != bool(official) && xl_game_form_key(uint8_t(o)) == key)
                return o;
    return -1;
}

// Whether an operation of a free form may be added without passing a figure.
bool free_to_add(const Page& p, XlOp op, const std::string& cls)
{
    const std::string m = "m:" + std::string(xl_op_name(op));
    if (p.want.count(m) || p.want.count(cls))
        return false;
    for (int o : plain_forms(op))
        if (p.want.count(xl_game_form_key(uint8_t(o))))
            return false;
    return true;
}

bool build_pool(Page& p, std::string* err)
{
    const XlGamePage& g = *p.map;
    for (const XlGameFigure& f : g.figures)
        p.want[f.key] = f.value;
    std::vector<Item>& pool = p.pool;
    // Forms.
    for (const XlGameFigure& f : g.figures) {
        const std::string k = f.key;
        if (k.rfind("f:", 0) != 0 || f.value <= 0)
            continue;
        const int o = opcode_of_form(k);
        if (o < 0) {
            *err = fmt("no opcode has the form \"%s\"", f.key);
            return false;
        }
        for (int i = 0; i < f.value; i++)
            pool.push_back(Item{xl_opcode(uint8_t(o)).op, o, ROLE_NONE});
    }
    // Operations of a free form (the indirect JMPs first among the JMPs).
    {
        int have = 0;
        for (const Item& it : pool)
            if (it.op == XL_JMI)
                have++;
        for (int i = have; i < figure(p, "jmi"); i++)
            pool.push_back(Item{XL_JMI, 0x6C, ROLE_NONE});
    }
    for (const XlGameFigure& f : g.figures) {
        const std::string k = f.key;
        if (k.rfind("m:", 0) != 0)
            continue;
        const XlOp op = op_named(k.substr(2));
        int have = 0;
        for (const Item& it : pool)
            if (std::string(xl_op_name(it.op)) == k.substr(2))
                have++;
        for (int i = have; i < f.value; i++)
            pool.push_back(Item{op, op == XL_JAM ? 0x02 : op == XL_BRK ? 0x00 : -1, ROLE_NONE});
    }
    auto count_op = [&](auto pred) {
        int n = 0;
        for (const Item& it : pool)
            if (pred(it.op))
                n++;
        return n;
    };
    auto top_up = [&](int want, auto pred, XlOp op, int opcode) {
        for (int n = count_op(pred); n < want; n++)
            pool.push_back(Item{op, opcode, ROLE_NONE});
    };
    const int br = figure(p, "branch") >= 0 ? figure(p, "branch")
                   : figure(p, "branch-in") >= 0 ? figure(p, "branch-in") + std::max(0, figure(p, "branch-out"))
                                                 : -1;
    top_up(br, [](XlOp op) { return xl_game_branch(op); }, XL_BNE, 0xD0);
    const int jmp = figure(p, "jmp-in") >= 0 || figure(p, "jmp-out") >= 0
                        ? std::max(0, figure(p, "jmp-in")) + std::max(0, figure(p, "jmp-out")) +
                              std::max(0, figure(p, "idle"))
                        : -1;
    top_up(jmp, [](XlOp op) { return op == XL_JMP; }, XL_JMP, 0x4C);
    const int jsr = figure(p, "jsr-in") >= 0 || figure(p, "jsr-out") >= 0
                        ? std::max(0, figure(p, "jsr-in")) + std::max(0, figure(p, "jsr-out"))
                        : -1;
    top_up(jsr, [](XlOp op) { return op == XL_JSR; }, XL_JSR, 0x20);
    top_up(figure(p, "rts"), [](XlOp op) { return op == XL_RTS; }, XL_RTS, 0x60);
    top_up(figure(p, "rti"), [](XlOp op) { return op == XL_RTI; }, XL_RTI, 0x40);
    top_up(figure(p, "brk"), [](XlOp op) { return op == XL_BRK; }, XL_BRK, 0x00);
    top_up(figure(p, "jam"), [](XlOp op) { return op == XL_JAM; }, XL_JAM, 0x02);
    // Kinds, filled with operations of a plain form that no figure names.
    static const std::pair<const char*, std::vector<XlOp>> kinds[] = {
        {"read", {XL_LDA, XL_LDX, XL_LDY, XL_CMP, XL_AND, XL_ORA, XL_EOR, XL_ADC, XL_SBC, XL_CPX, XL_CPY, XL_BIT}},
        {"store", {XL_STA, XL_STX, XL_STY}},
        {"rmw", {XL_INC, XL_DEC, XL_ASL, XL_LSR, XL_ROL, XL_ROR}},
        {"reg", {XL_CLC, XL_SEC, XL_INX, XL_INY, XL_DEX, XL_DEY, XL_TAX, XL_TAY, XL_TXA, XL_TYA, XL_CLV}},
        {"stack", {XL_PHA, XL_PLA}},
        {"unofficial", {XL_LAX, XL_SLO, XL_DCP}},
    };
    for (const auto& [cls, ops] : kinds) {
        const int want = figure(p, cls);
        if (want < 0)
            continue;
        int have = 0;
        for (const Item& it : pool) {
            const int o = it.opcode >= 0 ? it.opcode : form_for(it, lengths_of(it).back());
            if (o >= 0 && xl_game_kind(uint8_t(o)) == cls)
                have++;
        }
        for (size_t i = 0; have < want; i++) {
            XlOp chosen = XL_JAM;
            for (size_t k = 0; k < ops.size(); k++) {
                const XlOp op = ops[(i + k) % ops.size()];
                const std::string m = "m:" + std::string(xl_op_name(op));
                bool named = p.want.count(m) > 0;
                for (int o : plain_forms(op))
                    if (p.want.count(xl_game_form_key(uint8_t(o))))
                        named = true;
                if (!named) {
                    chosen = op;
                    break;
                }
            }
            if (chosen == XL_JAM) {
                *err = fmt("no free operation for %d more of \"%s\"", want - have, cls);
                return false;
            }
            // Shifts as a kind of their own: the accumulator form is "reg", the memory form "rmw".
            int opcode = -1;
            if (std::string(cls) == "rmw" || std::string(cls) == "unofficial") {
                for (int o : plain_forms(chosen))
                    if (xl_opcode(uint8_t(o)).mode == XL_ZP)
                        opcode = o;
            } else if (std::string(cls) == "reg") {
                for (int o : plain_forms(chosen))
                    if (xl_opcode(uint8_t(o)).mode == XL_IMP)
                        opcode = o;
            }
            pool.push_back(Item{chosen, opcode, ROLE_NONE});
            have++;
        }
    }
    // The rest with operations no figure names.
    static const XlOp fillers[] = {XL_LDA, XL_STA, XL_LDX, XL_CLC, XL_INX, XL_CMP, XL_LDY, XL_STX};
    for (size_t i = 0; pool.size() < g.starts; i++) {
        XlOp chosen = XL_JAM;
        for (size_t k = 0; k < 8; k++) {
            const XlOp op = fillers[(i + k) % 8];
            const int o = plain_forms(op).front();
            if (free_to_add(p, op, xl_game_kind(uint8_t(o)))) {
                chosen = op;
                break;
            }
        }
        if (chosen == XL_JAM) {
            *err = fmt("the figures give %zu instructions, the page has %u", pool.size(), g.starts);
            return false;
        }
        pool.push_back(Item{chosen, -1, ROLE_NONE});
    }
    if (pool.size() != g.starts) {
        *err = fmt("the figures give %zu instructions, the page has %u", pool.size(), g.starts);
        return false;
    }
    return true;
}


// The roles of the transfers: the pinned ones by their pinned targets, the
// others by what the page's figures leave for them.
void assign_roles(Page& p, std::vector<Item>& pins)
{
    const XlGamePage& g = *p.map;
    std::map<unsigned, uint8_t> ops;
    for (const XlGamePin& pin : g.pins)
        if (pin.operand)
            ops[pin.addr] = pin.value;
    int br_out = std::max(0, figure(p, "branch-out")), jmp_out = std::max(0, figure(p, "jmp-out"));
    int jsr_out = std::max(0, figure(p, "jsr-out")), idle = std::max(0, figure(p, "idle"));
    for (Item& it : pins) {
        const unsigned a = it.addr;
        if (xl_game_branch(it.op) && ops.count(a + 1)) {
            const unsigned t = (a + 2 + int8_t(ops[a + 1])) & 0xFFFF;
            it.role = t < g.first || t > g.last ? ROLE_OUT : ROLE_IN;
        } else if ((it.op == XL_JMP || it.op == XL_JSR) && ops.count(a + 1) && ops.count(a + 2)) {
            const unsigned t = ops[a + 1] | ops[a + 2] << 8;
            it.role = t == a ? ROLE_SELF : t < g.first || t > g.last ? ROLE_OUT : ROLE_IN;
        } else {
            continue;
        }
        if (it.role == ROLE_OUT)
            (xl_game_branch(it.op) ? br_out : it.op == XL_JMP ? jmp_out : jsr_out)--;
        if (it.role == ROLE_SELF)
            idle--;
        it.pinned = true;
    }
    auto give = [&](Item& it) {
        if (xl_game_branch(it.op))
            it.role = br_out > 0 ? (br_out--, ROLE_OUT) : ROLE_IN;
        else if (it.op == XL_JMP)
            it.role = idle > 0 ? (idle--, ROLE_SELF) : jmp_out > 0 ? (jmp_out--, ROLE_OUT) : ROLE_IN;
        else if (it.op == XL_JSR)
            it.role = jsr_out > 0 ? (jsr_out--, ROLE_OUT) : ROLE_IN;
    };
    for (Item& it : pins)
        if (it.role == ROLE_NONE)
            give(it);
    for (Item& it : p.pool)
        give(it);
}

// One stretch to fill: `count` instructions covering exactly `bytes` bytes
// from `first` on; the last must not fall through when `terminal`; the last
// must be `last_len` long when it is given.
struct Segment
{
    unsigned first, bytes;
    int count;
    bool terminal;
    unsigned last_len; // 0: any
    bool free_operand_last; // the last instruction's operand bytes are other instructions' opcodes
    bool near_end;     // the page's last stretch, where branches out are laid
    std::vector<Item> items;
    bool prefer_jmp = false; // ends with a jump into the page (it names the start after a gap)
    bool has_last = false;   // the last instruction, chosen before the others
    Item last{};
};

bool take(std::vector<Item>& pool, Item* out, auto pred)
{
    for (size_t i = 0; i < pool.size(); i++)
        if (pred(pool[i])) {
            *out = pool[i];
            pool.erase(pool.begin() + long(i));
            return true;
        }
    return false;
}

// The last instruction of a stretch that must end in a certain way.
bool pick_last(std::vector<Item>& pool, Segment& seg, std::string* err)
{
    if (seg.count <= 0 || !(seg.terminal || seg.last_len || seg.free_operand_last || seg.bytes == 0))
        return true;
    Item last{};
    bool have_last = false;
    auto fits_last = [&](const Item& it) {
        if (it.role == ROLE_OUT && xl_game_branch(it.op) && !seg.near_end)
            return false;
        if (seg.terminal && xl_game_falls_through(it.op))
            return false;
        if (seg.free_operand_last) {
            if (xl_game_branch(it.op) || it.op == XL_JMP || it.op == XL_JSR || it.op == XL_JMI || it.op == XL_BRK)
                return false;
            const int o = it.opcode >= 0 ? it.opcode : -1;
            if (o >= 0 && xl_game_writes(it.op, xl_opcode(uint8_t(o)).mode))
                return false;
            if (o < 0 && (it.op >= XL_STA && it.op <= XL_ISC))
                return false;
        }
        if (seg.last_len) {
            const std::vector<unsigned> ls = lengths_of(it);
            return std::find(ls.begin(), ls.end(), seg.last_len) != ls.end();
        }
        return true;
    };
    // The terminal or fixed-length last instruction first: RTS, then JMP, then anything.
    {
        have_last = (seg.prefer_jmp &&
                     take(pool, &last, [&](const Item& it) { return it.op == XL_JMP && it.role == ROLE_IN && fits_last(it); })) ||
                    take(pool, &last, [&](const Item& it) { return it.op == XL_RTS && fits_last(it); }) ||
                    take(pool, &last, [&](const Item& it) { return it.op == XL_JMP && it.role != ROLE_SELF && fits_last(it); }) ||
                    take(pool, &last, fits_last);
        if (!have_last) {
            *err = fmt("$%04X: no instruction can end this stretch", seg.first);
            return false;
        }
        last.len = seg.last_len ? seg.last_len : lengths_of(last).back();
        last.names_next = seg.prefer_jmp && last.op == XL_JMP;
    }
    seg.has_last = true;
    seg.last = last;
    return true;
}

// Chooses `seg.count` items whose lengths cover `seg.bytes` exactly (the ones
// with a free form take the length that makes it fit) and lays them: the kinds
// mixed, what does not fall through at the end, the chosen last one last.
bool fill(std::vector<Item>& pool, Segment& seg, std::string* err)
{
    if (seg.count <= 0)
        return seg.bytes == 0 ? true : (*err = fmt("$%04X: %u bytes and no instruction", seg.first, seg.bytes), false);
    Item last = seg.last;
    const bool have_last = seg.has_last;
    const unsigned need = unsigned(seg.count) - (have_last ? 1 : 0);
    const unsigned need_bytes = seg.bytes - (have_last && seg.bytes ? last.len : 0);
    // Branches out go to the page's last stretch, and only there.
    std::vector<size_t> order;
    for (size_t i = 0; i < pool.size(); i++)
        if (!(pool[i].role == ROLE_OUT && xl_game_branch(pool[i].op)) || seg.near_end)
            order.push_back(i);
    if (seg.near_end)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return (pool[a].role == ROLE_OUT && xl_game_branch(pool[a].op)) > (pool[b].role == ROLE_OUT && xl_game_branch(pool[b].op));
        });
    if (order.size() < need) {
        *err = fmt("$%04X: %zu instructions left for %u", seg.first, order.size(), need);
        return false;
    }
    // Spread: take every k-th item so that each stretch gets a share of each kind.
    std::vector<size_t> pick;
    std::vector<bool> used(order.size(), false);
    const double step = double(order.size()) / double(std::max(1u, need));
    size_t forced = 0;
    if (seg.near_end)
        while (forced < order.size() && pool[order[forced]].role == ROLE_OUT && xl_game_branch(pool[order[forced]].op) &&
               forced < need)
            forced++;
    for (size_t i = 0; i < forced; i++) {
        pick.push_back(order[i]);
        used[i] = true;
    }
    for (unsigned i = 0; pick.size() < need; i++) {
        size_t j = size_t(double(i) * step) % order.size();
        while (used[j])
            j = (j + 1) % order.size();
        used[j] = true;
        pick.push_back(order[j]);
    }
    // Lengths: the minimum and maximum of each picked item; swap items with
    // the pool until the stretch's bytes lie between, then settle the free ones.
    auto min_len = [&](const Item& it) { return lengths_of(it).front(); };
    auto max_len = [&](const Item& it) { return lengths_of(it).back(); };
    for (int round = 0; round < 4000; round++) {
        unsigned lo = 0, hi = 0;
        for (size_t i : pick) {
            lo += min_len(pool[i]);
            hi += max_len(pool[i]);
        }
        if (need_bytes >= lo && need_bytes <= hi)
            break;
        const bool shorter = need_bytes < lo;
        bool swapped = false;
        for (size_t a = 0; a < pick.size() && !swapped; a++) {
            const Item& pa = pool[pick[a]];
            if (pa.role == ROLE_OUT && xl_game_branch(pa.op) && seg.near_end)
                continue;
            for (size_t b = 0; b < order.size() && !swapped; b++) {
                if (used[b])
                    continue;
                const Item& pb = pool[order[b]];
                if (shorter ? min_len(pb) >= min_len(pa) : max_len(pb) <= max_len(pa))
                    continue;
                const size_t ia = size_t(std::find(order.begin(), order.end(), pick[a]) - order.begin());
                used[ia] = false;
                used[b] = true;
                pick[a] = order[b];
                swapped = true;
            }
        }
        if (!swapped) {
            *err = fmt("$%04X: no %u instructions of the page's kinds cover %u bytes", seg.first, need, need_bytes);
            return false;
        }
    }
    unsigned lo = 0;
    for (size_t i : pick)
        lo += min_len(pool[i]);
    unsigned extra = need_bytes - lo;
    std::vector<Item> items;
    for (size_t i : pick) {
        Item it = pool[i];
        const std::vector<unsigned> ls = lengths_of(it);
        it.len = ls.front();
        for (unsigned l : ls)
            if (l > it.len && l - ls.front() <= extra) {
                extra -= (l - it.len);
                it.len = l;
            }
        items.push_back(it);
    }
    if (extra) {
        *err = fmt("$%04X: the lengths do not add up", seg.first);
        return false;
    }
    std::sort(pick.begin(), pick.end(), std::greater<size_t>());
    for (size_t i : pick)
        pool.erase(pool.begin() + long(i));
    // Mix the kinds through the stretch (a fixed pseudo-random order).
    {
        std::vector<std::pair<uint32_t, Item>> keyed;
        for (size_t i = 0; i < items.size(); i++)
            keyed.push_back({uint32_t((i + 1) * 2654435761u), items[i]});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t i = 0; i < items.size(); i++)
            items[i] = keyed[i].second;
    }
    // Lay: branches out last (nearest the end), the rest in their order, no
    // instruction that does not fall through before the end.
    std::stable_partition(items.begin(), items.end(), [](const Item& it) { return xl_game_falls_through(it.op); });
    std::stable_partition(items.begin(), items.end(),
                          [](const Item& it) { return !(it.role == ROLE_OUT && xl_game_branch(it.op)); });
    if (have_last)
        items.push_back(last);
    seg.items = items;
    return true;
}

// The stretches of a page: its runs split at pinned instructions, or, for a
// page whose runs the map does not give, one run (with the gaps the map
// names after its first returns and jumps, and a run of overlapping starts
// when the map counts some).
struct PageLayout
{
    std::vector<Segment> segments;
    std::vector<Item> pins;
    std::vector<std::pair<unsigned, unsigned>> chain; // (first, starts) of a run of overlapping LDA #
};

bool pin_item(Page& p, const XlGamePin& pin, Item* out, std::string* err)
{
    const XlOp op = xl_opcode(pin.value).op;
    Item it{};
    const bool found =
        take(p.pool, &it, [&](const Item& i) { return i.opcode == pin.value; }) ||
        take(p.pool, &it, [&](const Item& i) {
            return i.op == op && i.opcode < 0 &&
                   std::find(plain_forms(op).begin(), plain_forms(op).end(), int(pin.value)) != plain_forms(op).end();
        }) ||
        take(p.pool, &it, [&](const Item& i) { return i.op == op && (i.opcode < 0 || op == XL_JAM); }) ||
        take(p.pool, &it, [&](const Item& i) {
            return i.opcode < 0 && free_to_add(p, i.op, xl_game_kind(uint8_t(form_for(i, lengths_of(i).back())))) &&
                   !xl_game_branch(i.op) && i.op != XL_JMP && i.op != XL_JSR;
        });
    if (!found) {
        *err = fmt("$%04X: the pinned %s fits none of the page's instructions", pin.addr,
                   xl_op_name(op));
        return false;
    }
    it.opcode = pin.value;
    it.op = op;
    it.len = xl_step_length(pin.value);
    it.addr = pin.addr;
    it.pinned = true;
    *out = it;
    return true;
}

bool layout(Page& p, const std::vector<unsigned>& other_firsts, PageLayout* out, std::string* err)
{
    const XlGamePage& g = *p.map;
    std::vector<XlGameRun> runs = g.runs;
    std::map<unsigned, uint8_t> opcode_pins;
    for (const XlGamePin& pin : g.pins)
        if (!pin.operand)
            opcode_pins[pin.addr] = pin.value;
    unsigned synthetic_gaps = 0;
    if (g.search.on) {
        // One run from the first start to the last instruction's last byte,
        // cut by the gaps the map names.
        const unsigned end = g.last + xl_step_length(opcode_pins.count(g.last) ? opcode_pins[g.last] : 0x60) - 1;
        std::vector<unsigned> gaps = g.search.gaps;
        if (gaps.empty()) {
            // Code too sparse for its bytes: gaps after in-page jumps (the jump
            // names the start after the gap, as the search needs).
            const unsigned span = end - g.first + 1;
            unsigned lo = 0, hi = 0;
            for (const Item& it : p.pool) {
                lo += lengths_of(it).front();
                hi += lengths_of(it).back();
            }
            const unsigned dense = (lo + hi) / 2;
            const int jumps = std::max(0, figure(p, "jmp-in"));
            if (span > dense && jumps > 0) {
                const unsigned k = unsigned(std::min(jumps, 3));
                for (unsigned i = 0; i < k; i++)
                    gaps.push_back((span - dense) / k);
            }
            synthetic_gaps = unsigned(gaps.size());
        }
        unsigned gap_total = 0;
        for (unsigned s : gaps)
            gap_total += s;
        const unsigned code = end - g.first + 1 - gap_total;
        const unsigned run_count = unsigned(gaps.size()) + 1;
        unsigned at = g.first;
        for (unsigned i = 0; i < run_count; i++) {
            const unsigned size = i + 1 < run_count ? code / run_count : end - at + 1;
            runs.push_back(XlGameRun{uint16_t(at), uint16_t(at + size - 1), -1, true, false, false});
            at += size + (i + 1 < run_count ? gaps[i] : 0);
        }
    }
    std::sort(runs.begin(), runs.end(), [](const XlGameRun& a, const XlGameRun& b) { return a.first < b.first; });
    // Pinned instructions.
    for (const auto& [addr, value] : opcode_pins) {
        Item it{};
        if (!pin_item(p, XlGamePin{uint16_t(addr), value, false}, &it, err))
            return false;
        out->pins.push_back(it);
    }
    assign_roles(p, out->pins);
    std::vector<unsigned> required;
    {
        std::map<unsigned, uint8_t> ops;
        for (const XlGamePin& pin : g.pins)
            if (pin.operand)
                ops[pin.addr] = pin.value;
        for (const Item& it : out->pins)
            if ((it.op == XL_JMP || it.op == XL_JSR) && ops.count(it.addr + 1) && ops.count(it.addr + 2)) {
                const unsigned t = ops[it.addr + 1] | ops[it.addr + 2] << 8;
                if (t >= g.first && t <= g.last && t != it.addr)
                    required.push_back(t);
            }
    }
    // Counts of runs the map leaves open: shares of what is left, by bytes.
    int known = 0;
    unsigned open_bytes = 0;
    for (const XlGameRun& r : runs) {
        if (r.starts >= 0)
            known += r.starts;
        else
            open_bytes += r.to_byte ? r.last - r.first + 1 : r.last - r.first + 3;
    }
    int open_starts = int(g.starts) - known;
    const int overlap = std::max(0, figure(p, "overlap"));
    std::vector<int> counts;
    for (const XlGameRun& r : runs) {
        if (r.starts >= 0) {
            counts.push_back(r.starts);
            continue;
        }
        const unsigned b = r.to_byte ? r.last - r.first + 1 : r.last - r.first + 3;
        const int n = open_bytes ? int((long(b) * open_starts + open_bytes / 2) / open_bytes) : 0;
        counts.push_back(n);
        open_starts -= n;
        open_bytes -= b;
    }
    for (size_t ri = 0; ri < runs.size(); ri++) {
        const XlGameRun& r = runs[ri];
        const XlGameRun* next = ri + 1 < runs.size() ? &runs[ri + 1] : nullptr;
        int n = counts[ri];
        // The last instruction's length, where the run gives its last start.
        unsigned last_len = 0;
        bool free_last = false;
        if (!r.to_byte) {
            if (opcode_pins.count(r.last))
                last_len = xl_step_length(opcode_pins[r.last]);
            else if (next && next->overlaps && next->first > r.last && next->first - r.last < 3) {
                last_len = next->first - r.last + 1;
                free_last = true;
            }
        }
        const unsigned end = r.to_byte ? r.last : 0;
        // Whether code after the run follows at once.
        const unsigned qend = 0x8000 + xl_game_window(g) * 0x1000 + g.quarter * 0x400 + 0x3FF;
        auto terminal_after = [&](unsigned end_byte) {
            if (next && next->first == end_byte + 1)
                return false;
            if (next && next->overlaps && next->first <= end_byte)
                return false;
            if (end_byte >= qend)
                return std::find(other_firsts.begin(), other_firsts.end(), end_byte + 1) == other_firsts.end();
            return true;
        };
        // Cut at pinned instructions inside the run.
        std::vector<unsigned> cuts;
        for (const Item& pin : out->pins)
            if (pin.addr >= r.first && (r.to_byte ? pin.addr <= r.last : pin.addr <= r.last))
                cuts.push_back(pin.addr);
        // Starts that pinned transfers name: a stretch ends there.
        for (unsigned t : required)
            if (t > r.first && (r.to_byte ? t <= r.last : t < r.last) &&
                std::find(cuts.begin(), cuts.end(), t) == cuts.end())
                cuts.push_back(t);
        std::sort(cuts.begin(), cuts.end());
        unsigned at = r.first;
        // Overlap chain: laid at the start of the page's first run.
        if (overlap > 0 && ri == 0 && !g.runs.size()) {
            out->chain.push_back({at, unsigned(overlap + 1)});
            at += overlap + 2;
            n -= overlap + 1;
        }
        // The stretches between the pins: (first, bytes); the run's own last
        // start, when the run gives it, comes on its own after them.
        struct Stretch
        {
            unsigned first, bytes;
            int count;
        };
        std::vector<Stretch> stretches;
        for (unsigned c : cuts) {
            stretches.push_back({at, c - at, 0});
            at = c;
            for (const Item& pin : out->pins)
                if (pin.addr == c)
                    at = c + pin.len;
        }
        bool tail_start = false; // the run's last start is laid apart
        if (r.to_byte) {
            if (at <= end)
                stretches.push_back({at, end - at + 1, 0});
        } else if (at <= r.last) {
            stretches.push_back({at, r.last - at, 0});
            tail_start = true;
        }
        int pinned_here = 0;
        for (unsigned c : cuts)
            for (const Item& pin : out->pins)
                if (pin.addr == c)
                    pinned_here++;
        int left = n - pinned_here - (tail_start ? 1 : 0);
        unsigned total = 0;
        for (const Stretch& pc : stretches)
            total += pc.bytes;
        int given = 0;
        for (Stretch& pc : stretches) {
            pc.count = total ? int((long(pc.bytes) * left) / total) : 0;
            pc.count = std::clamp(pc.count, int((pc.bytes + 2) / 3), int(pc.bytes));
            given += pc.count;
        }
        // The rest to the stretches that can take it, the largest first.
        std::vector<size_t> big(stretches.size());
        for (size_t i = 0; i < big.size(); i++)
            big[i] = i;
        std::sort(big.begin(), big.end(), [&](size_t x, size_t y) { return stretches[x].bytes > stretches[y].bytes; });
        for (int guard = 0; given != left && guard < 100000; guard++) {
            bool moved = false;
            for (size_t i : big) {
                Stretch& pc = stretches[i];
                if (given < left && pc.count < int(pc.bytes)) {
                    pc.count++;
                    given++;
                    moved = true;
                } else if (given > left && pc.count > int((pc.bytes + 2) / 3)) {
                    pc.count--;
                    given--;
                    moved = true;
                }
                if (given == left)
                    break;
            }
            if (!moved)
                break;
        }
        if (given != left) {
            *err = fmt("$%04X: the run cannot hold its %d instructions", r.first, n);
            return false;
        }
        for (size_t i = 0; i < stretches.size(); i++) {
            const Stretch& pc = stretches[i];
            const bool last = i + 1 == stretches.size();
            Segment sg{pc.first, pc.bytes, pc.count, false, 0, false, false, {}};
            if (last && r.to_byte && pc.first + pc.bytes - 1 == end) {
                sg.terminal = terminal_after(end);
                sg.prefer_jmp = synthetic_gaps > 0 && sg.terminal;
            }
            out->segments.push_back(sg);
        }
        if (tail_start) {
            const unsigned l = last_len ? last_len : 0;
            Segment t{r.last, 0, 1, true, l, free_last, false, {}};
            if (next && next->first <= r.last + 3 && !(next->overlaps))
                t.last_len = l ? l : next->first - r.last;
            t.terminal = terminal_after(r.last + (t.last_len ? t.last_len : 1) - 1) && !free_last;
            out->segments.push_back(t);
        }
    }
    // The page's last stretch takes the branches that leave it.
    for (auto it = out->segments.rbegin(); it != out->segments.rend(); ++it)
        if (it->count > 1) {
            it->near_end = true;
            break;
        }
    return true;
}

} // namespace

namespace {

// Aims the transfers of a laid-out page and writes its bytes.
bool write_page(Page& p, const PageLayout& lay, const std::vector<unsigned>& elsewhere, std::vector<uint8_t>& prg,
                std::string* err)
{
    const XlGamePage& g = *p.map;
    const unsigned bank = g.bank, window = xl_game_window(g);
    auto offset = [&](unsigned addr) -> long {
        const unsigned w = (addr >> 12) & 7;
        if (w == window)
            return long(bank) * 4096 + (addr & 0xFFF);
        if (w >= 4)
            return long(28 + w - 4) * 4096 + (addr & 0xFFF);
        return -1;
    };
    std::map<unsigned, uint8_t> operand_pins;
    for (const XlGamePin& pin : g.pins)
        if (pin.operand)
            operand_pins[pin.addr] = pin.value;
    // Positions.
    std::vector<Item> all;
    for (const Segment& s : lay.segments) {
        unsigned at = s.first;
        for (Item it : s.items) {
            it.addr = at;
            if (it.opcode < 0)
                it.opcode = form_for(it, it.len);
            at += it.len;
            all.push_back(it);
        }
        if (s.bytes && at != s.first + s.bytes) {
            *err = fmt("$%04X: the stretch was laid to $%04X, not $%04X", s.first, at, s.first + s.bytes);
            return false;
        }
    }
    for (const auto& [first, n] : lay.chain)
        for (unsigned i = 0; i < n; i++) {
            // LDA abs, then LDA # that start in its operand and in each
            // other's: AD A9 A9 A9 A9 02. Read without the overlaps, the
            // bytes run into the JAM after the chain.
            Item it{XL_LDA, i == 0 ? 0xAD : 0xA9, ROLE_NONE};
            it.addr = first + i;
            it.len = i == 0 ? 3 : 2;
            it.pinned = true; // its operand bytes are the chain's own
            all.push_back(it);
        }
    for (Item it : lay.pins)
        all.push_back(it);
    std::sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return a.addr < b.addr; });
    std::set<unsigned> starts;
    for (const Item& it : all)
        starts.insert(it.addr);
    // Bases of writes at $8000 or above for the bank-switch exits the map counts.
    int exits = figure(p, "bank-exit");
    for (const Item& it : all) {
        const XlMode m = xl_opcode(uint8_t(it.opcode)).mode;
        if (xl_game_writes(it.op, m) && (m == XL_IZX || m == XL_IZY))
            exits--;
    }
    // Writes: first the operand bytes, then the opcodes (an opcode inside
    // another instruction wins: that instruction was chosen to take it).
    std::vector<std::pair<long, uint8_t>> bytes;
    int cross = figure(p, "cross");
    int status_reads = figure(p, "read-2002");
    int back_branch = figure(p, "back-branch"), back_jmp = figure(p, "back-jmp"), back_jsr = figure(p, "back-jsr");
    // Jumps into the page with no start after them go back, whatever is left.
    std::set<unsigned> forced_back;
    for (const Item& it : all)
        if ((it.op == XL_JMP || it.op == XL_JSR) && it.role == ROLE_IN && !operand_pins.count(it.addr + 1) &&
            starts.upper_bound(it.addr + 2) == starts.end()) {
            forced_back.insert(it.addr);
            (it.op == XL_JMP ? back_jmp : back_jsr)--;
        }
    // Branches out first: they are where they are.
    std::vector<Item*> order;
    for (Item& it : all)
        order.push_back(&it);
    // Branches out first (they are where they are), then the branches
    // nearest a 256-byte boundary: they are the ones that can cross it.
    // (just before a boundary when few branches may go backward: they cross forward)
    const bool forward_crossings = figure(p, "back-branch") >= 0 && figure(p, "back-branch") < figure(p, "cross");
    auto boundary_distance = [&](const Item* it) {
        if (!xl_game_branch(it->op))
            return 1000u;
        const unsigned from = it->addr + 2, low = from & 0xFF;
        return forward_crossings ? 256 - low : std::min(low, 256 - low);
    };
    std::stable_sort(order.begin(), order.end(), [&](const Item* a, const Item* b) {
        const bool oa = xl_game_branch(a->op) && a->role == ROLE_OUT, ob = xl_game_branch(b->op) && b->role == ROLE_OUT;
        if (oa != ob)
            return oa;
        return boundary_distance(a) < boundary_distance(b);
    });
    size_t next_else = 0;
    for (Item* ip : order) {
        Item& it = *ip;
        const uint8_t o = uint8_t(it.opcode);
        const XlMode mode = xl_opcode(o).mode;
        uint8_t b1 = FILL, b2 = FILL;
        const unsigned a = it.addr;
        if (xl_game_branch(it.op)) {
            const unsigned from = a + 2;
            int target = -1;
            auto crosses = [&](unsigned t) { return (t & 0xFF00) != (from & 0xFF00); };
            if (operand_pins.count(a + 1)) {
                target = int((from + int8_t(operand_pins[a + 1])) & 0xFFFF);
            } else if (it.role == ROLE_OUT) {
                // Past the page's last start, into the next quarter.
                for (int t = int(from) + 127; t > int(g.last) && target < 0; t--)
                    if (t >= int(from) - 128 && (cross <= 0 || crosses(unsigned(t))))
                        target = t;
                for (int t = int(from) + 127; t > int(g.last) && target < 0; t--)
                    target = t;
                if (target < 0)
                    for (int t = int(from) - 128; t < int(g.first) && target < 0; t++)
                        target = t;
                if (target < 0) {
                    *err = fmt("$%04X: a branch out of the page cannot reach past it", a);
                    return false;
                }
            } else {
                const bool want_cross = cross > 0, want_back = back_branch > 0;
                // First both wishes, then the crossing alone, then any target that
                // does not cross beyond what the page counts.
                for (int pass = 0; pass < 3 && target < 0; pass++)
                    for (int k = 0; k < 2 && target < 0; k++)
                        for (int d = 2; d <= 130 && target < 0; d++) {
                            const int sign = (k == 0) == want_back ? -1 : 1;
                            const int t = int(from) + sign * d;
                            if (t < int(g.first) || t > int(g.last) || !starts.count(unsigned(t)) ||
                                unsigned(t) == a || t - int(from) < -128 || t - int(from) > 127)
                                continue;
                            const bool back = unsigned(t) < a;
                            if (pass == 0 && (crosses(unsigned(t)) != want_cross || (back_branch >= 0 && back != want_back)))
                                continue;
                            if (pass == 1 && crosses(unsigned(t)) != want_cross)
                                continue;
                            if (pass == 2 && crosses(unsigned(t)) && cross <= 0)
                                continue;
                            target = t;
                        }
                if (target >= 0 && unsigned(target) < a)
                    back_branch--;
                if (target < 0) {
                    *err = fmt("$%04X: no start of the page within a branch's reach", a);
                    return false;
                }
            }
            if (crosses(unsigned(target)))
                cross--;
            b1 = uint8_t(target - int(from));
        } else if (it.op == XL_JMP || it.op == XL_JSR) {
            unsigned target = a;
            if (it.role == ROLE_SELF) {
                target = a;
            } else if (it.role == ROLE_OUT) {
                target = elsewhere.empty() ? 0xFC00 : elsewhere[next_else++ % elsewhere.size()];
            } else {
                int& back = it.op == XL_JMP ? back_jmp : back_jsr;
                auto before = starts.lower_bound(a);
                if (forced_back.count(a)) {
                    target = *starts.begin();
                } else if (back > 0 && before != starts.begin() && !it.names_next) {
                    // A start before it.
                    target = *std::prev(before);
                    back--;
                } else {
                    // The next start after it in the page, else the first.
                    auto nx = starts.upper_bound(a + 2);
                    target = nx != starts.end() ? *nx : *starts.begin();
                    if (target == a)
                        target = *starts.begin();
                    if (target < a)
                        back--;
                }
            }
            b1 = uint8_t(target);
            b2 = uint8_t(target >> 8);
        } else if (it.op == XL_JMI) {
            b1 = 0x02;
            b2 = 0x02;
        } else if (mode == XL_ABS || mode == XL_ABX || mode == XL_ABY) {
            if (xl_game_writes(it.op, mode) && exits > 0) {
                b2 = 0x80;
                exits--;
            } else if (mode == XL_ABS && it.op <= XL_SBX && status_reads > 0 && !it.pinned) {
                b1 = 0x02;
                b2 = 0x20;
                status_reads--;
            }
        }
        const unsigned len = xl_step_length(o);
        if (len >= 2 && !operand_pins.count(a + 1))
            bytes.push_back({offset(a + 1), b1});
        if (len >= 3 && !operand_pins.count(a + 2))
            bytes.push_back({offset(a + 2), b2});
    }
    for (const auto& [o, b] : bytes)
        if (o >= 0)
            prg[size_t(o)] = b;
    for (const auto& [addr, value] : operand_pins)
        if (offset(addr) >= 0)
            prg[size_t(offset(addr))] = value;
    for (const Item& it : all)
        prg[size_t(offset(it.addr))] = uint8_t(it.opcode);
    for (const auto& [first, n] : lay.chain)
        prg[size_t(offset(first + n))] = FILL; // the chain's last operand
    return true;
}

} // namespace

namespace {

int figure_of(const XlGamePage& g, const char* key)
{
    for (const XlGameFigure& f : g.figures)
        if (std::string(f.key) == key)
            return f.value;
    return -1;
}

} // namespace

bool xl_game_fixture(std::vector<uint8_t>* prg, std::string* err)
{
    const XlGameMap& map = xl_game_map();
    // Outside the pages NOPs, so that a run that lands there slides on into
    // code; inside a page whose starts are searched for, JAM bytes, which the
    // search cannot take for code.
    prg->assign(128 * 1024, 0xEA);
    for (const XlGamePage& g : map.pages)
        if (g.search.on)
            for (unsigned a = g.first; a <= g.last; a++)
                (*prg)[size_t(g.bank) * 4096 + (a & 0xFFF)] = FILL;
    // The first starts of the pages in the fixed bank: where jumps and calls out go.
    std::vector<unsigned> fixed_firsts, all_firsts;
    for (const XlGamePage& g : map.pages) {
        all_firsts.push_back(g.first);
        // (not the page whose first start is the run of overlapping starts,
        // which read without its overlaps ends in a JAM)
        if (g.bank >= 28 && !(g.search.on && figure_of(g, "overlap") > 0))
            fixed_firsts.push_back(g.first);
    }
    std::vector<Page> pages;
    for (const XlGamePage& g : map.pages) {
        Page p{};
        p.map = &g;
        if (!build_pool(p, err)) {
            *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
            return false;
        }
        pages.push_back(p);
    }
    for (Page& p : pages) {
        const XlGamePage& g = *p.map;
        std::vector<unsigned> other_firsts;
        for (const XlGamePage& o : map.pages)
            if (o.bank == g.bank && &o != &g)
                other_firsts.push_back(o.first);
        PageLayout lay;
        if (!layout(p, other_firsts, &lay, err)) {
            *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
            return false;
        }
        // The chain of overlapping starts takes LDA # out of the reads.
        for (const auto& [first, n] : lay.chain)
            for (unsigned i = 0; i < n; i++) {
                Item it{};
                if (!take(p.pool, &it, [](const Item& x) { return x.op == XL_LDA && x.opcode < 0; }) &&
                    !take(p.pool, &it, [](const Item& x) { return x.opcode < 0 && xl_game_kind(uint8_t(form_for(x, 2) >= 0 ? form_for(x, 2) : 0xEA)) == "read"; })) {
                    *err = fmt("bank %u page at $%04X: no read left for the overlapping starts", g.bank, g.first);
                    return false;
                }
            }
        unsigned rest_count = 0, rest_bytes = 0;
        for (const Segment& s : lay.segments) {
            rest_count += unsigned(std::max(0, s.count));
            rest_bytes += s.bytes;
        }
        // The stretches whose bytes per instruction lie farthest from the
        // page's mean first, while the page's instructions of every length are left.
        std::vector<Segment*> by_need;
        for (Segment& s : lay.segments)
            by_need.push_back(&s);
        const double mean = rest_count ? double(rest_bytes) / rest_count : 2.0;
        std::stable_sort(by_need.begin(), by_need.end(), [&](const Segment* a, const Segment* b) {
            auto dev = [&](const Segment* s) {
                return s->count > 1 && s->bytes ? std::abs(double(s->bytes) / s->count - mean) : 1e9;
            };
            return dev(a) > dev(b);
        });
        for (Segment& s : lay.segments)
            if (!pick_last(p.pool, s, err)) {
                *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
                return false;
            }
        for (Segment* sp : by_need) {
            Segment& s = *sp;
            if (!fill(p.pool, s, err)) {
                *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
                return false;
            }
        }
        if (!p.pool.empty()) {
            *err = fmt("bank %u page at $%04X: %zu instructions left over", g.bank, g.first, p.pool.size());
            return false;
        }
        std::vector<unsigned> elsewhere;
        for (unsigned f : fixed_firsts)
            if (f < g.first || f > g.last)
                elsewhere.push_back(f);
        if (!write_page(p, lay, elsewhere, *prg, err)) {
            *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
            return false;
        }
    }
    // Start-up in the untranslated last quarter: map 16 KB bank 4 at $8000
    // (the written value meets $FF on the bus), turn the frame interrupt on
    // and enter bank 16's code. Each frame interrupt enters the next page of
    // the fixed bank in turn, so that a run goes through all of them; other
    // interrupts return at once.
    const size_t top = 31 * 4096;
    const uint8_t init[] = {0xA9, 0x04, 0x8D, 0x10, 0xFC, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0x4C, 0x0A, 0x80};
    for (size_t i = 0; i < sizeof init; i++)
        (*prg)[top + 0xC00 + i] = init[i];
    (*prg)[top + 0xC10] = 0xFF;
    // INC $07F0; LDA $07F0; AND #7; ASL A; TAX; LDA $FC41,X; PHA; LDA $FC40,X; PHA; RTS
    const uint8_t nmi[] = {0xEE, 0xF0, 0x07, 0xAD, 0xF0, 0x07, 0x29, 0x07, 0x0A, 0xAA, 0xBD,
                           0x41, 0xFC, 0x48, 0xBD, 0x40, 0xFC, 0x48, 0x60};
    for (size_t i = 0; i < sizeof nmi; i++)
        (*prg)[top + 0xC20 + i] = nmi[i];
    (*prg)[top + 0xC38] = 0x40; // RTI
    std::vector<unsigned> turns = fixed_firsts;
    turns.resize(8, fixed_firsts.empty() ? 0xFC00 : fixed_firsts.front());
    for (size_t i = 0; i < 8; i++) {
        (*prg)[top + 0xC40 + 2 * i] = uint8_t((turns[i] - 1) & 0xFF);
        (*prg)[top + 0xC41 + 2 * i] = uint8_t((turns[i] - 1) >> 8);
    }
    const uint8_t vectors[] = {0x20, 0xFC, 0x00, 0xFC, 0x38, 0xFC};
    for (size_t i = 0; i < 6; i++)
        (*prg)[top + 0xFFA + i] = vectors[i];
    return true;
}

bool xl_game_fixture_file(const std::string& path, std::string* err)
{
    std::vector<uint8_t> prg;
    if (!xl_game_fixture(&prg, err))
        return false;
    // NES 2.0: mapper 2, submapper 2, 8 x 16 KB PRG, no CHR ROM, 8 KB CHR-RAM, vertical.
    uint8_t header[16] = {'N', 'E', 'S', 0x1A, 8, 0, 0x21, 0x08, 0x20, 0, 0, 0x07, 0, 0, 0, 0};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *err = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(header, 1, 16, f) == 16 && std::fwrite(prg.data(), 1, prg.size(), f) == prg.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        *err = "cannot write " + path;
    return ok;
}
