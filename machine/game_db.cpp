// The built-in game database and the header fix-up it drives.
#include "platform/checksum.h"
#include "machine/rom.h"
#include "machine/rom_db.h"

namespace {

// Corrects cartridge header fields from a CRC-keyed row table and from a few board rules. The row
// header is expanded through this macro into two separate arrays with the same contents, and a
// build with a target include also gets a one-image array. The fix-up tries the table first, then
// a single known dump, then per-board defaults, and stops at the first of the first two that
// applies.
#define CYC_DB_ROW(crc, mapper, alt, sub, mirror, override_, ram, nvram, four, prg, chr)              \
    CycGameDbEntry{crc, mapper, alt, sub, CYC_DB_MIRROR_##mirror, override_, 0, ram, nvram, four, {0, 0, 0}, \
                   prg, chr},

// The runtime's checks and the loader each read their own copy.
const CycGameDbEntry runtime_rows[] = {
#include "machine/game_db_rows.h"
};
const CycGameDbEntry load_rows[] = {
#include "machine/game_db_rows.h"
};

#if __has_include("machine/game_db_target.inc")
const CycGameDbEntry game_row[] = {
#include "machine/game_db_target.inc"
};
#endif

#undef CYC_DB_ROW

// The CRC is the last operand, so short-circuiting computes it only once every header field has
// matched.
bool is_mmc1_as_257(const CycRomHeader* h, const uint8_t* data, size_t length)
{
    // One known NES 2.0 dump that names board 257 for an SNROM cartridge.
    return h->nes2 && h->mapper == 257 && h->submapper == 0 && h->console_type == 0 && !h->trainer &&
           !h->four_screen && !h->vertical_mirroring && h->battery && h->prg_size == 128 * 1024 &&
           h->chr_size == 0 && h->prg_ram_size == 0 && h->prg_nvram_size == 8192 &&
           h->chr_ram_size == 32768 && h->chr_nvram_size == 0 && h->timing == 0 &&
           length == 128 * 1024 && cyc_crc32(0, data, length) == 0x67E03149u;
}

}  // namespace

const CycGameDbEntry* cyc_game_db(size_t* count)
{
    *count = sizeof runtime_rows / sizeof runtime_rows[0];
    return runtime_rows;
}

const CycGameDbEntry* cyc_game_db_load(size_t* count)
{
    *count = sizeof load_rows / sizeof load_rows[0];
    return load_rows;
}

const CycGameDbEntry* cyc_game_db_game_row()
{
#if __has_include("machine/game_db_target.inc")
    return game_row;
#else
    return nullptr;
#endif
}

void cyc_rom_db_fixup_with(const CycGameDbEntry* db, size_t rows, CycRomHeader* h, const uint8_t* data,
                           size_t length)
{
    // An NES 2.0 header is taken at its word, except for mappers 185 and 210 with submapper 0,
    // which leave the variant open.
    bool lookup = !h->nes2 || ((h->mapper == 185 || h->mapper == 210) && h->submapper == 0);
    if (lookup) {
        uint32_t c = cyc_crc32(0, data, length);
        for (size_t i = 0; i < rows; ++i) {
            const CycGameDbEntry& r = db[i];
            // The header must name either of the row's mappers: CRC 0x077A9F0E with mapper 19 or
            // 210 becomes 210 submapper 1, while any other mapper leaves that row unused.
            if (r.crc32 != c || (r.mapper != h->mapper && r.alt_mapper != h->mapper))
                continue;
            h->mapper = r.mapper;
            h->submapper = r.submapper;
            if (r.mirroring != CYC_DB_MIRROR_KEEP)
                h->vertical_mirroring = r.mirroring == CYC_DB_MIRROR_VERTICAL;
            // Unlike mirroring, this has no keep value, so a matching row always replaces the
            // header's bit.
            h->four_screen = r.four_screen;
            if (r.ram_override) {
                h->prg_ram_size = r.prg_ram_size;
                h->prg_nvram_size = r.prg_nvram_size;
                h->battery = r.prg_nvram_size != 0;
            }
            // A matching row is final; the board defaults below are not applied on top.
            return;
        }
    }

    if (is_mmc1_as_257(h, data, length)) {
        h->mapper = 1;
        return;
    }

    switch (h->mapper) {
    case 78:
        // iNES images of the Irem variant use the four-screen bit to mean switchable H/V mirroring.
        if (!h->nes2 && h->submapper == 0 && h->four_screen) {
            h->submapper = 3;
            h->four_screen = 0;
        }
        break;
    case 80: case 82: case 207: case 552:
        // Either size being nonzero keeps the header's RAM.
        if (h->prg_ram_size + h->prg_nvram_size == 0)
            h->prg_ram_size = (h->mapper == 82 || h->mapper == 552) ? 5120 : 128;
        break;
    case 210:
        if (h->submapper == 0)
            h->submapper = h->battery ? 1 : 2;
        break;
    default:
        break;
    }
}

void cyc_rom_db_fixup(CycRomHeader* header, const uint8_t* data, size_t length)
{
    size_t rows = 0;
    const CycGameDbEntry* db = cyc_game_db(&rows);
    cyc_rom_db_fixup_with(db, rows, header, data, length);
}
