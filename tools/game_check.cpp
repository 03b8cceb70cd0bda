// The game's image held to the game's code map: the cartridge must be the
// one the game's row of the game database describes, every page's starts
// must decode as its runs say (or be found, without a second answer, where
// the map gives no runs), every figure of every page must come out as the
// map has it (those that need every page's starts once all are known), the
// stores must keep to the map's sets, and each record's code mask must count
// as the map has it. The first difference is refused, naming its address.
#include <algorithm>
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

// The byte at a CPU address as the page's bank and the fixed bank see it.
struct View
{
    const XlImage* image;
    unsigned bank, window;

    int at(unsigned addr) const
    {
        addr &= 0xFFFF;
        if (addr < 0x8000)
            return -1;
        const unsigned w = (addr >> 12) & 7;
        unsigned b = bank;
        if (w != window) {
            if (w < 4)
                return -1;
            b = image->banks - 8 + w; // UxROM: the last 16 KB stay at $C000
        }
        const size_t o = size_t(b) * 4096 + (addr & 0xFFF);
        return o < image->prg.size() ? image->prg[o] : -1;
    }
};

uint16_t quarter_end(const XlGamePage& p)
{
    return uint16_t(0x8000 + xl_game_window(p) * 0x1000 + p.quarter * 0x400 + 0x3FF);
}

std::string page_name(const XlGamePage& p)
{
    const unsigned q = 0x8000 + xl_game_window(p) * 0x1000 + p.quarter * 0x400;
    return fmt("bank %u page $%04X-$%04X", p.bank, q, q + 0x3FF);
}

// The 4 KB bank at a CPU address while the page's bank is mapped: UxROM keeps
// the page's 16 KB bank at $8000-$BFFF and the last 16 KB at $C000-$FFFF; -1
// below $8000 and, seen from the fixed bank, at $8000-$BFFF.
int bank_at(const XlImage& image, const XlGamePage& page, unsigned addr)
{
    addr &= 0xFFFF;
    if (addr < 0x8000)
        return -1;
    const unsigned w = (addr >> 12) & 7, own = xl_game_window(page);
    if (w >= 4)
        return int(image.banks) - 8 + int(w);
    if (own >= 4)
        return -1;
    return int(page.bank - own + w);
}

// "jsr-out $8400-$87FF": the kind of transfer out and its range.
bool range_key(const std::string& key, std::string* kind, unsigned* lo, unsigned* hi)
{
    char k[16];
    int n = 0;
    if (std::sscanf(key.c_str(), "%15[a-z]-out $%4x-$%4x%n", k, lo, hi, &n) != 3 || size_t(n) != key.size())
        return false;
    *kind = k;
    return *kind == "jmp" || *kind == "jsr" || *kind == "branch";
}

// "mask $8000-$83FF": a range of the window, or the whole window for "mask".
bool mask_key(const std::string& key, unsigned window, unsigned* lo, unsigned* hi)
{
    if (key == "mask") {
        *lo = 0x8000 + window * 0x1000;
        *hi = *lo + 0xFFF;
        return true;
    }
    int n = 0;
    return std::sscanf(key.c_str(), "mask $%4x-$%4x%n", lo, hi, &n) == 2 && size_t(n) == key.size();
}

// Figures that need every page's starts: counted once all pages are checked.
bool late_figure(const std::string& key)
{
    return key == "out-entries";
}

// A transfer with a target fixed in its bytes.
struct Transfer
{
    unsigned addr, target;
    const char* kind; // "jmp", "jsr", "branch"
};

std::vector<Transfer> transfers(const View& v, const std::set<unsigned>& starts)
{
    std::vector<Transfer> out;
    for (unsigned a : starts) {
        const XlOp op = xl_opcode(uint8_t(v.at(a))).op;
        const unsigned word = unsigned(v.at(a + 1) & 0xFF) | unsigned(v.at(a + 2) & 0xFF) << 8;
        if (xl_game_branch(op))
            out.push_back({a, (a + 2 + int8_t(uint8_t(v.at(a + 1)))) & 0xFFFF, "branch"});
        else if (op == XL_JMP && word != a)
            out.push_back({a, word, "jmp"});
        else if (op == XL_JSR)
            out.push_back({a, word, "jsr"});
    }
    return out;
}

} // namespace

