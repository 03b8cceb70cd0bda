// The game's code map and the translator's game mode, proved on an image
// made from the map alone: the map agrees with itself, the image passes the
// checks and comes out of the real build with the map's names, entry counts
// and dispatch records, its translated run equals its interpreted run, and a
// changed byte makes the translator refuse the image, naming the address.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "machine/machine.h"
#include "tools/game_map.h"
#include "tools/translator.h"
#include "tools_test_support.h"

using namespace tools_test;

namespace {

std::string fixture_path()
{
    return std::string(VORTHUNE_GAME_DIR) + "/game_fixture.nes";
}

std::string generated(const std::string& name)
{
    return std::string(VORTHUNE_GAME_DIR) + "/translated/" + name;
}

// Joins the pages.cpp of every region in the map's region order, so a test can look a function up
// by name without knowing which region holds it.
std::string all_pages()
{
    std::string text;
    for (const std::string& r : xl_game_regions())
        text += read_text(generated(r + "/pages.cpp"));
    return text;
}

// The body of a generated function, from its definition to its closing brace.
std::string function_body(const std::string& text, const std::string& name)
{
    // The leading newline ties the match to the start of a line, and "()" with the brace on the
    // next line leaves out declarations, calls and longer names that begin the same way.
    const size_t at = text.find("\nvoid " + name + "()\n{");
    if (at == std::string::npos)
        return "";
    // The first brace in column zero ends the function, since nested braces are indented. The
    // brace itself is left out of the result, and a text cut short yields everything up to its
    // end.
    const size_t end = text.find("\n}\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search moves on by one character, not by the length of the match, so overlapping matches
    // count too: "aa" is found twice in "aaa". An empty `what` must not be passed, as it would
    // match at each position.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The set bits of a generated 512-byte entry bitmap.
int bitmap_bits(const std::string& text, const std::string& name)
{
    const size_t at = text.find("const uint8_t " + name + "[512] = {");
    // A missing bitmap answers -1 and not 0, so it can't pass for a bitmap without entries.
    if (at == std::string::npos)
        return -1;
    const size_t end = text.find("};", at);
    std::istringstream in(text.substr(text.find('{', at) + 1, end - text.find('{', at) - 1));
    int bits = 0;
    std::string token;
    while (std::getline(in, token, ',')) {
        // Splitting at commas can leave a piece with no number, such as the blank after a last
        // comma; only pieces with a 0x prefix are counted. A byte 0x81 adds two bits.
        const size_t x = token.find("0x");
        if (x != std::string::npos)
            bits += __builtin_popcount(unsigned(std::stoul(token.substr(x), nullptr, 16)));
    }
    return bits;
}

bool check_image(const std::string& path, std::string* err)
{
    XlImage image;
    XlCodeMap map;
    // The check runs only on an image that loaded, so `err` holds the message of the step that
    // failed. The code map it fills is dropped here, because these callers want only the verdict
    // and the message.
    return xl_image_load(path, &image, err) && xl_game_check(image, &map, err);
}

std::string write_prg(const std::string& name, const std::vector<uint8_t>& prg)
{
    // The image is built at the size of the given bytes and then takes them over whole. The 2 is
    // the board number that the game's check accepts; the cartridge test passes 1 to be refused.
    Prg p(prg.size());
    p.bytes = prg;
    std::string path = write_image(name, 2, p);
    return path;
}

} // namespace

TEST(GameMap, AgreesWithItself)
{
    const XlGameMap& map = xl_game_map();
    // Starts summed over the quarters of one bank and window, to be held against the count that
    // the dispatch record gives for all four together.
    std::map<std::pair<unsigned, unsigned>, unsigned> per_record;
    std::set<std::string> names;
    for (const XlGamePage& p : map.pages) {
        SCOPED_TRACE("bank " + std::to_string(p.bank) + " quarter " + std::to_string(p.quarter));
        const unsigned window = xl_game_window(p);
        // Bits 12 to 14 of an address number its 4 KB window from $8000, and bits 10 and 11 the
        // quarter in it: $D0C2 gives window 5 and quarter 0.
        EXPECT_EQ((p.last >> 12) & 7, window) << "the last start lies in the page's window";
        EXPECT_EQ((p.first >> 10) & 3, p.quarter);
        EXPECT_EQ((p.last >> 10) & 3, p.quarter);
        EXPECT_LE(p.first, p.last);
        per_record[{p.bank, window}] += p.starts;
        for (const char* n : p.names)
            EXPECT_TRUE(names.insert(n).second) << n << " names two functions";
        EXPECT_NE(p.runs.empty(), !p.search.on) << "a page has runs or a search, not both";
        int given = 0;
        bool all_given = true;
        for (const XlGameRun& r : p.runs) {
            EXPECT_GE(r.first, p.first);
            EXPECT_LE(r.first, p.last);
            // A negative count marks a run whose number of starts the map leaves open. One such
            // run makes the sum incomplete, so the comparison with the page is then left out.
            if (r.starts < 0)
                all_given = false;
            else
                given += r.starts;
        }
        if (!p.runs.empty() && all_given) {
            EXPECT_EQ(unsigned(given), p.starts) << "the runs' starts add up to the page's";
        }
        if (!p.runs.empty()) {
            EXPECT_EQ(p.runs.front().first, p.first);
        }
    }
    // Looking up a record that has no page adds a zero entry, which fails here unless the record
    // claims zero starts. Pages that belong to no record remain as extra keys and show up in the
    // size comparison below.
    for (const XlGameRecord& r : map.records)
        EXPECT_EQ(per_record[std::make_pair(r.bank, r.window)], r.starts) << "bank " << r.bank;
    EXPECT_EQ(per_record.size(), map.records.size());
}

TEST(GameMap, FixtureImagePassesAndEveryPageHoldsItsStarts)
{
    std::string err;
    XlImage image;
    XlCodeMap code;
    ASSERT_TRUE(xl_image_load(fixture_path(), &image, &err)) << err;
    // Loading, checking and building must follow in this order: the check fills `code` from the
    // image, and the build needs both. Each step asserts, since the next one would work on
    // unfilled data.
    ASSERT_TRUE(xl_game_check(image, &code, &err)) << err;
    XlProgram program;
    ASSERT_TRUE(xl_program_build(image, code, &program, &err)) << err;
    EXPECT_EQ(program.instructions, 4986u);
    std::map<std::tuple<unsigned, unsigned, unsigned>, size_t> got;
    for (const XlPage& p : program.pages)
        got[{p.bank, p.window, p.quarter}] = p.insns.size();
    // A page the build left out reads as 0 starts through the map's index operator, so it fails
    // here by its count and needs no separate test for presence.
    for (const XlGamePage& p : xl_game_map().pages)
        EXPECT_EQ(got[std::make_tuple(p.bank, xl_game_window(p), p.quarter)], p.starts) << "bank " << p.bank;
    // The one boundary instruction: $DFFF, its operand in bank 30.
    ASSERT_EQ(program.boundaries.size(), 1u);
    EXPECT_EQ(program.boundaries[0].bank, 29u);
    EXPECT_EQ(program.boundaries[0].window, 5u);
    EXPECT_EQ(program.boundaries[0].slot, 1u);
    // Bank 30 begins at 30 * 4096 = 0x1E000, so the operand is that bank's first byte. The
    // translated code depends on a byte outside its own bank, which is why its expected value is
    // recorded.
    EXPECT_EQ(program.boundaries[0].prg_offset, 0x1E000u);
    EXPECT_EQ(program.boundaries[0].expected[0], 0x04);
}

TEST(GameMap, GeneratedRegionsCarryTheNamesAndEntries)
{
    const std::string pages = all_pages();
    ASSERT_FALSE(pages.empty()) << "the build translated the fixture into " << generated("");
    // The variant number is two flags: bit 0 selects the overlay form with live reads, bit 1 the
    // histogram form. Variant 3 has both, and variant 0 neither.
    for (const XlGamePage& p : xl_game_map().pages)
        for (unsigned v = 0; v < 4; v++) {
            const std::string body = function_body(pages, p.names[v]);
            ASSERT_FALSE(body.empty()) << p.names[v];
            // One case a start, and no other.
            EXPECT_EQ(count_of(body, "    case 0x"), p.starts) << p.names[v];
            // The histogram variants count each start; the others never.
            EXPECT_EQ(count_of(body, "cyc_hr_pc_hist("), (v & 2) ? p.starts : 0u) << p.names[v];
            // The overlay variants read live as many program bytes as the page counts.
            size_t live = 0;
            // The number of live reads comes from the page's figure with the key "live". Where the
            // map gives none, or gives 0, `live` stays 0 and the overlay variants are not
            // compared.
            for (const XlGameFigure& f : p.figures)
                if (std::string(f.key) == "live")
                    live = size_t(f.value);
            if (!(v & 1)) {
                EXPECT_EQ(count_of(body, "cyc_cpu_read_live("), 0u) << p.names[v];
            } else if (live) {
                EXPECT_EQ(count_of(body, "cyc_cpu_read_live("), live) << p.names[v];
            }
        }
    // A bitmap of 512 bytes has 4096 bits, as many as a 4 KB window has addresses. Its set bits
    // must equal the starts of all pages of the record together.
    for (const XlGameRecord& r : xl_game_map().records)
        EXPECT_EQ(bitmap_bits(pages, r.entries), int(r.starts)) << r.entries;
    // Each page's code lies in its region's folder.
    for (const XlGamePage& p : xl_game_map().pages) {
        const std::string own = read_text(generated(std::string(p.region) + "/pages.cpp"));
        EXPECT_FALSE(function_body(own, p.names[0]).empty()) << p.names[0] << " in " << p.region;
    }
    // The idle loop at $C071 waits in every variant.
    for (const char* name : {"cyc_page_b28_q0_v0", "cyc_page_b28_q0_v1", "cyc_page_b28_q0_v2", "cyc_page_b28_q0_v3"})
        EXPECT_EQ(count_of(function_body(pages, name), "cyc_native_wait(0xC071, 0xC0);"), 1u) << name;
}

TEST(GameMap, DispatchRecordsLieExactlyAtTheirBankAndWindow)
{
    const std::string inc = read_text(generated("dispatch_data.inc"));
    ASSERT_FALSE(inc.empty());
    for (unsigned v = 0; v < 4; v++) {
        const std::string head = "#define CYC_NATIVE_TABLE_V" + std::to_string(v) + "_INIT";
        const size_t at = inc.find(head);
        ASSERT_NE(at, std::string::npos);
        // A table ends at the first blank line after its head, so the rows of the next variant are
        // not read as part of this one.
        const size_t end = inc.find("\n\n", at);
        std::istringstream lines(inc.substr(at, end - at));
        std::string line;
        std::set<std::pair<unsigned, unsigned>> seen;
        while (std::getline(lines, line)) {
            // Only rows that carry a bank comment hold records; the line with the #define and
            // other lines are passed over.
            const size_t b = line.find("/* bank ");
            if (b == std::string::npos)
                continue;
            const unsigned bank = unsigned(std::stoul(line.substr(b + 8)));
            // The eight records of the bank, in window order.
            size_t pos = line.find("*/") + 2;
            for (unsigned w = 0; w < 8; w++) {
                // The first record needs one brace more than the others: in "{{a, b}, {c, d}}" the
                // search steps over the brace that opens the row to reach the one that opens "a,
                // b". For later windows the search starts at the closing brace of the record
                // before, so the next opening brace is the right one.
                const size_t open = line.find('{', line.find('{', pos) + (w == 0 ? 1 : 0));
                pos = line.find('}', open);
                const std::string rec = line.substr(open + 1, pos - open - 1);
                // A record that starts with nullptr is an empty place in the table. Empty places
                // don't enter `seen`, so the comparison after the loop covers just the filled
                // ones.
                if (rec.find("nullptr") == 0)
                    continue;
                seen.insert({bank, w});
                const XlGameRecord* r = nullptr;
                for (const XlGameRecord& x : xl_game_map().records)
                    if (x.bank == bank && x.window == w)
                        r = &x;
                ASSERT_NE(r, nullptr) << "a record at [" << bank << "][" << w << "]";
                EXPECT_EQ(rec, std::string(r->entries) + ", " + r->pages[v]) << "[" << bank << "][" << w << "]";
            }
        }
        std::set<std::pair<unsigned, unsigned>> want;
        for (const XlGameRecord& x : xl_game_map().records)
            want.insert({x.bank, x.window});
        // The loop has shown that each record found is in the map; equality of the two sets also
        // shows that no record of the map is absent from the table.
        EXPECT_EQ(seen, want) << "variant " << v;
    }
    // The page arrays: quarter by quarter, null where the map has no page.
    const std::string pages = all_pages();
    for (const XlGameRecord& r : xl_game_map().records)
        for (unsigned v = 0; v < 4; v++) {
            // The whole initialiser is rebuilt as text and searched for literally, so the order of
            // the quarters and the nullptr places are tested as well as the names.
            std::string want = "const CycPageFn " + std::string(r.pages[v]) + "[4] = {";
            for (unsigned q = 0; q < 4; q++) {
                const char* name = "nullptr";
                for (const XlGamePage& p : xl_game_map().pages)
                    if (p.bank == r.bank && xl_game_window(p) == r.window && p.quarter == q)
                        name = p.names[v];
                want += std::string(q ? ", " : "") + name;
            }
            EXPECT_NE(pages.find(want + "};"), std::string::npos) << want;
        }
}

TEST(GameMap, TranslatedRunEqualsTheInterpretedRun)
{
    const std::string a = scratch("game.native.hash"), b = scratch("game.interp.hash");
    // Both runs get the same image and frame count and differ only in --interp-only, so a
    // difference between the hash files comes from the way the code was executed.
    const ProgramRun n = run_program(VORTHUNE_GAME_RUNNER, {fixture_path(), "--frames", "120", "--hash-out", a});
    const ProgramRun i =
        run_program(VORTHUNE_GAME_RUNNER, {fixture_path(), "--interp-only", "--frames", "120", "--hash-out", b});
    ASSERT_EQ(n.code, 0) << n.err;
    ASSERT_EQ(i.code, 0) << i.err;
    const std::string ha = read_text(a), hb = read_text(b);
    // One line for each frame. Without this count, two empty or equally short files would pass the
    // comparison that follows.
    EXPECT_EQ(count_of(ha, "\n"), 120u);
    EXPECT_EQ(ha, hb);
    // The run summary: most cycles ran in translated code (the rest is the
    // fixture's start-up, its frame interrupt and the NOPs between pages).
    const size_t mode = n.out.find("mode=native");
    ASSERT_NE(mode, std::string::npos) << n.out;
    // The share of translated cycles stands in parentheses after native_cycles=. If that label is
    // absent, the search for the parenthesis starts at npos and finds nothing, which the assertion
    // catches. The number parse stops at the first character that isn't part of a number.
    const size_t open = n.out.find('(', n.out.find("native_cycles=", mode));
    ASSERT_NE(open, std::string::npos) << n.out;
    EXPECT_GE(std::atof(n.out.c_str() + open + 1), 50.0) << n.out.substr(mode, 80);
    // The frame interrupt sends the run through the pages: the frames end in several.
    std::set<std::string> where;
    for (size_t at = ha.find(" PC="); at != std::string::npos; at = ha.find(" PC=", at + 1))
        where.insert(ha.substr(at + 4, 2));
    EXPECT_GE(where.size(), 3u) << ha.substr(0, 400);
}

TEST(GameMap, ChangedByteInARunIsRefusedNamingItsAddress)
{
    std::vector<uint8_t> prg;
    std::string err;
    ASSERT_TRUE(xl_game_fixture(&prg, &err)) << err;
    // The first opcode of every run the map gives, and the first start of
    // every page it searches, each changed for an opcode of another length.
    struct Case
    {
        // Points into the map returned by xl_game_map(), which the test holds to outlive the list
        // of cases.
        const XlGamePage* page;
        unsigned addr;
    };
    std::vector<Case> cases;
    for (const XlGamePage& p : xl_game_map().pages) {
        if (p.runs.empty())
            cases.push_back({&p, p.first});
        for (const XlGameRun& r : p.runs)
            cases.push_back({&p, r.first});
    }
    for (const Case& c : cases) {
        // Banks are 4 KB, so the low 12 bits of the address are the place in the bank: bank 29 at
        // $D0C2 is 29 * 4096 + 0x0C2.
        const size_t off = size_t(c.page->bank) * 4096 + (c.addr & 0xFFF);
        std::vector<uint8_t> changed = prg;
        const unsigned len = xl_step_length(changed[off]);
        // A one-byte opcode becomes the three-byte $AD, and a longer one the one-byte $0A. The
        // length therefore changes in either case, and the instruction starts after it shift.
        changed[off] = len == 1 ? 0xAD : 0x0A; // LDA abs or ASL A
        const std::string path = write_prg("changed.nes", changed);
        char where[16];
        std::snprintf(where, sizeof where, "at $%04X", c.addr);
        EXPECT_FALSE(check_image(path, &err)) << where;
        // The message names the page, and an address from the changed byte on.
        const size_t at = err.find("at $");
        ASSERT_NE(at, std::string::npos) << err;
        // A length change can be noticed later than where it was made, or through a fact about the
        // whole page, so the named address is only bounded. The lower bound reaches down to the
        // page's first start. The upper bound adds 2 because a last instruction of three bytes has
        // operands two bytes past its start.
        const unsigned named = unsigned(std::stoul(err.substr(at + 4, 4), nullptr, 16));
        EXPECT_GE(named, std::min<unsigned>(c.addr, c.page->first)) << where << ": " << err;
        EXPECT_LE(named, c.page->last + 2u) << where << ": " << err;
        EXPECT_NE(err.find("bank " + std::to_string(c.page->bank) + " page"), std::string::npos) << err;
    }
}

namespace {

// The fixture image with the starts of each page of the map, as the check
// found them, for finding bytes to change.
struct Laid
{
    std::vector<uint8_t> prg;
    // Indexed like the `pages` of the map: starts[i] belongs to pages[i]. The sets are ordered, so
    // searches through them go by rising address.
    std::vector<std::set<unsigned>> starts; // by page of the map

    static size_t offset(const XlGamePage& p, unsigned addr) { return size_t(p.bank) * 4096 + (addr & 0xFFF); }
    uint8_t at(const XlGamePage& p, unsigned addr) const { return prg[offset(p, addr)]; }
    // Reads the two bytes after the opcode, low byte first, whatever the instruction's length. For
    // a shorter instruction the value means nothing, so callers look at the opcode or its mode as
    // well.
    unsigned word(const XlGamePage& p, unsigned a) const { return at(p, a + 1) | at(p, a + 2) << 8; }
    XlOpcode insn(const XlGamePage& p, unsigned a) const { return xl_opcode(at(p, a)); }
    bool branch(const XlGamePage& p, unsigned a) const
    {
        const XlOp op = insn(p, a).op;
        // Relies on the branch operations standing together in the XlOp enumeration, from XL_BPL
        // to XL_BEQ. An operation inserted between them would be taken for a branch.
        return op >= XL_BPL && op <= XL_BEQ;
    }
    unsigned target(const XlGamePage& p, unsigned a) const
    {
        // A branch offset is signed and counts from the next instruction: at $8005 the offset $FE
        // means -2, so the target is $8005 + 2 - 2 = $8005. Anything else answers its operand
        // word, which is a target only for a JMP or JSR.
        return branch(p, a) ? (a + 2 + int8_t(at(p, a + 1))) & 0xFFFF : word(p, a);
    }
};

bool lay_fixture(Laid* out, std::string* err)
{
    if (!xl_game_fixture(&out->prg, err))
        return false;
    XlImage image;
    XlCodeMap code;
    // The runs come from the check itself and not from the map, because the map gives some pages
    // only as a search. The image goes through a file, as the loader takes a path.
    if (!xl_image_load(write_prg("laid.nes", out->prg), &image, err) || !xl_game_check(image, &code, err))
        return false;
    const XlGameMap& map = xl_game_map();
    out->starts.assign(map.pages.size(), {});
    for (const XlRun& r : code.runs)
        for (size_t i = 0; i < map.pages.size(); i++) {
            const XlGamePage& p = map.pages[i];
            // A run belongs to the page whose bank matches and whose range from first to last
            // start contains the run's first address.
            if (r.bank != p.bank || r.first < p.first || r.first > p.last)
                continue;
            // `last` is the start of the run's last instruction and is included. Stepping by
            // instruction length lands on each start in turn and passes over the operand bytes.
            for (unsigned a = r.first; a <= r.last; a += xl_step_length(out->at(p, a)))
                out->starts[i].insert(a);
        }
    return true;
}

// One byte to replace, with its offset counted in the PRG data and not in the image file, whose
// header comes before it.
struct Change
{
    size_t offset;
    uint8_t value;
};

// A transfer of the page that `which` picks, aimed anew at a target that `ok`
// takes: a branch by its offset, a JMP or JSR by the low byte of its target.
bool aim_anew(const Laid& l, const XlGamePage& p, const std::set<unsigned>& starts,
              const std::function<bool(unsigned a, XlOp op, unsigned t)>& which,
              const std::function<bool(unsigned a, unsigned t, unsigned t2)>& ok, Change* out)
{
    for (unsigned a : starts) {
        const XlOp op = l.insn(p, a).op;
        // The opcode is tested before `which` is called, so `which` sees transfers only and may
        // take `t` as a real target.
        if (!(l.branch(p, a) || op == XL_JMP || op == XL_JSR) || !which(a, op, l.target(p, a)))
            continue;
        const unsigned t = l.target(p, a);
        for (int v = 0; v < 256; v++) {
            // All 256 operand values are tried. A branch can reach from a + 2 - 128 to a + 2 +
            // 127; a JMP or JSR keeps its high byte, so from $8153 it can only move within
            // $8100-$81FF. The value that gives the old target is left out, since it would change
            // nothing.
            const unsigned t2 = l.branch(p, a) ? (a + 2 + int8_t(v)) & 0xFFFF : (t & 0xFF00) | unsigned(v);
            if (t2 != t && ok(a, t, t2)) {
                *out = {Laid::offset(p, a + 1), uint8_t(v)};
                return true;
            }
        }
    }
    return false;
}

// A byte of an instruction of the page that `which` picks, changed to `value`.
bool set_byte(const Laid& l, const XlGamePage& p, const std::set<unsigned>& starts,
              const std::function<bool(unsigned a, XlOpcode e, unsigned word)>& which, unsigned index, uint8_t value,
              Change* out)
{
    // The first instruction that fits, by address, is changed. `index` counts from its opcode: 0
    // is the opcode, 1 the low operand byte and 2 the high one.
    for (unsigned a : starts)
        if (which(a, l.insn(p, a), l.word(p, a))) {
            *out = {Laid::offset(p, a + index), value};
            return true;
        }
    return false;
}

} // namespace

TEST(GameMap, ChangedByteOffAFigureIsRefusedNamingItAndItsPage)
{
    // One changed byte that takes the image off one figure of one page and
    // keeps every figure before it: the check names that figure and the page.
    Laid l;
    std::string err;
    ASSERT_TRUE(lay_fixture(&l, &err)) << err;
    const XlGameMap& map = xl_game_map();
    auto index = [&](unsigned bank, unsigned quarter) {
        for (size_t i = 0; i < map.pages.size(); i++)
            if (map.pages[i].bank == bank && map.pages[i].quarter == quarter)
                return i;
        return size_t(0);
    };
    const size_t b16q0 = index(16, 0), b16q1 = index(16, 1), b24q0 = index(24, 0), b24q2 = index(24, 2);
    const XlGamePage& p0 = map.pages[b16q0];
    const XlGamePage& p1 = map.pages[b16q1];
    const XlGamePage& p24 = map.pages[b24q0];
    const std::set<unsigned>& s0 = l.starts[b16q0];
    const std::set<unsigned>& s1 = l.starts[b16q1];
    const std::set<unsigned>& s24 = l.starts[b24q0];
    auto in0 = [&](unsigned t) { return s0.count(t) > 0; };
    // True if the new target lies on the same side of the instruction as the old one. From $8100,
    // a move from $8153 to $8120 stays forward. A target equal to `a` counts as forward, so cases
    // that mustn't make a self-loop exclude it themselves.
    auto same_way = [](unsigned a, unsigned t, unsigned t2) { return (t2 < a) == (t < a); };
    std::map<unsigned, int> uses0; // the targets of the transfers into the page of $800A
    for (unsigned a : s0)
        if ((l.branch(p0, a) || l.insn(p0, a).op == XL_JMP || l.insn(p0, a).op == XL_JSR) && in0(l.target(p0, a)))
            uses0[l.target(p0, a)]++;
    auto covered = [&](const XlGamePage& p, const std::set<unsigned>& s, unsigned x) {
        // True if `x` is any byte of an instruction, opcode or operand. Addresses for which it is
        // false lie in the gaps between the page's instructions.
        for (unsigned a : s)
            if (x >= a && x < a + xl_step_length(l.at(p, a)))
                return true;
        return false;
    };
    const struct
    {
        size_t page;
        const char* key;
        // Finds the byte for this case and answers false if the page has none. These functions
        // refer to local variables of the test, so they can't be kept beyond it.
        std::function<bool(Change*)> find;
    } cases[] = {
        {b16q0, "jsr $8153",
         [&](Change* c) {
             // One call to $8153 goes to another start of the same page in the same direction. It
             // stays a JSR within the page, so only the calls to that one address become fewer.
             return aim_anew(
                 l, p0, s0, [](unsigned, XlOp op, unsigned t) { return op == XL_JSR && t == 0x8153; },
                 [&](unsigned a, unsigned t, unsigned t2) { return in0(t2) && t2 != a && same_way(a, t, t2); }, c);
         }},
        {b16q1, "jmp-next",
         [&](Change* c) {
             // A JMP takes three bytes, so a + 3 is the instruction right after it. A longer
             // forward jump is shortened to land there: one at $8500 is aimed at $8503.
             return aim_anew(
                 l, p1, s1,
                 [&](unsigned a, XlOp op, unsigned t) { return op == XL_JMP && s1.count(t) && t > a + 3 && s1.count(a + 3); },
                 [](unsigned a, unsigned, unsigned t2) { return t2 == a + 3; }, c);
         }},
        {b16q0, "fold $8005",
         [&](Change* c) {
             // A taken branch that crosses a 256-byte boundary first reads with the old high byte
             // and the new low byte. From $80xx to $8105 that read is at $8005. The new target is
             // still in $81xx, so the crossing stays and only the address of the read moves.
             return aim_anew(
                 l, p0, s0, [](unsigned a, XlOp, unsigned t) { return t == 0x8105 && (a + 2) >> 8 == 0x80; },
                 [&](unsigned a, unsigned, unsigned t2) { return in0(t2) && t2 > a && t2 >> 8 == 0x81 && t2 != 0x8105; },
                 c);
         }},
        {b16q0, "read-abs-below",
         [&](Change* c) {
             // Changing the high byte to $04 gives $04xx, which is still below $800A. The figure
             // must therefore hold more than the number of reads under that limit.
             return set_byte(
                 l, p0, s0, [](unsigned, XlOpcode e, unsigned w) { return e.mode == XL_ABS && e.op == XL_LDA && w < 0x800A; },
                 2, 0x04, c);
         }},
        {b16q0, "jmp-out $8400-$87FF",
         [&](Change* c) {
             // High byte $88 lies just above the range in the key: $8412 would become $8812. The
             // jump still leaves the page, so it remains a jump out.
             return set_byte(
                 l, p0, s0, [&](unsigned a, XlOpcode e, unsigned w) { return e.op == XL_JMP && !in0(w) && w != a; }, 2,
                 0x88, c);
         }},
        {b16q0, "targets-in",
         [&](Change* c) {
             return aim_anew(
                 l, p0, s0,
                 [&](unsigned, XlOp op, unsigned t) {
                     // The old target must be used more than once, so that it stays a target after
                     // one transfer leaves it. As the new one isn't a target yet, the number of
                     // different targets goes up by one while the number of transfers stays the
                     // same.
                     return (op == XL_JMP || op == XL_JSR) && in0(t) && t != 0x8153 && uses0.at(t) > 1;
                 },
                 [&](unsigned a, unsigned t, unsigned t2) {
                     return in0(t2) && !uses0.count(t2) && t2 != a && t2 != a + 3 && same_way(a, t, t2);
                 },
                 c);
         }},
        {b16q0, "targets:jsr-out",
         [&](Change* c) {
             // Collects the outside addresses already called. The new target is a start of the
             // neighbouring page that isn't among them, so the calls keep their number and reach a
             // new address.
             std::set<unsigned> used;
             for (unsigned a : s0)
                 if (l.insn(p0, a).op == XL_JSR && !in0(l.word(p0, a)))
                     used.insert(l.word(p0, a));
             return aim_anew(
                 l, p0, s0, [&](unsigned, XlOp op, unsigned t) { return op == XL_JSR && !in0(t); },
                 [&](unsigned, unsigned, unsigned t2) { return s1.count(t2) && !used.count(t2); }, c);
         }},
        {b16q1, "out-entries",
         [&](Change* c) {
             // The new target stays below $8400 but is not an instruction start of the first page.
             // The jump leads to the same neighbour as before, at an address where no entry
             // exists.
             std::set<unsigned> used;
             for (unsigned a : s1)
                 if (l.insn(p1, a).op == XL_JMP && !s1.count(l.word(p1, a)))
                     used.insert(l.word(p1, a));
             return aim_anew(
                 l, p1, s1, [&](unsigned, XlOp op, unsigned t) { return op == XL_JMP && !s1.count(t); },
                 [&](unsigned, unsigned, unsigned t2) { return t2 < 0x8400 && !in0(t2) && !used.count(t2); }, c);
         }},
        {b16q0, "store abs",
         [&](Change* c) {
             // Only the low address byte changes, making the store go to $400D. The opcode and its
             // length stay, so the instruction starts don't move.
             return set_byte(
                 l, p0, s0, [](unsigned, XlOpcode e, unsigned w) { return e.op == XL_STA && e.mode == XL_ABS && w == 0x400C; },
                 1, 0x0D, c);
         }},
        {b16q0, "store abs", // the one store to $400C goes to $4000 too: $400C is missing
         [&](Change* c) {
             return set_byte(
                 l, p0, s0, [](unsigned, XlOpcode e, unsigned w) { return e.op == XL_STA && e.mode == XL_ABS && w == 0x400C; },
                 1, 0x00, c);
         }},
        {b16q1, "store indexed base",
         [&](Change* c) {
             // The instruction remains an STA indexed by X; only the low byte of its base address
             // becomes $04.
             return set_byte(
                 l, p1, s1, [](unsigned, XlOpcode e, unsigned) { return e.op == XL_STA && e.mode == XL_ABX; }, 1, 0x04, c);
         }},
        {b24q0, "folded",
         [&](Change* c) {
             // A crossing branch whose uncorrected read moves from the page's
             // instructions into a gap.
             auto cross = [](unsigned a, unsigned t) { return (t ^ (a + 2)) & 0xFF00; };
             auto read = [](unsigned a, unsigned t) { return ((a + 2) & 0xFF00) | (t & 0xFF); };
             std::set<unsigned> outside;
             // Gathers the extra reads the page already makes: those of its crossing branches, and
             // the byte after each one-byte instruction, which the processor fetches and discards.
             // A read that is already here would add no new address and could leave the figure as
             // it was.
             for (unsigned a : s24)
                 if (l.branch(p24, a) && cross(a, l.target(p24, a)))
                     outside.insert(read(a, l.target(p24, a)));
                 else if (xl_step_length(l.at(p24, a)) == 1)
                     outside.insert(a + 1);
             return aim_anew(
                 l, p24, s24,
                 [&](unsigned a, XlOp, unsigned t) {
                     return l.branch(p24, a) && cross(a, t) && covered(p24, s24, read(a, t));
                 },
                 [&](unsigned a, unsigned t, unsigned t2) {
                     // The changed branch must still cross in the same direction and land on a
                     // start. Only its extra read may differ, by falling into a gap at an address
                     // not read so far.
                     return s24.count(t2) && same_way(a, t, t2) && cross(a, t2) && !covered(p24, s24, read(a, t2)) &&
                            !outside.count(read(a, t2));
                 },
                 c);
         }},
        {b24q0, "read-abx-gap",
         [&](Change* c) {
             return set_byte(
                 l, p24, s24,
                 [&](unsigned, XlOpcode e, unsigned w) {
                     // Picks an operation up to XL_SBX in the enumeration's order whose base
                     // address lies in a gap of the page. High byte $02 then takes the base out of
                     // the page altogether.
                     return e.mode == XL_ABX && e.op <= XL_SBX && w >= p24.first && w <= p24.last && !covered(p24, s24, w);
                 },
                 2, 0x02, c);
         }},
        {b24q0, "jsr-out $C000-$CFFF",
         [&](Change* c) {
             // High byte $DE puts the call at $DExx, outside the range in the key, while it stays
             // a JSR.
             return set_byte(
                 l, p24, s24, [](unsigned, XlOpcode e, unsigned w) { return e.op == XL_JSR && w >= 0xC000 && w < 0xD000; },
                 2, 0xDE, c);
         }},
        {b24q2, "tpl:abs,X read",
         [&](Change* c) {
             // $B9 is LDA abs,Y and $BD is LDA abs,X. Both take three bytes, so the starts stay
             // and only the kind of instruction changes.
             return set_byte(
                 l, map.pages[b24q2], l.starts[b24q2],
                 [&](unsigned a, XlOpcode, unsigned) { return l.at(map.pages[b24q2], a) == 0xB9; }, 0, 0xBD, c);
         }},
    };
    for (const auto& c : cases) {
        const XlGamePage& p = map.pages[c.page];
        // The first address of the quarter, as the message prints it: window 5 and quarter 0 give
        // $8000 + 5 * $1000 = $D000, so the page reads $D000-$D3FF.
        const unsigned q = 0x8000 + xl_game_window(p) * 0x1000 + p.quarter * 0x400;
        char page[32];
        std::snprintf(page, sizeof page, "bank %u page $%04X-$%04X: ", p.bank, q, q + 0x3FF);
        Change change{};
        ASSERT_TRUE(c.find(&change)) << page << "no byte found for \"" << c.key << "\"";
        std::vector<uint8_t> changed = l.prg;
        changed[change.offset] = change.value;
        EXPECT_FALSE(check_image(write_prg("off_figure.nes", changed), &err)) << c.key;
        // A match at position 0 means that the message begins with the page. The key is then
        // searched with its quotes, so a longer key that contains it doesn't count.
        EXPECT_EQ(err.rfind(page, 0), 0u) << c.key << ": " << err;
        const std::string quoted = std::string("\"").append(c.key).append("\"");
        EXPECT_NE(err.find(quoted), std::string::npos) << c.key << ": " << err;
    }
}

TEST(GameMap, PinnedBytesAndTheCartridgeAreChecked)
{
    std::vector<uint8_t> prg;
    std::string err;
    ASSERT_TRUE(xl_game_fixture(&prg, &err)) << err;
    // The idle loop's target, the boundary instruction's operand.
    const struct
    {
        // Counted in the PRG data. Bank 28 plus 0x072 is $C072, the low byte of the target of the
        // loop at $C071; bank 30 plus 0 is $E000. Both are operand bytes, so no instruction length
        // changes and only the comparison of the value can refuse them.
        size_t offset;
        uint8_t value;
        const char* names;
    } pins[] = {
        {28 * 4096 + 0x072, 0x72, "at $C072 the image holds $72, the game's $71"},
        {30 * 4096 + 0x000, 0x05, "at $E000 the image holds $05, the game's $04"},
    };
    for (const auto& pin : pins) {
        std::vector<uint8_t> changed = prg;
        changed[pin.offset] = pin.value;
        EXPECT_FALSE(check_image(write_prg("pinned.nes", changed), &err));
        EXPECT_NE(err.find(pin.names), std::string::npos) << err;
    }
    // Another board, another PRG size: not the game's cartridge.
    Prg small(64 * 1024);
    EXPECT_FALSE(check_image(write_image("small.nes", 2, small), &err));
    EXPECT_NE(err.find("the cartridge is not the game's: 64 KB of PRG ROM"), std::string::npos) << err;
    Prg other(128 * 1024);
    // The game's own bytes under another board number, so the refusal can come only from the
    // board.
    other.bytes = prg;
    EXPECT_FALSE(check_image(write_image("mmc1.nes", 1, other), &err));
    EXPECT_NE(err.find("the cartridge is not the game's: board 1"), std::string::npos) << err;
}

TEST(GameMap, TranslatorRefusesAnotherImageAndWritesNothing)
{
    std::vector<uint8_t> prg;
    std::string err;
    ASSERT_TRUE(xl_game_fixture(&prg, &err)) << err;
    // The exclusive or with $FF turns every bit over, so the byte is sure to differ whatever the
    // fixture holds there.
    prg[29 * 4096 + 0x0C2] ^= 0xFF; // the first opcode of page $D0C2
    const std::string rom = write_prg("other.nes", prg);
    const std::string target = scratch("other.target");
    write_text(target, "rom = " + rom + "\nprogram = game\ntitle = Vorthune\nmap = game\n");
    const std::string out = scratch("other_out");
    const ProgramRun r = run_program(VORTHUNE_TRANSLATE_EXE, {target, out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not the image the game's translation was made from: bank 29 page $D000-$D3FF"),
              std::string::npos)
        << r.err;
    // The exit code alone wouldn't show that the output stayed unwritten, so the dispatch data is
    // looked for as well.
    EXPECT_TRUE(read_text(out + "/translated/dispatch_data.inc").empty());
}

TEST(GameMap, AnyChangedByteIsAnsweredWithoutHarm)
{
    // Bytes changed all over the translated banks: each image is accepted or
    // refused with a message, never anything worse.
    std::vector<uint8_t> prg;
    std::string err;
    ASSERT_TRUE(xl_game_fixture(&prg, &err)) << err;
    const unsigned banks[] = {16, 24, 25, 26, 28, 29, 30, 31};
    // A fixed start value repeats the changes on each run of the test, so a failure can be studied
    // again.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, and the callers take
        // remainders by powers of two, which use just the low bits. Dropping eight bits gives them
        // better ones.
        return seed >> 8;
    };
    int refused = 0;
    for (int i = 0; i < 150; i++) {
        std::vector<uint8_t> changed = prg;
        const size_t off = size_t(banks[next() % 8]) * 4096 + next() % 4096;
        // The new value can equal the old one, or fall on a byte the check doesn't look at. An
        // accepted image is therefore a valid result, and only refusals have their message tested.
        changed[off] = uint8_t(next());
        const bool ok = check_image(write_prg("fuzzed.nes", changed), &err);
        if (!ok) {
            refused++;
            EXPECT_NE(err.find("at $"), std::string::npos) << err;
        }
    }
    // Shows that the loop reached the refusal branch at all; otherwise the message test inside it
    // might never have run.
    EXPECT_GT(refused, 0);
}

TEST(GameMap, HistogramPagesCountWhatTheInterpreterCounts)
{
    // With HR_PCHIST the dispatcher takes the histogram variants of the
    // regions; they count every instruction start as the interpreter does.
    const std::string a = scratch("game.native.pchist"), b = scratch("game.interp.pchist");
    // Both runs write their hashes to the same file. That does no harm, as this test compares only
    // the histogram files, which have a path for each run.
    const std::vector<std::string> args = {fixture_path(), "--headless", "--frames", "60", "--hash-out",
                                           scratch("game.pchist.hash")};
    std::vector<std::string> interp = args;
    interp.push_back("--interp-only");
    const ProgramRun n = run_program(VORTHUNE_GAME_RUNNER, args, 300, {{"HR_PCHIST", a}});
    const ProgramRun i = run_program(VORTHUNE_GAME_RUNNER, interp, 300, {{"HR_PCHIST", b}});
    ASSERT_EQ(n.code, 0) << n.err;
    ASSERT_EQ(i.code, 0) << i.err;
    const std::string ha = read_text(a);
    // Two runs that wrote no histogram would compare equal, so the native one must hold something
    // first.
    EXPECT_FALSE(ha.empty());
    EXPECT_EQ(ha, read_text(b));
}

TEST(GameMap, AnINesCopyOfTheImageRunsWithTheGamesRow)
{
    // The same program under a plain iNES header: the game's row of the
    // database gives it submapper 2, and the runner accepts it.
    const std::string nes = read_text(fixture_path());
    ASSERT_GT(nes.size(), 16u);
    // An iNES or NES 2.0 header is 16 bytes long. All that follows is taken as PRG data, and
    // write_prg puts a new header in front of it.
    std::vector<uint8_t> prg(nes.begin() + 16, nes.end());
    const std::string copy = write_prg("ines.nes", prg);
    const ProgramRun r = run_program(VORTHUNE_GAME_RUNNER, {copy, "--frames", "2"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Exit code 0 isn't enough: the runner must also not have reported on its error output that
    // the image differs.
    EXPECT_EQ(r.err.find("differs"), std::string::npos) << r.err;
}
