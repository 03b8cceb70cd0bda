// The test ROM's tables: page pointers at $8100, page names and test entries
// (name up to an $FF, the result address, two bytes the harness skips).
#include "runtime/acccoin_rom.h"

#include "runtime/acccoin.h"

namespace {

constexpr uint16_t k_page_table = 0x8100;

// A CPU address of the program data lies at (A - $8000) AND (size - 1); the
// mask keeps every offset inside the image whatever its size.
uint8_t rom_byte(const CycAcccoinRom *rom, uint16_t addr)
{
    return rom->prg[(uint32_t(addr) - 0x8000u) & uint32_t(rom->size - 1)];
}

bool walk_byte(CycAcccoinWalk *w, uint8_t *out)
{
    if (*w->budget == 0)
        return false;
    *w->budget -= 1;
    *out = rom_byte(&w->rom, w->at);
    w->at = uint16_t(w->at + 1);
    return true;
}

// A name up to its $FF; false when the walk runs out first.
bool walk_name(CycAcccoinWalk *w, char name[96])
{
    int len = 0;
    for (;;) {
        uint8_t b;
        if (!walk_byte(w, &b)) {
            name[len] = 0;
            return false;
        }
        if (b == 0xFF)
            break;
        if (len < 95)
            name[len++] = (b >= 0x20 && b <= 0x7E) ? char(b) : '?';
    }
    name[len] = 0;
    return true;
}

uint16_t pointer_at(const CycAcccoinRom *rom, uint16_t addr)
{
    return uint16_t(rom_byte(rom, addr) | rom_byte(rom, uint16_t(addr + 1)) << 8);
}

}  // namespace

unsigned cyc_acccoin_page_count(const CycAcccoinRom *rom)
{
    if (!rom->prg || rom->size <= 0x100)
        return 0;
    const uint16_t first = pointer_at(rom, k_page_table);
    if (first < k_page_table)
        return 0;
    unsigned count = unsigned(first - k_page_table) / 2;
    const size_t room = (rom->size - 0x100) / 2;  // pointers that fit after $8100
    return count < room ? count : unsigned(room);
}

bool cyc_acccoin_page_begin(CycAcccoinWalk *walk, const CycAcccoinRom *rom, unsigned page,
                            size_t *budget, char name[96])
{
    name[0] = 0;
    if (page >= cyc_acccoin_page_count(rom))
        return false;
    walk->rom = *rom;
    walk->at = pointer_at(rom, uint16_t(k_page_table + 2 * page));
    walk->budget = budget;
    return walk_name(walk, name);
}

bool cyc_acccoin_page_next(CycAcccoinWalk *walk, CycAcccoinEntry *entry)
{
    if (*walk->budget == 0)
        return false;
    const uint8_t first = rom_byte(&walk->rom, walk->at);
    if (first == 0xFF)
        return false;  // the page ends where the next entry would begin
    if (!walk_name(walk, entry->name))
        return false;
    uint8_t lo, hi, skip;
    if (!walk_byte(walk, &lo) || !walk_byte(walk, &hi) || !walk_byte(walk, &skip) ||
        !walk_byte(walk, &skip))
        return false;
    entry->result = uint16_t(lo | hi << 8);
    return true;
}

uint16_t cyc_spam_result_address(const uint8_t *prg, size_t prg_size, unsigned page, int row)
{
    const CycAcccoinRom rom = {prg, prg_size};
    CycAcccoinWalk walk;
    CycAcccoinEntry entry;
    char name[96];
    size_t budget = prg_size;
    if (row < 0 || !cyc_acccoin_page_begin(&walk, &rom, page, &budget, name))
        return 0;
    for (int i = 0; cyc_acccoin_page_next(&walk, &entry); ++i)
        if (i == row)
            return entry.result;
    return 0;
}