int XlGameCount::get(const std::string& key) const
{
    for (const auto& [k, v] : values)
        if (k == key)
            return v;
    return 0;
}

unsigned xl_game_window(const XlGamePage& page)
{
    return (page.first >> 12) & 7;
}

namespace {

void add(std::map<std::string, int>& m, const std::string& key, int n = 1)
{
    m[key] += n;
}

// Every figure of a page for a set of starts.
std::map<std::string, int> count_figures(const View& v, const XlGamePage& page, const std::set<unsigned>& starts)
{
    std::map<std::string, int> m;
    std::set<unsigned> covered, dummies;
    std::vector<unsigned> abx_bases;
    unsigned prev = 0, prev_len = 0;
    const unsigned window_base = 0x8000 + xl_game_window(page) * 0x1000;
    bool have_prev = false;
    const unsigned qend = quarter_end(page);
    for (unsigned a : starts) {
        const uint8_t b0 = uint8_t(v.at(a));
        const uint8_t b1 = uint8_t(v.at(a + 1));
        const uint8_t b2 = uint8_t(v.at(a + 2));
        const XlOpcode e = xl_opcode(b0);
        const unsigned len = xl_step_length(b0);
        for (unsigned i = 0; i < len; i++)
            covered.insert(a + i);
        if (have_prev && a < prev + prev_len)
            add(m, "overlap");
        have_prev = true;
        prev = a;
        prev_len = len;
        add(m, "m:" + std::string(xl_op_name(e.op)));
        add(m, xl_game_form_key(b0));
        const std::string kind = xl_game_kind(b0);
        if (!kind.empty())
            add(m, kind);
        const unsigned word = unsigned(b1 | b2 << 8);
        if (e.mode == XL_ABS && e.op <= XL_SBX && word == 0x2002)
            add(m, "read-2002");
        if (e.mode == XL_ABS && e.op <= XL_SBX && (word & 0xE007) == 0x2002)
            add(m, "read-ppu-status");
        if (e.mode == XL_ABS && e.op <= XL_SBX && word >= window_base && word < page.first)
            add(m, "read-abs-below");
        if (e.mode == XL_ABX && e.op <= XL_SBX)
            abx_bases.push_back(word);
        const std::string tpl = xl_game_template_key(b0);
        if (!tpl.empty())
            add(m, tpl);
        const bool one_byte_read = len == 1 && e.op != XL_JAM;
        if (one_byte_read) {
            add(m, "live");
            add(m, "live-insns");
            dummies.insert((a + 1) & 0xFFFF);
        }
        if (xl_game_branch(e.op)) {
            const unsigned target = (a + 2 + int8_t(b1)) & 0xFFFF;
            add(m, "branch");
            add(m, starts.count(target) ? "branch-in" : "branch-out");
            if (starts.count(target) && target < a)
                add(m, "back-branch");
            const bool crosses = (target & 0xFF00) != ((a + 2) & 0xFF00);
            if (crosses)
                add(m, "cross");
            add(m, "live", crosses ? 2 : 1);
            add(m, "live-insns");
            dummies.insert((a + 2) & 0xFFFF);
            if (crosses)
                dummies.insert(((a + 2) & 0xFF00) | (target & 0xFF));
        } else if (e.op == XL_JMP) {
            add(m, word == a ? "idle" : starts.count(word) ? "jmp-in" : "jmp-out");
            if (starts.count(word) && word < a)
                add(m, "back-jmp");
            if (word == a + 3)
                add(m, "jmp-next");
        } else if (e.op == XL_JSR) {
            add(m, starts.count(word) ? "jsr-in" : "jsr-out");
            if (starts.count(word) && word < a)
                add(m, "back-jsr");
            add(m, fmt("jsr $%04X", word));
        } else if (e.op == XL_JMI) {
            add(m, "jmi");
        } else if (e.op == XL_RTS) {
            add(m, "rts");
        } else if (e.op == XL_RTI) {
            add(m, "rti");
        } else if (e.op == XL_BRK) {
            add(m, "brk");
        } else if (e.op == XL_JAM) {
            add(m, "jam");
        }
        if (xl_game_falls_through(e.op) && a + len > qend && !starts.count(a + len))
            add(m, "end");
        if (xl_game_writes(e.op, e.mode)) {
            bool may = false;
            switch (e.mode) {
            case XL_ABS: may = word >= 0x8000; break;
            case XL_ABX:
            case XL_ABY: may = word + 0xFF >= 0x8000; break;
            case XL_IZX:
            case XL_IZY: may = true; break;
            default: break;
            }
            if (may)
                add(m, "bank-exit");
        }
    }
    m["bytes"] = int(covered.size());
    // Dummy reads of program bytes outside the page's instructions.
    int folded = int(covered.size());
    for (unsigned d : dummies)
        if (v.at(d) >= 0 && !covered.count(d)) {
            m[fmt("fold $%04X", d)] = 1;
            folded++;
        }
    m["folded"] = folded;
    // Indexed reads from the gaps between the page's instructions.
    std::map<unsigned, unsigned> gap_of; // byte -> size of its gap
    for (unsigned x = page.first; x <= page.last;) {
        if (covered.count(x)) {
            x++;
            continue;
        }
        unsigned end = x;
        while (end + 1 <= page.last && !covered.count(end + 1))
            end++;
        for (unsigned y = x; y <= end; y++)
            gap_of[y] = end - x + 1;
        x = end + 1;
    }
    for (unsigned base : abx_bases)
        if (gap_of.count(base)) {
            add(m, "read-abx-gap");
            add(m, fmt("read-abx-gap %u", gap_of[base]));
        }
    // Transfers by their targets.
    std::set<unsigned> in_targets;
    std::map<std::string, std::set<unsigned>> out_targets;
    const std::vector<Transfer> ts = transfers(v, starts);
    for (const Transfer& t : ts) {
        if (starts.count(t.target))
            in_targets.insert(t.target);
        else
            out_targets[t.kind].insert(t.target);
    }
    m["targets-in"] = int(in_targets.size());
    for (const char* k : {"jmp", "jsr", "branch"})
        m[fmt("targets:%s-out", k)] = int(out_targets[k].size());
    for (const XlGameFigure& f : page.figures) {
        std::string kind;
        unsigned lo = 0, hi = 0;
        if (!range_key(f.key, &kind, &lo, &hi))
            continue;
        int n = 0;
        for (const Transfer& t : ts)
            if (kind == t.kind && !starts.count(t.target) && t.target >= lo && t.target <= hi)
                n++;
        m[f.key] = n;
    }
    return m;
}

struct Decoded
{
    unsigned addr, len;
    XlOp op;
};

Decoded decode(const View& v, unsigned a)
{
    const int b = v.at(a);
    Decoded d{a, 1, XL_JAM};
    if (b < 0)
        return d;
    d.len = xl_step_length(uint8_t(b));
    d.op = xl_opcode(uint8_t(b)).op;
    return d;
}

// The starts of the runs the map gives, each decoded to its stated end.
bool run_starts(const View& v, const XlGamePage& page, std::set<unsigned>* starts, std::string* err)
{
    for (const XlGameRun& r : page.runs) {
        unsigned a = r.first, n = 0;
        for (;;) {
            const Decoded d = decode(v, a);
            starts->insert(a);
            n++;
            const unsigned end = a + d.len - 1;
            if (r.to_byte ? end == r.last : a == r.last)
                break;
            if ((r.to_byte ? end > r.last : a > r.last) || a + d.len > 0x10000) {
                const uint8_t bytes[3] = {uint8_t(v.at(a)), uint8_t(v.at(a + 1)), uint8_t(v.at(a + 2))};
                *err = fmt("%s: at $%04X the run $%04X-$%04X does not decode to its end: %s covers $%04X-$%04X",
                           page_name(page).c_str(), a, r.first, r.last, xl_disassemble(uint16_t(a), bytes).c_str(),
                           a, end);
                return false;
            }
            a += d.len;
            if (r.to_byte ? a > r.last : a > r.last) {
                *err = fmt("%s: at $%04X the run $%04X-$%04X does not decode to its end", page_name(page).c_str(),
                           a, r.first, r.last);
                return false;
            }
        }
        if (r.starts >= 0 && int(n) != r.starts) {
            *err = fmt("%s: at $%04X the run $%04X-$%04X decodes to %u instructions, the game's has %d",
                       page_name(page).c_str(), r.first, r.first, r.last, n, r.starts);
            return false;
        }
    }
    return true;
}

// The search for a page whose runs the map does not give: from the first
// start on, each instruction is followed by the next one, by one that starts
// inside it (the map says how many such starts there are), or after a
// JMP, RTS, RTI, BRK or JAM by a gap (of a size the map gives, or up to a
// start that a transfer seen so far names). A start set counts when it ends
// on the last start with the page's number of starts, every transfer into
// the page's range lands on a start, and every figure comes out.
struct Search
{
    const View* v;
    const XlGamePage* page;
    std::map<std::string, int> limits; // figures that bound a partial set
    int overlap_budget = 0;
    int free_gaps = 0; // gaps after bytes that could be code, for a page whose gaps the map does not give
    std::vector<std::set<unsigned>> solutions;
    // The first set that lands every transfer but misses a figure, and that figure.
    std::string miss_key;
    int miss_have = 0, miss_want = 0;
    long nodes = 0;
    bool exhausted = false;
    std::set<unsigned> cur;
    std::map<std::string, int> counts;
    std::multiset<unsigned> gaps;
    std::multiset<unsigned> targets;

