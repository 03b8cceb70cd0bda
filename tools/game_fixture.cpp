// A program image made from the game's code map alone, for the proofs of the
// translator's game mode: every page gets instructions of the kinds, forms
// and templates its figures ask for, laid into its runs at their lengths,
// with the pinned bytes in place. Every page is laid out before any is
// written, so that transfers can be aimed at the starts of other pages: the
// page's exits, crossings, targets and folded bytes come out as the map says,
// the stores and reads the map counts by address get such addresses, and
// every other free operand byte is $02 (a JAM opcode, so that a decode that
// starts inside an instruction stops at once).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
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
    std::vector<Item> placed; // at their addresses, once laid out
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

// The largest flow from the sources to the sinks of a small graph (supplies,
// demands and which source may feed which sink); flow[i][j] on success.
bool max_flow(const std::vector<int>& supply, const std::vector<int>& demand,
              const std::vector<std::vector<bool>>& edge, std::vector<std::vector<int>>* flow)
{
    const size_t ns = supply.size(), nd = demand.size();
    flow->assign(ns, std::vector<int>(nd, 0));
    std::vector<int> out(ns, 0), in(nd, 0);
    int want = 0;
    for (int d : demand)
        want += d;
    for (int got = 0; got < want; got++) {
        // A shortest augmenting path: source with supply left, alternating
        // forward edges and flow that can be moved back, to a sink with demand left.
        std::vector<long> from_sink(nd, -1), from_src(ns, -1); // predecessor
        std::vector<bool> seen_src(ns, false), seen_sink(nd, false);
        std::vector<size_t> queue; // sources to visit
        for (size_t i = 0; i < ns; i++)
            if (out[i] < supply[i]) {
                seen_src[i] = true;
                queue.push_back(i);
            }
        long end = -1;
        for (size_t q = 0; q < queue.size() && end < 0; q++) {
            const size_t i = queue[q];
            for (size_t j = 0; j < nd && end < 0; j++) {
                if (!edge[i][j] || seen_sink[j])
                    continue;
                seen_sink[j] = true;
                from_sink[j] = long(i);
                if (in[j] < demand[j]) {
                    end = long(j);
                    break;
                }
                for (size_t k = 0; k < ns; k++)
                    if (!seen_src[k] && (*flow)[k][j] > 0) {
                        seen_src[k] = true;
                        from_src[k] = long(j);
                        queue.push_back(k);
                    }
            }
        }
        if (end < 0)
            return false;
        size_t j = size_t(end);
        in[j]++;
        for (;;) {
            const size_t i = size_t(from_sink[j]);
            (*flow)[i][j]++;
            if (from_src[i] < 0) {
                out[i]++;
                break;
            }
            j = size_t(from_src[i]);
            (*flow)[i][j]--;
        }
    }
    return true;
}

