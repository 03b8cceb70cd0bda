// ROM images: the iNES / NES 2.0 header, the game database that corrects it,
// the identity hashes the runtime checks, and the battery-backed memory of a board.
#pragma once
#include <cstddef>
#include <cstdint>

// One parsed (and corrected) image header. A copy lives in the cartridge state,
// so the layout is part of the "CART" save-state payload (48 bytes).
struct CycRomHeader {
    uint32_t prg_size;        // PRG ROM bytes
    uint32_t chr_size;        // CHR ROM bytes (0 = CHR-RAM board)
    uint32_t prg_ram_size;    // volatile PRG-RAM bytes
    uint32_t prg_nvram_size;  // battery-backed PRG-RAM or EEPROM bytes
    uint32_t chr_ram_size;    // volatile CHR-RAM bytes
    uint32_t chr_nvram_size;  // battery-backed CHR-RAM bytes
    uint16_t mapper;          // board number (12 bits in NES 2.0)
    uint8_t submapper;        // NES 2.0 submapper (0 for iNES)
    uint8_t nes2;             // 1 for an NES 2.0 header
    uint8_t four_screen;
    uint8_t vertical_mirroring;
    uint8_t battery;
    uint8_t trainer;          // a 512-byte trainer follows the header
    uint8_t timing;           // 0 NTSC, 1 PAL, 2 multi-region, 3 Dendy
    uint8_t console_type;     // byte 7 & 3 (0 = plain console)
    uint8_t pad[6];
    uint64_t data_offset;     // file offset of PRG ROM: 16, or 528 with a trainer
};
static_assert(sizeof(CycRomHeader) == 48, "CycRomHeader is part of the CART payload");

// One row of the game database, keyed by the CRC-32 of PRG then CHR.
struct CycGameDbEntry {
    uint32_t crc32;
    uint16_t mapper;          // board number to use
    uint16_t alt_mapper;      // a header mapper that also matches this row
    uint8_t submapper;
    uint8_t mirroring;        // CYC_DB_MIRROR_*
    uint8_t ram_override;     // 1: the two PRG-RAM sizes below replace the header's
    uint8_t pad0;
    uint16_t prg_ram_size;
    uint16_t prg_nvram_size;
    uint8_t four_screen;
    uint8_t pad1[3];
    uint32_t prg_size;        // PRG ROM size of the dump
    uint32_t chr_size;        // CHR ROM size of the dump
};
static_assert(sizeof(CycGameDbEntry) == 28, "database row layout");

enum : uint8_t { CYC_DB_MIRROR_KEEP = 0, CYC_DB_MIRROR_HORIZONTAL = 1, CYC_DB_MIRROR_VERTICAL = 2 };

// Battery-backed memory of the loaded board, in battery-file order.
struct CycBatteryRegions {
    uint8_t* first;           // PRG-NVRAM, or the EEPROM's data on the EEPROM boards
    uint32_t first_length;
    uint8_t* second;          // CHR-NVRAM: the CHR buffer after chr_ram_size bytes
    uint32_t second_length;
    uint8_t* third;           // extra board RAM (MMC5 ExRAM, Namco 163 internal RAM)
    uint16_t third_length;
};

// Header only. False for anything that is not an iNES / NES 2.0 header.
bool cyc_rom_parse_header(const uint8_t* image, size_t size, CycRomHeader* out);
// Header, size correction and database fix-up (the runtime's copy of the database).
bool cyc_rom_parse(const uint8_t* image, size_t size, CycRomHeader* out);
// The same steps with the loader's own copy of the database (cyc_machine_load_rom).
bool cyc_rom_parse_for_load(const uint8_t* image, size_t size, CycRomHeader* out);
// Corrects the header from the database row of the cartridge data's CRC-32.
void cyc_rom_db_fixup(CycRomHeader* header, const uint8_t* data, size_t length);
// The largest file taken as a cartridge image. The largest image any board here can
// address is 2 MB of PRG (board 228) with 1 MB of CHR (MMC5), behind a header and a
// trainer; the rest is room for the trailing bytes some dumps carry.
enum : size_t { CYC_ROM_FILE_MAX = size_t(4) << 20 };
// Why the machine cannot build a cartridge from this image, as one short phrase
// ("not an NES image", "truncated: the header asks for N bytes, the file has M",
// "board N is not supported", ...) in `why`. False, with an empty text, when the
// image loads as far as the header and the boards can tell.
bool cyc_rom_refusal(const uint8_t* image, size_t size, char* why, size_t why_size);
// The board and size rules: false when the machine cannot build this cartridge.
bool cyc_rom_header_valid(const CycRomHeader* header);
// NES 2.0 ROM size field; false for an impossible or oversized value.
bool cyc_rom_nes2_size(uint8_t low, uint8_t high, uint32_t unit, uint32_t* out);

// The game database (both copies hold the same rows).
const CycGameDbEntry* cyc_game_db(size_t* count);
const CycGameDbEntry* cyc_game_db_load(size_t* count);
// The game's own row, which a build translated from the game's image carries; null
// in any other build.
const CycGameDbEntry* cyc_game_db_game_row();

// Battery-backed memory of the loaded board: set 0, or set 1 (Datach reader EEPROM).
CycBatteryRegions cyc_battery_regions(int set);

// Metadata hash check of a corrected header against the build's value.
bool cyc_cart_meta_matches(const CycRomHeader* header, uint32_t expected, bool pal);
// FNV-1a 32 of the metadata fields for one (NES 2.0 flag, timing) pair.
uint32_t cyc_cart_meta_hash(const CycRomHeader* header, uint32_t nes2, uint32_t timing);
// FNV-1a 32 over the loaded PRG ROM, cached until the next ROM load.
uint32_t cyc_prg_hash();