    bool within_limits() const
    {
        for (const auto& [k, lim] : limits) {
            auto it = counts.find(k);
            if (it != counts.end() && it->second > lim)
                return false;
        }
        return true;
    }

    // The keys an instruction counts under while the search runs.
    std::vector<std::string> keys_of(uint8_t op) const
    {
        const XlOpcode e = xl_opcode(op);
        std::vector<std::string> keys = {"m:" + std::string(xl_op_name(e.op)), xl_game_form_key(op)};
        if (xl_game_unofficial(op))
            keys.push_back("unofficial");
        if (e.op == XL_JAM)
            keys.push_back("jam");
        if (e.op == XL_BRK)
            keys.push_back("brk");
        if (e.op == XL_RTS)
            keys.push_back("rts");
        if (e.op == XL_RTI)
            keys.push_back("rti");
        if (xl_game_branch(e.op))
            keys.push_back("branch");
        return keys;
    }

    // Whether the bytes at a could be the page's next instruction at all.
    bool could_start(unsigned a) const
    {
        if (a > page->last)
            return false;
        const int b = v->at(a);
        if (b < 0)
            return false;
        for (const std::string& k : keys_of(uint8_t(b))) {
            auto lim = limits.find(k);
            if (lim == limits.end())
                continue;
            auto it = counts.find(k);
            if ((it == counts.end() ? 0 : it->second) + 1 > lim->second)
                return false;
        }
        return true;
    }