// For a page whose figures give its bus-cycle templates: every instruction
// but the transfers gets an opcode of a given template, the operations the
// figures name spread over the templates they can take, the rest filled with
// operations that no figure names (official ones, and NOPs or LAX where the
// page counts unofficial opcodes).
bool template_pool(Page& p, std::string* err)
{
    const XlGamePage& g = *p.map;
    std::vector<Item>& pool = p.pool;
    std::vector<std::string> keys;
    std::vector<int> open;
    for (const XlGameFigure& f : g.figures)
        if (std::string(f.key).rfind("tpl:", 0) == 0) {
            keys.push_back(f.key);
            open.push_back(f.value);
        }
    auto has_template = [](XlOp op) {
        for (int o = 0; o < 256; o++)
            if (xl_opcode(uint8_t(o)).op == op && !xl_game_template_key(uint8_t(o)).empty())
                return true;
        return false;
    };
    // The pinned opcodes that have a template: each one an item of its own.
    std::map<int, int> pinned;
    for (const XlGamePin& pin : g.pins)
        if (!pin.operand && !xl_game_template_key(pin.value).empty())
            pinned[pin.value]++;
    for (const auto& [o, n] : pinned) {
        int have = 0;
        for (const Item& it : pool)
            if (it.opcode == o)
                have++;
        const XlOp op = xl_opcode(uint8_t(o)).op;
        for (; have < n; have++) {
            // An item of the pinned form under another of its opcodes ($1C for
            // a pinned $5C) becomes the pinned one; else one of the
            // operation's count of a free form makes room for it.
            bool same_form = false;
            for (Item& it : pool)
                if (it.opcode >= 0 && it.opcode != o && xl_game_form_key(uint8_t(it.opcode)) == xl_game_form_key(uint8_t(o))) {
                    it.opcode = o;
                    same_form = true;
                    break;
                }
            if (same_form)
                continue;
            for (size_t i = 0; i < pool.size(); i++)
                if (pool[i].op == op && pool[i].opcode < 0) {
                    pool.erase(pool.begin() + long(i)); // one of the operation's count
                    break;
                }
            pool.push_back(Item{op, o, ROLE_NONE});
        }
    }
    // What the fixed opcodes take; the operations of a free form by their counts.
    std::map<XlOp, int> named;
    int unofficial = figure(p, "unofficial");
    std::vector<Item> kept;
    for (const Item& it : pool) {
        if (it.opcode >= 0) {
            if (xl_game_unofficial(uint8_t(it.opcode)))
                unofficial--;
            const std::string k = xl_game_template_key(uint8_t(it.opcode));
            const auto at = std::find(keys.begin(), keys.end(), k);
            if (!k.empty()) {
                if (at == keys.end() || --open[size_t(at - keys.begin())] < 0) {
                    *err = fmt("the form of $%02X is beyond the page's \"%s\"", unsigned(it.opcode), k.c_str());
                    return false;
                }
            }
            kept.push_back(it);
        } else if (has_template(it.op)) {
            named[it.op]++;
        } else {
            kept.push_back(it);
        }
    }
    pool = kept;
    auto form_named = [&](int o) { return p.want.count(xl_game_form_key(uint8_t(o))) > 0; };
    auto op_named = [&](XlOp op) { return p.want.count("m:" + std::string(xl_op_name(op))) > 0; };
    // The sources: the named operations, then the free unofficial and the free official ones.
    struct Source
    {
        XlOp op; // XL_JAM for a free source
        bool official;
        int supply;
    };
    std::vector<Source> sources;
    int total = 0, named_total = 0;
    for (int n : open)
        total += n;
    for (const auto& [op, n] : named) {
        sources.push_back({op, true, n});
        named_total += n;
    }
    for (const auto& [op, n] : named)
        if (xl_game_unofficial(uint8_t(plain_forms(op).empty() ? 0x02 : plain_forms(op).front())))
            unofficial -= n;
    const int free_unofficial = std::max(0, unofficial);
    sources.push_back({XL_JAM, false, free_unofficial});
    sources.push_back({XL_JAM, true, total - named_total - free_unofficial});
    if (sources.back().supply < 0) {
        *err = fmt("the page's templates hold %d instructions, its operations %d", total, named_total);
        return false;
    }
    static const XlOp free_official[] = {
        XL_LDA, XL_LDX, XL_LDY, XL_CMP, XL_AND, XL_ORA, XL_EOR, XL_CPX, XL_CPY, XL_ADC, XL_SBC, XL_BIT,
        XL_STA, XL_STX, XL_STY, XL_INC, XL_DEC, XL_ASL, XL_LSR, XL_ROL, XL_ROR, XL_CLC, XL_SEC, XL_INX,
        XL_INY, XL_DEX, XL_DEY, XL_TAX, XL_TAY, XL_TXA, XL_TYA, XL_CLV, XL_PHA, XL_PLA, XL_PHP, XL_PLP,
    };
    static const XlOp free_unofficial_ops[] = {XL_NOP, XL_LAX};
    // The opcodes a source may give a template, in the order they are used.
    auto opcodes_for = [&](const Source& s, const std::string& key) {
        std::vector<int> out;
        auto consider = [&](XlOp op, bool official) {
            for (int o = 0; o < 256; o++)
                if (xl_opcode(uint8_t(o)).op == op && xl_game_unofficial(uint8_t(o)) != official &&
                    xl_game_template_key(uint8_t(o)) == key && !form_named(o) && xl_opcode(uint8_t(o)).op != XL_JAM)
                    out.push_back(o);
        };
        if (s.op != XL_JAM) {
            consider(s.op, true);
            if (out.empty())
                consider(s.op, false);
        } else if (s.official) {
            for (XlOp op : free_official)
                if (!op_named(op))
                    consider(op, true);
        } else {
            for (XlOp op : free_unofficial_ops)
                if (!op_named(op))
                    consider(op, false);
        }
        return out;
    };
    std::vector<int> supply;
    std::vector<std::vector<bool>> edge;
    for (const Source& s : sources) {
        supply.push_back(s.supply);
        edge.emplace_back();
        for (const std::string& k : keys)
            edge.back().push_back(!opcodes_for(s, k).empty());
    }
    std::vector<std::vector<int>> flow;
    if (!max_flow(supply, open, edge, &flow)) {
        *err = "the page's operations do not fit its templates";
        return false;
    }
    for (size_t i = 0; i < sources.size(); i++)
        for (size_t j = 0; j < keys.size(); j++) {
            const std::vector<int> os = opcodes_for(sources[i], keys[j]);
            for (int n = 0; n < flow[i][j]; n++) {
                const int o = os[size_t(n) % os.size()];
                pool.push_back(Item{xl_opcode(uint8_t(o)).op, o, ROLE_NONE});
            }
        }
    if (pool.size() != g.starts) {
        *err = fmt("the figures give %zu instructions, the page has %u", pool.size(), g.starts);
        return false;
    }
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
    for (const XlGameFigure& f : g.figures)
        if (std::string(f.key).rfind("tpl:", 0) == 0)
            return template_pool(p, err);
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
        // A byte the page folds below or between its instructions, which no
        // pinned one-byte instruction or branch reads next: a branch crossing
        // from that byte's 256-byte page reads it on its way to a start with
        // the byte's low byte (the next page's if it lies in the range).
        for (const XlGameFigure& f : g.figures) {
            unsigned x = 0;
            int n = 0;
            if (std::sscanf(f.key, "fold $%4x%n", &x, &n) != 1 || size_t(n) != std::strlen(f.key) || f.value != 1)
                continue;
            const bool next_read = (opcode_pins.count(x - 1) && xl_step_length(opcode_pins[x - 1]) == 1 &&
                                    xl_opcode(opcode_pins[x - 1]).op != XL_JAM) ||
                                   (opcode_pins.count(x - 2) && xl_game_branch(xl_opcode(opcode_pins[x - 2]).op));
            if (next_read)
                continue;
            if (x + 0x100 >= g.first && x + 0x100 <= g.last)
                required.push_back(x + 0x100);
            else if (x >= unsigned(g.first) + 0x100 && x - 0x100 <= g.last)
                required.push_back(x - 0x100);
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

// The 4 KB bank at a CPU address while the page's bank is mapped (UxROM: the
// page's 16 KB bank at $8000-$BFFF, banks 28-31 at $C000-$FFFF); -1 where
// that is not known.
int bank_at(const XlGamePage& g, unsigned addr)
{
    addr &= 0xFFFF;
    if (addr < 0x8000)
        return -1;
    const unsigned w = (addr >> 12) & 7, own = xl_game_window(g);
    if (w >= 4)
        return int(24 + w);
    if (own >= 4)
        return -1;
    return int(g.bank - own + w);
}

// The page's instructions at their addresses, in address order.
bool place(const PageLayout& lay, std::vector<Item>* out, std::string* err)
{
    std::vector<Item>& all = *out;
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
    return true;
}

// Every page laid out before any is written: what transfers out may aim at.
struct Laid
{
    std::vector<const XlGamePage*> pages;
    std::vector<std::set<unsigned>> starts;
    std::vector<bool> chain; // the first start is a chain of overlapping starts (it ends in a JAM)
};

// The starts of the map's pages in lo..hi, in the banks the page sees there
// and outside its own range: the pages' first starts first (their number in
// `firsts`).
std::vector<unsigned> entry_targets(const Laid& laid, const XlGamePage& g, unsigned lo, unsigned hi, size_t* nfirst)
{
    std::vector<unsigned> firsts, rest;
    for (size_t i = 0; i < laid.pages.size(); i++) {
        const XlGamePage& o = *laid.pages[i];
        for (unsigned a : laid.starts[i]) {
            if (a < lo || a > hi || (a >= g.first && a <= g.last) || bank_at(g, a) != int(o.bank))
                continue;
            (a == o.first && !laid.chain[i] ? firsts : rest).push_back(a);
        }
    }
    *nfirst = firsts.size();
    firsts.insert(firsts.end(), rest.begin(), rest.end());
    return firsts;
}

// "jsr-out $8400-$87FF": the kind of transfer out and its range.
bool out_range(const std::string& key, std::string* kind, unsigned* lo, unsigned* hi)
{
    char k[16];
    int n = 0;
    if (std::sscanf(key.c_str(), "%15[a-z]-out $%4x-$%4x%n", k, lo, hi, &n) != 3 || size_t(n) != key.size())
        return false;
    *kind = k;
    return true;
}

const char* kind_of(XlOp op)
{
    return xl_game_branch(op) ? "branch" : op == XL_JMP ? "jmp" : "jsr";
}

// The transfers out of a page whose figures count their targets (by range,
// by distinct targets, as entries of the map's pages): aimed at the starts of
// the pages the ranges hold, spread over as many targets as the page counts.
bool aim_out(const Page& p, const std::vector<Item*>& outs, const Laid& laid, const std::map<unsigned, unsigned>& fixed,
             const std::function<bool(const Item&, unsigned)>& branch_ok, std::map<unsigned, unsigned>* chosen,
             std::string* err)
{
    const XlGamePage& g = *p.map;
    for (const char* kind : {"jmp", "jsr", "branch"}) {
        std::vector<Item*> items;
        std::set<unsigned> fixed_targets;
        std::vector<std::pair<unsigned, unsigned>> fixed_here; // (addr, target)
        for (Item* it : outs)
            if (std::string(kind_of(it->op)) == kind) {
                auto f = fixed.find(it->addr);
                if (f != fixed.end()) {
                    fixed_targets.insert(f->second);
                    fixed_here.push_back({it->addr, f->second});
                } else {
                    items.push_back(it);
                }
            }
        if (items.empty())
            continue;
        // The ranges with what each still needs, and the rest anywhere.
        struct Group
        {
            unsigned lo, hi;
            std::vector<Item*> items;
            bool anywhere; // but in the ranges
        };
        std::vector<Group> groups;
        for (const XlGameFigure& f : g.figures) {
            std::string k;
            unsigned lo = 0, hi = 0;
            if (!out_range(f.key, &k, &lo, &hi) || k != kind)
                continue;
            int need = f.value;
            for (const auto& [a, t] : fixed_here)
                if (t >= lo && t <= hi)
                    need--;
            Group gr{lo, hi, {}, false};
            for (int i = 0; i < need && !items.empty(); i++) {
                gr.items.push_back(items.front());
                items.erase(items.begin());
            }
            groups.push_back(gr);
        }
        const std::vector<Group> ranges = groups;
        if (!items.empty())
            groups.push_back(Group{0x8000, 0xFFFF, items, true});
        // Distinct targets: as many as the page counts, at least one a group.
        int distinct = figure(p, std::string("targets:") + kind + "-out");
        int left = distinct < 0 ? 1 << 20 : distinct - int(fixed_targets.size());
        int nonempty = 0;
        for (const Group& gr : groups)
            nonempty += gr.items.empty() ? 0 : 1;
        for (Group& gr : groups) {
            if (gr.items.empty())
                continue;
            // Targets every item of the group can take.
            std::vector<unsigned> cands;
            size_t nfirst = 0, firsts = 0;
            const std::vector<unsigned> all = entry_targets(laid, g, gr.lo, gr.hi, &nfirst);
            for (size_t i = 0; i < all.size(); i++) {
                const unsigned t = all[i];
                bool ranged = false;
                for (const Group& r : ranges)
                    ranged = ranged || (gr.anywhere && t >= r.lo && t <= r.hi);
                if (fixed_targets.count(t) || ranged)
                    continue;
                bool all_ok = true;
                for (const Item* it : gr.items)
                    all_ok = all_ok && (!xl_game_branch(it->op) || branch_ok(*it, t));
                if (all_ok) {
                    cands.push_back(t);
                    firsts += i < nfirst ? 1 : 0;
                }
            }
            nonempty--;
            // Leave one target for each group still to come; where the page
            // does not count them, the pages' first starts.
            const int share = distinct < 0 ? int(std::max<size_t>(1, firsts)) : std::max(1, left - nonempty);
            const int n = std::min<int>({share, int(gr.items.size()), int(cands.size())});
            if (n <= 0 || (distinct >= 0 && left <= 0)) {
                *err = fmt("$%04X: no start of a page in $%04X-$%04X for the %s out of the page", gr.items.front()->addr,
                           gr.lo, gr.hi, kind);
                return false;
            }
            left -= n;
            for (size_t i = 0; i < gr.items.size(); i++)
                (*chosen)[gr.items[i]->addr] = cands[i % size_t(n)];
        }
        if (distinct >= 0 && left != 0) {
            *err = fmt("the %s out of the page cannot have %d targets", kind, distinct);
            return false;
        }
    }
    return true;
}

// The state in which a page's transfers are aimed: its starts and the bytes
// its instructions cover, what its figures leave of their counts, and the
// transfers aimed before the others.
struct Aim
{
    const Page* p;
    const XlGamePage* g;
    std::vector<Item>* all;
    std::map<unsigned, uint8_t> operand_pins;
    std::set<unsigned> starts, covered;
    std::set<unsigned> forced_back;      // jumps and calls into the page that go back, whatever is left
    std::map<unsigned, unsigned> chosen; // transfers aimed before the others
    std::set<unsigned> special;          // of those, the ones a figure asks for: never moved
    std::set<unsigned> call_targets;     // the addresses of "jsr $8153"
    int cross, back_branch, back_jmp, back_jsr, jmp_next;
    bool count_folded; // the page counts "folded"

    static bool crosses(unsigned a, unsigned t) { return (t & 0xFF00) != ((a + 2) & 0xFF00); }
    static unsigned uncorrected(unsigned a, unsigned t) { return ((a + 2) & 0xFF00) | (t & 0xFF); }
    // A program byte the page's translation knows: its own window or the fixed bank.
    bool known(unsigned addr) const
    {
        return addr >= 0x8000 && (((addr >> 12) & 7) == xl_game_window(*g) || addr >= 0xC000);
    }
    // Within a branch's reach, and with "folded" counted, a crossing that
    // reads a byte of the page's instructions.
    bool branch_ok(const Item& it, unsigned t) const
    {
        const int d = int(t) - int(it.addr + 2);
        if (d < -128 || d > 127)
            return false;
        return !count_folded || !crosses(it.addr, t) || covered.count(uncorrected(it.addr, t)) > 0;
    }
    bool free_item(const Item& it) const
    {
        return !operand_pins.count(it.addr + 1) && !chosen.count(it.addr) && !forced_back.count(it.addr) &&
               !it.names_next;
    }
    // Targets kept for the transfers a figure asks for.
    bool avoided(const Item& it, unsigned t) const
    {
        if (it.op == XL_JMP && jmp_next >= 0 && t == it.addr + 3)
            return true;
        return it.op == XL_JSR && call_targets.count(t) > 0;
    }
    void aim_branch_in(const Item& it, unsigned t)
    {
        chosen[it.addr] = t;
        special.insert(it.addr);
        if (crosses(it.addr, t))
            cross--;
        if (t < it.addr)
            back_branch--;
    }
};

// "fold $8005" and "folded": the dummy reads a page makes outside its
// instructions. A byte that no next-byte read takes is read by a branch that
// crosses from its 256-byte page to a start with its low byte; "folded" asks
// for as many such reads outside the instructions as it counts beyond them
// (below the page's first start where they can), and no more.
bool aim_folds(Aim& s, std::string* err)
{
    const XlGamePage& g = *s.g;
    std::set<unsigned> outside;
    for (const Item& it : *s.all) {
        const unsigned len = xl_step_length(uint8_t(it.opcode));
        if (len == 1 && it.op != XL_JAM && it.op != XL_BRK && !s.covered.count(it.addr + 1) && s.known(it.addr + 1))
            outside.insert(it.addr + 1);
        if (xl_game_branch(it.op) && !s.covered.count(it.addr + 2) && s.known(it.addr + 2))
            outside.insert(it.addr + 2);
    }
    for (const XlGameFigure& f : g.figures) {
        unsigned x = 0;
        int n = 0;
        if (std::sscanf(f.key, "fold $%4x%n", &x, &n) != 1 || size_t(n) != std::strlen(f.key) || f.value != 1 ||
            outside.count(x))
            continue;
        bool done = false;
        for (const Item& it : *s.all) {
            if (done || !xl_game_branch(it.op) || it.role != ROLE_IN || !s.free_item(it) ||
                ((it.addr + 2) & 0xFF00) != (x & 0xFF00))
                continue;
            for (unsigned t : {x + 0x100, x - 0x100})
                if (!done && s.starts.count(t) && t != it.addr && t >= g.first && t <= g.last &&
                    s.branch_ok(it, t) && (t > it.addr || s.back_branch > 0)) {
                    s.aim_branch_in(it, t);
                    outside.insert(x);
                    done = true;
                }
        }
        if (!done) {
            *err = fmt("$%04X: no branch can fold the byte for \"%s\"", g.first, f.key);
            return false;
        }
    }
    if (!s.count_folded)
        return true;
    int need = figure(*s.p, "folded") - int(s.covered.size()) - int(outside.size());
    for (int pass = 0; pass < 2 && need > 0; pass++)
        for (const Item& it : *s.all) {
            if (need <= 0 || !xl_game_branch(it.op) || it.role != ROLE_IN || !s.free_item(it) || s.cross <= 0)
                continue;
            for (unsigned t : s.starts) {
                const unsigned u = Aim::uncorrected(it.addr, t);
                const int d = int(t) - int(it.addr + 2);
                if (t == it.addr || d < -128 || d > 127 || !Aim::crosses(it.addr, t) || s.covered.count(u) ||
                    outside.count(u) || !s.known(u) || (pass == 0 && u >= g.first) ||
                    (t < it.addr && s.back_branch <= 0))
                    continue;
                s.aim_branch_in(it, t);
                outside.insert(u);
                need--;
                break;
            }
        }
    if (need != 0) {
        *err = fmt("$%04X: the page folds %d bytes more than its \"folded\"", g.first, -need);
        return false;
    }
    return true;
}

// "jsr $8153" and "jmp-next": calls to that address (into the page, the ones
// from above it first while the page's calls backward allow) and jumps to the
// instruction after them (first those for which no other start lies ahead).
bool aim_calls(Aim& s, std::string* err)
{
    const XlGamePage& g = *s.g;
    for (const XlGameFigure& f : g.figures) {
        unsigned x = 0;
        int n = 0;
        if (std::sscanf(f.key, "jsr $%4x%n", &x, &n) != 1 || size_t(n) != std::strlen(f.key))
            continue;
        s.call_targets.insert(x);
        const bool in = s.starts.count(x) > 0;
        int left = f.value;
        for (int pass = 0; pass < 2; pass++)
            for (const Item& it : *s.all) {
                if (left <= 0 || it.op != XL_JSR || it.role != (in ? ROLE_IN : ROLE_OUT) || !s.free_item(it) ||
                    it.addr == x)
                    continue;
                const bool back = in && x < it.addr;
                if (in && (pass == 0 ? !(back && s.back_jsr > 0) : back))
                    continue;
                s.chosen[it.addr] = x;
                s.special.insert(it.addr);
                if (back)
                    s.back_jsr--;
                left--;
            }
        if (left) {
            *err = fmt("$%04X: %d calls short of \"%s\"", g.first, left, f.key);
            return false;
        }
    }
    for (int left = s.jmp_next; left > 0;) {
        bool found = false;
        for (int pass = 0; pass < 2 && !found; pass++)
            for (const Item& it : *s.all)
                if (it.op == XL_JMP && it.role == ROLE_IN && s.free_item(it) && s.starts.count(it.addr + 3) &&
                    (pass == 1 || s.starts.upper_bound(it.addr + 3) == s.starts.end())) {
                    s.chosen[it.addr] = it.addr + 3;
                    s.special.insert(it.addr);
                    found = true;
                    left--;
                    break;
                }
        if (!found) {
            *err = fmt("$%04X: no jump can name the instruction after it for \"jmp-next\"", g.first);
            return false;
        }
    }
    // Jumps and calls into the page whose only starts ahead are kept for
    // others go back, as those with no start ahead do.
    for (const Item& it : *s.all) {
        if ((it.op != XL_JMP && it.op != XL_JSR) || it.role != ROLE_IN || !s.free_item(it))
            continue;
        bool ahead = false;
        for (auto nx = s.starts.upper_bound(it.addr + 2); nx != s.starts.end() && !ahead; ++nx)
            ahead = !s.avoided(it, *nx);
        if (!ahead) {
            s.forced_back.insert(it.addr);
            (it.op == XL_JMP ? s.back_jmp : s.back_jsr)--;
        }
    }
    return true;
}

// The transfers out of a page that counts their targets.
bool aim_outs(Aim& s, const Laid& laid, std::string* err)
{
    bool counts_out = figure(*s.p, "out-entries") >= 0 || figure(*s.p, "targets:jmp-out") >= 0 ||
                      figure(*s.p, "targets:jsr-out") >= 0 || figure(*s.p, "targets:branch-out") >= 0;
    for (const XlGameFigure& f : s.g->figures) {
        std::string k;
        unsigned lo = 0, hi = 0;
        counts_out = counts_out || out_range(f.key, &k, &lo, &hi);
    }
    if (!counts_out)
        return true;
    std::vector<Item*> outs;
    for (Item& it : *s.all)
        if ((xl_game_branch(it.op) || it.op == XL_JMP || it.op == XL_JSR) && it.role == ROLE_OUT &&
            !s.operand_pins.count(it.addr + 1))
            outs.push_back(&it);
    std::map<unsigned, unsigned> fixed;
    for (Item* it : outs)
        if (s.chosen.count(it->addr))
            fixed[it->addr] = s.chosen[it->addr];
    auto out_ok = [&](const Item& it, unsigned t) {
        return s.branch_ok(it, t) && (s.cross > 0 || !Aim::crosses(it.addr, t));
    };
    if (!aim_out(*s.p, outs, laid, fixed, out_ok, &s.chosen, err))
        return false;
    for (Item* it : outs)
        if (xl_game_branch(it->op) && !fixed.count(it->addr) && Aim::crosses(it->addr, s.chosen[it->addr]))
            s.cross--;
    return true;
}

// A transfer as aimed, with its first operand byte among the page's bytes.
struct Aimed
{
    Item* item;
    unsigned target;
    size_t byte; // ~0 where the map pins it
};

// "targets-in": the transfers into the page moved onto the targets of others
// (or apart) until they name as many starts as the page counts, each keeping
// its direction, its crossing and its reads.
bool spread_in_targets(const Aim& s, std::vector<Aimed>& aimed, std::vector<std::pair<long, uint8_t>>& bytes,
                       std::string* err)
{
    const XlGamePage& g = *s.g;
    const int want = figure(*s.p, "targets-in");
    if (want < 0)
        return true;
    std::map<unsigned, int> uses;
    std::vector<Aimed*> movable;
    for (Aimed& m : aimed)
        if (s.starts.count(m.target) && m.item->role != ROLE_SELF) {
            uses[m.target]++;
            if (m.byte != ~size_t(0) && !s.special.count(m.item->addr) && !m.item->names_next &&
                (xl_game_branch(m.item->op) || !s.operand_pins.count(m.item->addr + 2)) && !s.avoided(*m.item, m.target))
                movable.push_back(&m);
        }
    auto may_take = [&](const Aimed& m, unsigned t) {
        const Item& it = *m.item;
        if (t == it.addr || t == m.target || (t < it.addr) != (m.target < it.addr) || t < g.first || t > g.last ||
            s.avoided(it, t))
            return false;
        if (!xl_game_branch(it.op))
            return true;
        if (!s.branch_ok(it, t) || Aim::crosses(it.addr, t) != Aim::crosses(it.addr, m.target))
            return false;
        // A crossing read stays where it was, or on the page's instructions.
        return !Aim::crosses(it.addr, t) || s.covered.count(Aim::uncorrected(it.addr, t)) ||
               Aim::uncorrected(it.addr, t) == Aim::uncorrected(it.addr, m.target);
    };
    int have = int(uses.size());
    while (have != want) {
        const bool merge = have > want;
        bool moved = false;
        for (size_t i = 0; i < movable.size() && !moved; i++) {
            Aimed& m = *movable[i];
            if (merge ? uses[m.target] != 1 : uses[m.target] < 2)
                continue;
            for (unsigned t : s.starts) {
                const auto u = uses.find(t);
                if ((u != uses.end() && u->second > 0) != merge || !may_take(m, t))
                    continue;
                if (--uses[m.target] == 0)
                    uses.erase(m.target);
                uses[t]++;
                m.target = t;
                have += merge ? -1 : 1;
                moved = true;
                break;
            }
        }
        if (!moved) {
            *err = fmt("$%04X: the transfers into the page cannot name %d starts (they name %d)", g.first, want, have);
            return false;
        }
    }
    for (const Aimed* m : movable) {
        const unsigned t = m->target;
        if (xl_game_branch(m->item->op)) {
            bytes[m->byte].second = uint8_t(t - (m->item->addr + 2));
        } else {
            bytes[m->byte].second = uint8_t(t);
            bytes[m->byte + 1].second = uint8_t(t >> 8);
        }
    }
    return true;
}

// The bases of the indexed reads that a page counts in its gaps (stretches
// from its first start to its last that no instruction covers): for
// "read-abx-gap 12" bytes of a 12-byte gap, for the rest of "read-abx-gap"
// bytes of any gap.
std::vector<unsigned> gap_bases(const Aim& s)
{
    const XlGamePage& g = *s.g;
    std::map<unsigned, std::vector<unsigned>> gaps; // size -> its bytes
    for (unsigned x = g.first; x <= g.last;) {
        unsigned end = x;
        if (!s.covered.count(x)) {
            while (end + 1 <= g.last && !s.covered.count(end + 1))
                end++;
            for (unsigned y = x; y <= end; y++)
                gaps[end - x + 1].push_back(y);
        }
        x = end + 1;
    }
    std::vector<unsigned> out;
    int total = figure(*s.p, "read-abx-gap");
    for (const auto& [size, where] : gaps) {
        const int n = figure(*s.p, fmt("read-abx-gap %u", size));
        for (int i = 0; i < n; i++)
            out.push_back(where[size_t(i) % where.size()]);
        total -= std::max(0, n);
    }
    for (int i = 0; i < total && !gaps.empty(); i++)
        out.push_back(gaps.begin()->second[size_t(i) % gaps.begin()->second.size()]);
    return out;
}

// Aims the transfers of a laid-out page and writes its bytes.
bool write_page(Page& p, const PageLayout& lay, const std::vector<Item>& placed, const Laid& laid,
                const std::vector<unsigned>& elsewhere, std::vector<uint8_t>& prg, std::string* err)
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
    std::vector<Item> all = placed;
    Aim s{};
    s.p = &p;
    s.g = &g;
    s.all = &all;
    for (const XlGamePin& pin : g.pins)
        if (pin.operand)
            s.operand_pins[pin.addr] = pin.value;
    std::map<unsigned, uint8_t>& operand_pins = s.operand_pins;
    std::set<unsigned>& starts = s.starts;
    for (const Item& it : all) {
        starts.insert(it.addr);
        for (unsigned k = 0; k < xl_step_length(uint8_t(it.opcode)); k++)
            s.covered.insert(it.addr + k);
    }
    // Bases of writes at $8000 or above for the bank-switch exits the map counts.
    int exits = figure(p, "bank-exit");
    for (const Item& it : all) {
        const XlMode m = xl_opcode(uint8_t(it.opcode)).mode;
        if (xl_game_writes(it.op, m) && (m == XL_IZX || m == XL_IZY))
            exits--;
        // An absolute write whose address the map pins.
        if (xl_game_writes(it.op, m) && (m == XL_ABS || m == XL_ABX || m == XL_ABY) &&
            operand_pins.count(it.addr + 1) && operand_pins.count(it.addr + 2)) {
            const unsigned w = operand_pins[it.addr + 1] | operand_pins[it.addr + 2] << 8;
            if (m == XL_ABS ? w >= 0x8000 : w + 0xFF >= 0x8000)
                exits--;
        }
    }
    // Writes: first the operand bytes, then the opcodes (an opcode inside
    // another instruction wins: that instruction was chosen to take it).
    std::vector<std::pair<long, uint8_t>> bytes;
    s.cross = figure(p, "cross");
    int status_reads = std::max(figure(p, "read-2002"), figure(p, "read-ppu-status"));
    s.back_branch = figure(p, "back-branch");
    s.back_jmp = figure(p, "back-jmp");
    s.back_jsr = figure(p, "back-jsr");
    s.jmp_next = figure(p, "jmp-next");
    s.count_folded = figure(p, "folded") >= 0;
    int &cross = s.cross, &back_branch = s.back_branch, &back_jmp = s.back_jmp, &back_jsr = s.back_jsr;
    // Jumps into the page with no start after them go back, whatever is left.
    for (const Item& it : all)
        if ((it.op == XL_JMP || it.op == XL_JSR) && it.role == ROLE_IN && !operand_pins.count(it.addr + 1) &&
            starts.upper_bound(it.addr + 2) == starts.end()) {
            s.forced_back.insert(it.addr);
            (it.op == XL_JMP ? back_jmp : back_jsr)--;
        }
    // The transfers the page's figures ask for, before the others.
    if (!aim_folds(s, err) || !aim_calls(s, err) || !aim_outs(s, laid, err))
        return false;
    const std::vector<unsigned> gap_reads = gap_bases(s);
    size_t next_gap_read = 0;
    int below = figure(p, "read-abs-below");
    size_t next_store = 0, next_indexed = 0;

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
    std::vector<Aimed> aimed;
    size_t next_else = 0;
    for (Item* ip : order) {
        Item& it = *ip;
        const uint8_t o = uint8_t(it.opcode);
        const XlMode mode = xl_opcode(o).mode;
        uint8_t b1 = FILL, b2 = FILL;
        const unsigned a = it.addr;
        unsigned aim = ~0u;
        if (xl_game_branch(it.op)) {
            const unsigned from = a + 2;
            int target = -1;
            auto crosses = [&](unsigned t) { return (t & 0xFF00) != (from & 0xFF00); };
            if (operand_pins.count(a + 1)) {
                target = int((from + int8_t(operand_pins[a + 1])) & 0xFFFF);
            } else if (s.chosen.count(a)) {
                target = int(s.chosen[a]);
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
                                unsigned(t) == a || t - int(from) < -128 || t - int(from) > 127 ||
                                !s.branch_ok(it, unsigned(t)))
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
            if (crosses(unsigned(target)) && !s.chosen.count(a))
                cross--;
            b1 = uint8_t(target - int(from));
            aim = unsigned(target);
        } else if (it.op == XL_JMP || it.op == XL_JSR) {
            unsigned target = a;
            if (it.role == ROLE_SELF) {
                target = a;
            } else if (s.chosen.count(a)) {
                target = s.chosen[a];
            } else if (it.role == ROLE_OUT) {
                target = elsewhere.empty() ? 0xFC00 : elsewhere[next_else++ % elsewhere.size()];
            } else {
                int& back = it.op == XL_JMP ? back_jmp : back_jsr;
                auto before = starts.lower_bound(a);
                if (s.forced_back.count(a)) {
                    target = *starts.begin();
                } else if (back > 0 && before != starts.begin() && !it.names_next) {
                    // A start before it.
                    auto pv = std::prev(before);
                    while (pv != starts.begin() && s.avoided(it, *pv))
                        --pv;
                    target = *pv;
                    back--;
                } else {
                    // The next start after it in the page, else the first.
                    auto nx = starts.upper_bound(a + 2);
                    while (nx != starts.end() && !it.names_next && s.avoided(it, *nx))
                        ++nx;
                    target = nx != starts.end() ? *nx : *starts.begin();
                    if (target == a)
                        target = *starts.begin();
                    if (target < a)
                        back--;
                }
            }
            b1 = uint8_t(target);
            b2 = uint8_t(target >> 8);
            aim = target;
        } else if (it.op == XL_JMI) {
            b1 = 0x02;
            b2 = 0x02;
        } else if (mode == XL_ABS || mode == XL_ABX || mode == XL_ABY) {
            const bool store = it.op >= XL_STA && it.op <= XL_TAS;
            const std::vector<uint16_t>& set = mode == XL_ABS ? g.stores.abs : g.stores.indexed_base;
            unsigned w = ~0u;
            if (store && !set.empty()) {
                // The page's stores keep to the addresses the map gives.
                w = set[(mode == XL_ABS ? next_store++ : next_indexed++) % set.size()];
            } else if (xl_game_writes(it.op, mode) && exits > 0 && !operand_pins.count(a + 2)) {
                b2 = 0x80;
                exits--;
            } else if (mode == XL_ABS && it.op <= XL_SBX && below > 0 && !operand_pins.count(a + 1)) {
                w = g.first - unsigned(below--); // data just below the page's first start
            } else if (mode == XL_ABX && it.op <= XL_SBX && next_gap_read < gap_reads.size() &&
                       !operand_pins.count(a + 1)) {
                w = gap_reads[next_gap_read++];
            } else if (mode == XL_ABS && it.op <= XL_SBX && status_reads > 0 && !it.pinned) {
                w = 0x2002;
                status_reads--;
            }
            if (w != ~0u) {
                b1 = uint8_t(w);
                b2 = uint8_t(w >> 8);
            }
        }
        const unsigned len = xl_step_length(o);
        if (aim != ~0u)
            aimed.push_back({&it, aim, operand_pins.count(a + 1) ? ~size_t(0) : bytes.size()});
        if (len >= 2 && !operand_pins.count(a + 1))
            bytes.push_back({offset(a + 1), b1});
        if (len >= 3 && !operand_pins.count(a + 2))
            bytes.push_back({offset(a + 2), b2});
    }
    if (below > 0 || next_gap_read < gap_reads.size()) {
        *err = fmt("$%04X: too few absolute reads for the page's reads below it and from its gaps", g.first);
        return false;
    }
    if (!spread_in_targets(s, aimed, bytes, err))
        return false;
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

// A page that counts its bank-switch exits needs that many writes that can
// reach $8000: where its stretches laid too few absolute writes, a write of
// a free form and a read of three bytes in one stretch swap their lengths.
void lengthen_writes(const Page& p, PageLayout& lay)
{
    const int want = figure(p, "bank-exit");
    if (want <= 0)
        return;
    std::map<unsigned, uint8_t> pinned_operand;
    for (const XlGamePin& pin : p.map->pins)
        if (pin.operand)
            pinned_operand[pin.addr] = pin.value;
    auto may = [&](const Item& it, unsigned addr, unsigned len) {
        const int o = it.opcode >= 0 ? it.opcode : form_for(it, len);
        if (o < 0)
            return false;
        const XlMode m = xl_opcode(uint8_t(o)).mode;
        if (!xl_game_writes(it.op, m))
            return false;
        if (m == XL_IZX || m == XL_IZY)
            return true;
        if (m != XL_ABS && m != XL_ABX && m != XL_ABY)
            return false;
        return !pinned_operand.count(addr + 2) || pinned_operand[addr + 2] >= 0x80;
    };
    int have = 0;
    for (const Item& it : lay.pins)
        have += may(it, it.addr, it.len) ? 1 : 0;
    for (const Segment& s : lay.segments) {
        unsigned at = s.first;
        for (const Item& it : s.items) {
            have += may(it, at, it.len) ? 1 : 0;
            at += it.len;
        }
    }
    for (Segment& s : lay.segments)
        for (size_t i = 0; i + 1 < s.items.size() && have < want; i++) {
            Item& w = s.items[i];
            if (w.opcode >= 0 || w.len != 2 || !(w.op >= XL_STA && w.op <= XL_STY) || form_for(w, 3) < 0)
                continue;
            for (size_t j = 0; j + 1 < s.items.size(); j++) {
                Item& r = s.items[j];
                if (j == i || r.opcode >= 0 || r.len != 3 || xl_game_branch(r.op) || r.op == XL_JMP ||
                    r.op == XL_JSR || (r.op >= XL_STA && r.op <= XL_ISC) || form_for(r, 2) < 0)
                    continue;
                std::swap(w.len, r.len);
                have++;
                break;
            }
        }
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
    // Every page laid out first, so that a page's transfers out can aim at
    // the starts of the others; then each written.
    std::vector<PageLayout> lays;
    Laid laid;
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
        lengthen_writes(p, lay);
        p.placed.clear();
        if (!place(lay, &p.placed, err)) {
            *err = fmt("bank %u page at $%04X: %s", g.bank, g.first, err->c_str());
            return false;
        }
        laid.pages.push_back(&g);
        laid.starts.emplace_back();
        for (const Item& it : p.placed)
            laid.starts.back().insert(it.addr);
        laid.chain.push_back(!lay.chain.empty());
        lays.push_back(std::move(lay));
    }
    for (size_t i = 0; i < pages.size(); i++) {
        Page& p = pages[i];
        const XlGamePage& g = *p.map;
        std::vector<unsigned> elsewhere;
        for (unsigned f : fixed_firsts)
            if (f < g.first || f > g.last)
                elsewhere.push_back(f);
        if (!write_page(p, lays[i], p.placed, laid, elsewhere, *prg, err)) {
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
