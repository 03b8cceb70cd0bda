// iNES and NES 2.0 header parsing and the full parse with size correction and
// database fix-up. Nothing here allocates or reads past the image it is given.
#include "platform/checksum.h"
#include "machine/rom.h"
#include "machine/rom_db.h"

#include <cstring>

namespace {

// Decodes the 16 header bytes into a CycRomHeader, then checks that description against the file
// itself. The two full parses each hand a database copy to parse_full, which runs
// cyc_rom_parse_header, may correct an iNES CHR size, checks that PRG and CHR are all present, and
// applies the database last. Results are built in a local header and copied out only on success,
// so a failed call leaves the caller's header zeroed.
constexpr uint32_t KB = 1024;

bool has_default_prg_ram(unsigned mapper, uint8_t chr_banks, bool battery)
{
    switch (mapper) {
    case 1: case 4: case 5: case 68: case 69: case 118: case 155:
    case 10: case 21: case 23: case 24: case 25: case 26: case 73: case 85:
        return true;
    case 34:
        return chr_banks >= 2;  // NINA-001 carries its RAM; BNROM has none
    case 18: case 19: case 210: case 206:
        return battery;
    default:
        return false;
    }
}

void parse_ines_memory(const uint8_t* b, CycRomHeader* h)
{
    h->prg_size = uint32_t(b[4]) * 16 * KB;
    h->chr_size = uint32_t(b[5]) * 8 * KB;

    uint32_t ram = uint32_t(b[8]) * 8 * KB;
    // A zero size byte does not mean no RAM on these boards: 1 and 155 get 32 KB, 5 gets 64 KB,
    // the others 8 KB. Mapper and battery must be filled in before this call.
    if (b[8] == 0 && has_default_prg_ram(h->mapper, b[5], h->battery))
        ram = (h->mapper == 1 || h->mapper == 155) ? 32 * KB : h->mapper == 5 ? 64 * KB : 8 * KB;
    if (h->battery)
        h->prg_nvram_size = ram;
    else
        h->prg_ram_size = ram;

    switch (h->mapper) {
    case 16:  // the save lives in a 256-byte EEPROM
        h->prg_ram_size = 0;
        h->prg_nvram_size = h->battery ? 256 : 0;
        break;
    case 80: case 82: case 207: {  // Taito X1 internal RAM
        uint32_t n = h->mapper == 82 ? 5120 : 128;
        h->prg_ram_size = h->battery ? 0 : n;
        h->prg_nvram_size = h->battery ? n : 0;
        break;
    }
    // Board 153 gets its save memory even without the battery bit, as does 159 below;
    // cyc_rom_header_valid accepts no other size for either.
    case 153:
        h->prg_ram_size = 0;
        h->prg_nvram_size = 8 * KB;
        break;
    case 157:
        h->prg_ram_size = 0;
        h->prg_nvram_size = h->battery ? 128 : 0;
        break;
    case 159:
        h->prg_ram_size = 0;
        h->prg_nvram_size = 128;
        break;
    case 210:
        if (!h->battery)
            h->prg_ram_size = h->prg_nvram_size = 0;
        break;
    default:
        break;
    }

    if (h->chr_size == 0)
        h->chr_ram_size = h->mapper == 13 ? 16 * KB : h->mapper == 96 ? 32 * KB : 8 * KB;
    if (h->mapper == 119)
        h->chr_ram_size = 8 * KB;
    if (h->mapper == 77) {
        h->chr_ram_size = 8 * KB;
        h->four_screen = 1;
    }
}

// NES 2.0 RAM sizes are shift counts: 7 gives 64 << 7 = 8192 bytes, and 0 means none, not 64.
uint32_t ram_nibble(uint8_t n) { return n ? 64u << n : 0; }

bool parse_full(const uint8_t* image, size_t size, CycRomHeader* out, const CycGameDbEntry* db, size_t rows)
{
    CycRomHeader h;
    if (!cyc_rom_parse_header(image, size, &h))
        return false;
    // Without this, size - h.data_offset below would wrap for a file that ends inside its trainer.
    if (h.data_offset > size)
        return false;

    // An iNES dump whose CHR size byte is wrong: trust a database row that
    // describes exactly this file.
    uint64_t described = h.data_offset + uint64_t(h.prg_size) + h.chr_size;
    // A header with 32 KB PRG and 8 KB CHR describes 40976 bytes; if the file has 65552 and the
    // matching row lists 32 KB of each, chr_size becomes 32 KB. A header without CHR ROM is left
    // alone, as it already has CHR-RAM.
    if (!h.nes2 && !h.trainer && size != described) {
        uint32_t c = cyc_crc32(0, image + 16, size - 16);
        for (size_t i = 0; i < rows; ++i) {
            const CycGameDbEntry& r = db[i];
            if (r.crc32 == c && r.prg_size == h.prg_size && r.chr_size != 0 && h.chr_size != 0 &&
                (h.mapper == r.mapper || h.mapper == r.alt_mapper) &&
                uint64_t(size) == h.data_offset + uint64_t(r.prg_size) + r.chr_size) {
                h.chr_size = r.chr_size;
                break;
            }
        }
    }

    uint64_t data_length = uint64_t(h.prg_size) + h.chr_size;
    if (size - h.data_offset < data_length)
        return false;

    // A header that states its PRG-RAM on these boards is believed over the database.
    bool keep_ram = !h.nes2 && image[8] != 0 &&
                    (h.mapper == 1 || h.mapper == 2 || h.mapper == 4 || h.mapper == 155);
    uint32_t ram = h.prg_ram_size, nvram = h.prg_nvram_size;

    // The range covers exactly PRG and CHR, so neither a trainer nor trailing bytes disturb the
    // CRC that keys the rows.
    cyc_rom_db_fixup_with(db, rows, &h, image + h.data_offset, size_t(data_length));

    // With a nonzero size byte these boards have all their RAM on one side, so testing nvram gives
    // back the header's own battery bit.
    if (keep_ram) {
        h.prg_ram_size = ram;
        h.prg_nvram_size = nvram;
        h.battery = nvram != 0;
    }
    *out = h;
    return true;
}

}  // namespace