    // chain: 0 before the run of overlapping starts, 1 inside it, 2 after it.
    void step(unsigned a, int overlaps_left, int chain)
    {
        if (solutions.size() > 1 || exhausted)
            return;
        if (++nodes > 4000000) {
            exhausted = true;
            return;
        }
        if (a > page->last || a < page->first || cur.count(a) || cur.size() >= page->starts)
            return;
        const int b = v->at(a);
        if (b < 0)
            return;
        const uint8_t op = uint8_t(b);
        const XlOpcode e = xl_opcode(op);
        const unsigned len = xl_step_length(op);
        const std::vector<std::string> keys = keys_of(op);
        for (const std::string& k : keys)
            counts[k]++;
        cur.insert(a);
        unsigned target = ~0u;
        const unsigned word = unsigned(v->at(a + 1) & 0xFF) | unsigned(v->at(a + 2) & 0xFF) << 8;
        if (xl_game_branch(e.op))
            target = (a + 2 + int8_t(uint8_t(v->at(a + 1)))) & 0xFFFF;
        else if (e.op == XL_JMP || e.op == XL_JSR)
            target = word;
        if (target != ~0u)
            targets.insert(target);
        if (within_limits()) {
            if (a == page->last) {
                if (cur.size() == page->starts && gaps.empty())
                    finish();
            } else {
                const bool through = xl_game_falls_through(e.op);
                if (through)
                    step(a + len, overlaps_left, chain == 1 ? 2 : chain);
                if (overlaps_left > 0 && chain < 2)
                    for (unsigned i = 1; i < len; i++)
                        step(a + i, overlaps_left - 1, 1);
                if (!through) {
                    step(a + len, overlaps_left, chain == 1 ? 2 : chain); // code goes on at once
                    const int after = chain == 1 ? 2 : chain;
                    if (!page->search.gaps.empty()) {
                        std::set<unsigned> sizes(gaps.begin(), gaps.end());
                        for (unsigned g : sizes) {
                            gaps.erase(gaps.find(g));
                            step(a + len + g, overlaps_left, after);
                            gaps.insert(g);
                        }
                    } else {
                        // A gap up to the nearest start that a transfer seen so
                        // far names: where the bytes cannot be the page's code,
                        // and else within the number of gaps the search allows.
                        const bool forced = !could_start(a + len);
                        auto it = targets.upper_bound(a + len);
                        if ((forced || free_gaps > 0) && it != targets.end() && *it <= page->last) {
                            if (!forced)
                                free_gaps--;
                            step(*it, overlaps_left, after);
                            if (!forced)
                                free_gaps++;
                        }
                    }
                }
            }
        }
        if (target != ~0u)
            targets.erase(targets.find(target));
        cur.erase(a);
        for (const std::string& k : keys)
            counts[k]--;
    }

