// The game's page figures (data/game_page_figures.tsv) were written down
// from the game's description of its pages, apart from the code map. The map
// must hold every one of them and nothing the table does not give, so an edit
// of the map that disagrees fails here. The fixture image cannot show such a
// fault: it is made from the map, wrong value and all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/game_map.h"

namespace {

// The table is compared as text, so digit count and letter case matter: 0x84 must come out as
// "$0084" to match.
std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%04X", v);
    return b;
}

std::string hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%02X", v);
    return b;
}

// Keeps the order of the vector, so the same addresses in another order count as a different
// value. An empty vector gives an empty string.
std::string list(const std::vector<uint16_t>& v)
{
    std::string s;
    for (uint16_t a : v)
        s += (s.empty() ? "" : ",") + hex4(a);
    return s;
}

struct Value
{
    std::string value;
    bool optional; // names the table may leave to the code
};

// Every value the map holds, keyed as the table writes it.
std::map<std::string, Value> map_values()
{
    std::map<std::string, Value> out;
    const XlGameMap& m = xl_game_map();
    // The tab joins page and key just as table() keeps its first two columns. A second put under
    // the same key replaces the first, so keys must differ within a page.
    auto put = [&](const std::string& page, const std::string& key, const std::string& value, bool optional = false) {
        out[page + "\t" + key] = Value{value, optional};
    };
    for (const XlGamePage& p : m.pages) {
        // The page is named by its bank and the CPU address where it begins. Bank 5, window 2,
        // quarter 3 gives 0x8000 + 0x2000 + 0xC00, so "5:$AC00".
        const std::string page = std::to_string(p.bank) + ":" +
                                 hex4(0x8000 + xl_game_window(p) * 0x1000 + p.quarter * 0x400);
        put(page, "first", hex4(p.first));
        put(page, "last", hex4(p.last));
        put(page, "starts", std::to_string(p.starts));
        for (int v = 0; v < 4; v++)
            put(page, "name.v" + std::to_string(v), p.names[v], true);
        for (const XlGameRun& r : p.runs) {
            // Bounds and flags are part of the key, and only the count of starts is the value. A
            // wrong bound therefore shows up as two faults: the table's run is lacking and the
            // map's run is not given.
            std::string key = "run " + hex4(r.first) + "-" + hex4(r.last) + (r.to_byte ? " to-byte" : " to-start");
            key += std::string(r.overlaps ? " overlaps" : "") + (r.decoded ? " decoded" : "");
            put(page, key, std::to_string(r.starts));
        }
        // With the search off or no gaps there is no key at all, so a gaps row in the table for
        // such a page is reported as lacking.
        if (p.search.on && !p.search.gaps.empty()) {
            std::string gaps;
            for (unsigned g : p.search.gaps)
                gaps += (gaps.empty() ? "" : ",") + std::to_string(g);
            put(page, "gaps", gaps);
        }
        for (uint16_t a : p.non_entries)
            put(page, "non-start " + hex4(a), "yes");
        for (const XlGamePin& pin : p.pins)
            put(page, "byte " + hex4(pin.addr) + (pin.operand ? " operand" : " opcode"), hex2(pin.value));
        for (const XlGameFigure& f : p.figures)
            put(page, f.key, std::to_string(f.value));
        if (!p.stores.abs.empty())
            put(page, "set:store abs", list(p.stores.abs));
        if (!p.stores.indexed_base.empty())
            put(page, "set:store indexed base<=", list(p.stores.indexed_base));
    }
    for (const XlGameRecord& r : m.records) {
        // The star stands where a page has its address, which keeps a bank's record apart from the
        // keys of its pages.
        const std::string page = std::to_string(r.bank) + ":*";
        put(page, "record.window", std::to_string(r.window));
        put(page, "record.starts", std::to_string(r.starts));
        put(page, "record.bitmap", r.entries, true);
        for (int v = 0; v < 4; v++)
            put(page, "record.pages.v" + std::to_string(v), r.pages[v], true);
        for (const XlGameFigure& f : r.figures)
            put(page, f.key, std::to_string(f.value));
    }
    put("*", "boundary.addr", hex4(m.boundary_addr));
    put("*", "boundary.operand", hex2(m.boundary_operand));
    return out;
}

std::map<std::string, std::string> table()
{
    std::map<std::string, std::string> out;
    std::ifstream in(std::string(VORTHUNE_TOOLS_TEST_DIR) + "/data/game_page_figures.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // With no tab at all, a + 1 wraps to 0 and the second search finds nothing either; the
        // test below drops the line.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // The key is the first two columns with their tab; the value is the whole rest of the
        // line.
        const std::string key = line.substr(0, b);
        // emplace keeps the first value of a repeated key, and the reading goes on after the
        // failure is noted.
        EXPECT_TRUE(out.emplace(key, line.substr(b + 1)).second) << "the table gives " << key << " twice";
    }
    return out;
}

} // namespace

TEST(GamePageFigures, TheMapHoldsEveryFigureOfTheTableAndNoOther)
{
    const std::map<std::string, std::string> want = table();
    // A file that cannot be opened yields an empty table, and the test stops here instead of
    // listing nearly the whole map as faults.
    ASSERT_GT(want.size(), 1000u) << "the table of the game's page figures was not read";
    const std::map<std::string, Value> have = map_values();
    std::ostringstream faults;
    unsigned n = 0;
    for (const auto& [key, value] : want) {
        auto it = have.find(key);
        // The comma keeps the count inside the unbraced branch; a separate statement would break
        // the else.
        if (it == have.end())
            faults << "the map lacks " << key << " = " << value << "\n", n++;
        else if (it->second.value != value)
            faults << key << ": the map holds " << it->second.value << ", the game's pages " << value << "\n", n++;
    }
    // Being optional excuses only a missing row: where the table does give the value, the loop
    // above has already compared it.
    for (const auto& [key, value] : have)
        if (!value.optional && !want.count(key))
            faults << "the map holds " << key << " = " << value.value << ", which the game's pages do not give\n", n++;
    EXPECT_EQ(n, 0u) << faults.str();
}