bool cyc_rom_nes2_size(uint8_t low, uint8_t high, uint32_t unit, uint32_t* out)
{
    uint64_t bytes;
    // High nibble 15 selects the exponent form, which ignores unit: low 53 means exponent 13 and
    // multiplier 3, so 8192 * 3 = 24576 bytes. Otherwise high 1, low 0 and 16 KB units give 4 MB.
    if ((high & 0x0F) == 0x0F) {
        if (low > 107)
            return false;
        bytes = (uint64_t(1) << (low >> 2)) * (2 * (low & 3) + 1);
    } else {
        bytes = ((uint64_t(high & 0x0F) << 8) | low) * unit;
    }
    // The limit is 64 MB: low 104 in the exponent form meets it exactly, while 105 to 107 exceed
    // it.
    if (bytes > 0x4000000u)
        return false;
    *out = uint32_t(bytes);
    return true;
}

bool cyc_rom_parse_header(const uint8_t* image, size_t size, CycRomHeader* out)
{
    std::memset(out, 0, sizeof *out);
    if (!image || size < 16 || std::memcmp(image, "NES\x1A", 4) != 0)
        return false;
    const uint8_t* b = image;
    CycRomHeader h{};
    h.nes2 = (b[7] & 0x0C) == 0x08;
    h.mapper = uint16_t((b[7] & 0xF0) | (b[6] >> 4));
    h.four_screen = (b[6] >> 3) & 1;
    h.trainer = (b[6] >> 2) & 1;
    h.battery = (b[6] >> 1) & 1;
    h.vertical_mirroring = b[6] & 1;
    h.data_offset = h.trainer ? 528 : 16;
    h.console_type = b[7] & 3;

    if (h.nes2) {
        h.mapper = uint16_t(h.mapper | ((b[8] & 0x0F) << 8));
        h.submapper = b[8] >> 4;
        if (!cyc_rom_nes2_size(b[4], b[9] & 0x0F, 16 * KB, &h.prg_size) ||
            !cyc_rom_nes2_size(b[5], b[9] >> 4, 8 * KB, &h.chr_size))
            return false;
        h.prg_ram_size = ram_nibble(b[10] & 0x0F);
        h.prg_nvram_size = ram_nibble(b[10] >> 4);
        h.chr_ram_size = ram_nibble(b[11] & 0x0F);
        h.chr_nvram_size = ram_nibble(b[11] >> 4);
        h.timing = b[12] & 3;
    } else {
        parse_ines_memory(b, &h);
    }
    // A zero count, or a small exponent form, ends here.
    if (h.prg_size < 4096)
        return false;
    *out = h;
    return true;
}

bool cyc_rom_parse(const uint8_t* image, size_t size, CycRomHeader* out)
{
    size_t rows = 0;
    const CycGameDbEntry* db = cyc_game_db(&rows);
    std::memset(out, 0, sizeof *out);
    return parse_full(image, size, out, db, rows);
}

bool cyc_rom_parse_for_load(const uint8_t* image, size_t size, CycRomHeader* out)
{
    size_t rows = 0;
    const CycGameDbEntry* db = cyc_game_db_load(&rows);
    std::memset(out, 0, sizeof *out);
    return parse_full(image, size, out, db, rows);
}