    void finish()
    {
        // Every transfer into the page's range lands on a start.
        for (unsigned t : targets)
            if (t >= page->first && t <= page->last && !cur.count(t))
                return;
        const std::map<std::string, int> m = count_figures(*v, *page, cur);
        for (const XlGameFigure& f : page->figures) {
            if (late_figure(f.key))
                continue;
            auto it = m.find(f.key);
            const int have = it == m.end() ? 0 : it->second;
            if (have != f.value) {
                if (miss_key.empty()) {
                    miss_key = f.key;
                    miss_have = have;
                    miss_want = f.value;
                }
                return;
            }
        }
        solutions.push_back(cur);
    }
};

bool search_starts(const View& v, const XlGamePage& page, std::set<unsigned>* starts, std::string* err)
{
    Search s;
    s.v = &v;
    s.page = &page;
    for (const XlGameFigure& f : page.figures) {
        const std::string k = f.key;
        if (k.rfind("m:", 0) == 0 || k.rfind("f:", 0) == 0 || k == "unofficial" || k == "jam" || k == "brk" ||
            k == "rts" || k == "rti" || k == "branch")
            s.limits[k] = f.value;
        if (k == "overlap")
            s.overlap_budget = f.value;
    }
    s.gaps.insert(page.search.gaps.begin(), page.search.gaps.end());
    // The fewest gaps that explain the page: none after bytes that could be
    // code, then one, and so on.
    const int most = page.search.gaps.empty() ? 8 : 0;
    for (int g = 0; g <= most && s.solutions.empty() && !s.exhausted; g++) {
        s.free_gaps = g;
        s.nodes = 0;
        s.step(page.first, s.overlap_budget, 0);
    }
    if (s.exhausted) {
        *err = fmt("%s: at $%04X the search for the page's starts found no single answer within its bounds",
                   page_name(page).c_str(), page.first);
        return false;
    }
    if (s.solutions.empty() && !s.miss_key.empty()) {
        // The set that came nearest names the figure the image misses.
        *err = fmt("%s: at $%04X-$%04X the image has %d of \"%s\", the game's %d", page_name(page).c_str(),
                   page.first, page.last, s.miss_have, s.miss_key.c_str(), s.miss_want);
        return false;
    }
    if (s.solutions.empty()) {
        *err = fmt("%s: at $%04X no set of %u starts from $%04X to $%04X fits the page's figures",
                   page_name(page).c_str(), page.first, page.starts, page.first, page.last);
        return false;
    }
    if (s.solutions.size() > 1) {
        unsigned diff = page.first;
        const auto& a = s.solutions[0];
        const auto& b = s.solutions[1];
        for (unsigned x = page.first; x <= page.last; x++)
            if (a.count(x) != b.count(x)) {
                diff = x;
                break;
            }
        *err = fmt("%s: at $%04X two sets of starts fit the page's figures (they differ there)",
                   page_name(page).c_str(), diff);
        return false;
    }
    *starts = s.solutions[0];
    return true;
}

// Starts chained into runs for the translator's code map.
void add_runs(const View& v, const XlGamePage& page, const std::set<unsigned>& starts, XlCodeMap* out)
{
    std::set<unsigned> inner; // starts inside the instruction before them, and those before them
    unsigned prev = 0, prev_len = 0;
    bool have = false;
    for (unsigned a : starts) {
        if (have && a < prev + prev_len) {
            inner.insert(a);
            inner.insert(prev);
        }
        have = true;
        prev = a;
        prev_len = decode(v, a).len;
    }
    std::set<unsigned> used;
    for (unsigned a : starts) {
        if (used.count(a))
            continue;
        unsigned cur = a;
        used.insert(cur);
        const bool overlaps = inner.count(a) > 0;
        while (!overlaps) {
            const unsigned next = cur + decode(v, cur).len;
            if (!starts.count(next) || used.count(next) || inner.count(next) || ((next >> 12) & 7) != v.window)
                break;
            cur = next;
            used.insert(cur);
        }
        XlRun run{};
        run.bank = page.bank;
        run.first = uint16_t(a);
        run.last = uint16_t(cur);
        run.overlaps = overlaps;
        run.observed = false;
        run.where = "the game's code map, " + page_name(page);
        out->runs.push_back(run);
    }
}

// The sets the page's stores keep to: an absolute store to an address outside
// "store abs" or an indexed store with a base outside "store indexed base" is
// named at its instruction, an address of "store abs" that no store takes at
// the page.
bool check_stores(const View& v, const XlGamePage& page, const std::set<unsigned>& starts, std::string* err)
{
    const XlGameStores& st = page.stores;
    if (st.abs.empty() && st.indexed_base.empty())
        return true;
    const std::string name = page_name(page);
    std::set<unsigned> stored;
    for (unsigned a : starts) {
        const XlOpcode e = xl_opcode(uint8_t(v.at(a)));
        if (e.op < XL_STA || e.op > XL_TAS)
            continue;
        const unsigned word = unsigned(v.at(a + 1) & 0xFF) | unsigned(v.at(a + 2) & 0xFF) << 8;
        const std::vector<uint16_t>* set = e.mode == XL_ABS                         ? &st.abs
                                           : e.mode == XL_ABX || e.mode == XL_ABY ? &st.indexed_base
                                                                                  : nullptr;
        if (!set || set->empty())
            continue;
        if (std::find(set->begin(), set->end(), word) == set->end()) {
            *err = fmt("%s: at $%04X the image stores to $%04X%s, which is not among the game's \"%s\"",
                       name.c_str(), a, word, e.mode == XL_ABS ? "" : e.mode == XL_ABX ? ",X" : ",Y",
                       e.mode == XL_ABS ? "store abs" : "store indexed base");
            return false;
        }
        if (e.mode == XL_ABS)
            stored.insert(word);
    }
    for (uint16_t addr : st.abs)
        if (!stored.count(addr)) {
            *err = fmt("%s: at $%04X-$%04X the image has no absolute store to $%04X, one of the game's \"store abs\"",
                       name.c_str(), page.first, page.last, addr);
            return false;
        }
    return true;
}

// "out-entries": the transfers out whose target is a start of a page of the
// map in the bank mapped there.
bool check_late_figures(const XlImage& image, const XlGameMap& map, const std::vector<std::set<unsigned>>& page_starts,
                        std::string* err)
{
    std::set<std::pair<int, unsigned>> entries; // (bank, address)
    for (size_t i = 0; i < map.pages.size(); i++)
        for (unsigned a : page_starts[i])
            entries.insert({int(map.pages[i].bank), a});
    for (size_t i = 0; i < map.pages.size(); i++) {
        const XlGamePage& page = map.pages[i];
        const View v{&image, page.bank, xl_game_window(page)};
        for (const XlGameFigure& f : page.figures) {
            if (std::string(f.key) != "out-entries")
                continue;
            int have = 0;
            for (const Transfer& t : transfers(v, page_starts[i]))
                if (!page_starts[i].count(t.target) && entries.count({bank_at(image, page, t.target), t.target}))
                    have++;
            if (have != f.value) {
                *err = fmt("%s: at $%04X-$%04X the image has %d of \"%s\", the game's %d", page_name(page).c_str(),
                           page.first, page.last, have, f.key, f.value);
                return false;
            }
        }
    }
    return true;
}

// The code mask of each record's bank: the image bytes that the starts of the
// map's pages cover.
bool check_masks(const XlImage& image, const XlGameMap& map, const std::vector<std::set<unsigned>>& page_starts,
                 std::string* err)
{
    std::set<size_t> mask; // image offsets
    for (size_t i = 0; i < map.pages.size(); i++) {
        const XlGamePage& page = map.pages[i];
        const View v{&image, page.bank, xl_game_window(page)};
        for (unsigned a : page_starts[i]) {
            const unsigned len = xl_step_length(uint8_t(v.at(a)));
            for (unsigned k = 0; k < len; k++) {
                const int b = bank_at(image, page, a + k);
                if (b >= 0)
                    mask.insert(size_t(b) * 4096 + ((a + k) & 0xFFF));
            }
        }
    }
    for (const XlGameRecord& r : map.records)
        for (const XlGameFigure& f : r.figures) {
            unsigned lo = 0, hi = 0;
            if (!mask_key(f.key, r.window, &lo, &hi)) {
                *err = fmt("bank %u: the map's figure \"%s\" of the record is not a code mask", r.bank, f.key);
                return false;
            }
            int have = 0;
            for (unsigned x = lo; x <= hi; x++)
                have += mask.count(size_t(r.bank) * 4096 + (x & 0xFFF)) ? 1 : 0;
            if (have != f.value) {
                *err = fmt("bank %u at $%04X-$%04X: the image has %d of \"%s\", the game's %d", r.bank, lo, hi, have,
                           f.key, f.value);
                return false;
            }
        }
    return true;
}

} // namespace

bool xl_game_identity(const XlImage& image, std::string* why)
{
    const CycRomHeader& h = image.header;
    if (h.mapper != 2)
        *why = fmt("board %u, the game's is 2 (UxROM)", unsigned(h.mapper));
    else if (h.submapper != 0 && h.submapper != 2)
        *why = fmt("submapper %u, the game's is 2 (bus conflicts)", unsigned(h.submapper));
    else if (h.prg_size != 128 * 1024)
        *why = fmt("%u KB of PRG ROM, the game's has 128 KB", unsigned(h.prg_size / 1024));
    else if (h.chr_size != 0)
        *why = "CHR ROM, the game has CHR-RAM";
    else if (!h.vertical_mirroring || h.four_screen)
        *why = "not vertical mirroring";
    else if (h.prg_ram_size || h.prg_nvram_size || h.battery)
        *why = "PRG-RAM, the game has none";
    else
        return true;
    return false;
}

bool xl_game_check(const XlImage& image, XlCodeMap* out, std::string* err)
{
    std::string why;
    if (!xl_game_identity(image, &why)) {
        *err = "the cartridge is not the game's: " + why;
        return false;
    }
    const XlGameMap& map = xl_game_map();
    std::map<std::pair<unsigned, unsigned>, unsigned> record_starts;
    std::vector<std::set<unsigned>> page_starts; // in the map's order
    for (const XlGamePage& page : map.pages) {
        const View v{&image, page.bank, xl_game_window(page)};
        const std::string name = page_name(page);
        // The bytes the map pins first: a changed one is named as itself.
        for (const XlGamePin& pin : page.pins) {
            const int b = v.at(pin.addr);
            if (b != pin.value) {
                *err = fmt("%s: at $%04X the image holds $%02X, the game's $%02X", name.c_str(), pin.addr,
                           unsigned(b & 0xFF), unsigned(pin.value));
                return false;
            }
        }
        std::set<unsigned> starts;
        if (page.runs.empty() ? !search_starts(v, page, &starts, err) : !run_starts(v, page, &starts, err))
            return false;
        if (starts.size() != page.starts || *starts.begin() != page.first || *starts.rbegin() != page.last) {
            *err = fmt("%s: at $%04X the image's starts run from $%04X to $%04X (%zu), the game's from $%04X to "
                       "$%04X (%u)",
                       name.c_str(), *starts.begin(), *starts.begin(), *starts.rbegin(), starts.size(), page.first,
                       page.last, page.starts);
            return false;
        }
        for (uint16_t a : page.non_entries)
            if (starts.count(a)) {
                *err = fmt("%s: at $%04X an instruction starts where the game's has none", name.c_str(), a);
                return false;
            }
        const std::map<std::string, int> m = count_figures(v, page, starts);
        for (const XlGameFigure& f : page.figures) {
            if (late_figure(f.key))
                continue;
            auto it = m.find(f.key);
            const int have = it == m.end() ? 0 : it->second;
            if (have != f.value) {
                *err = fmt("%s: at $%04X-$%04X the image has %d of \"%s\", the game's %d", name.c_str(),
                           page.first, page.last, have, f.key, f.value);
                return false;
            }
        }
        // Every transfer into the page's range lands on a start of it.
        for (unsigned a : starts) {
            const Decoded d = decode(v, a);
            unsigned t = ~0u;
            if (xl_game_branch(d.op))
                t = (a + 2 + int8_t(uint8_t(v.at(a + 1)))) & 0xFFFF;
            else if (d.op == XL_JMP || d.op == XL_JSR)
                t = unsigned(v.at(a + 1) & 0xFF) | unsigned(v.at(a + 2) & 0xFF) << 8;
            if (t != ~0u && t >= page.first && t <= page.last && !starts.count(t)) {
                *err = fmt("%s: at $%04X a transfer to $%04X lands on no start", name.c_str(), a, t);
                return false;
            }
        }
        if (!check_stores(v, page, starts, err))
            return false;
        record_starts[{page.bank, xl_game_window(page)}] += unsigned(starts.size());
        add_runs(v, page, starts, out);
        page_starts.push_back(std::move(starts));
    }
    for (const XlGameRecord& r : map.records)
        if (record_starts[{r.bank, r.window}] != r.starts) {
            *err = fmt("bank %u at $%04X: %u starts in the window, the game's %u", r.bank, 0x8000 + r.window * 0x1000,
                       record_starts[{r.bank, r.window}], r.starts);
            return false;
        }
    if (!check_late_figures(image, map, page_starts, err) || !check_masks(image, map, page_starts, err))
        return false;
    const View last{&image, 29, 5};
    if (last.at(map.boundary_addr + 1) != map.boundary_operand) {
        *err = fmt("at $%04X the image holds $%02X, the game's boundary operand is $%02X", map.boundary_addr + 1,
                   unsigned(last.at(map.boundary_addr + 1) & 0xFF), unsigned(map.boundary_operand));
        return false;
    }
    return true;
}
