// Rows of the game database, one CYC_DB_ROW per line:
//   CYC_DB_ROW(crc32, mapper, alt_mapper, submapper, mirroring, ram_override,
//              prg_ram_size, prg_nvram_size, four_screen, prg_size, chr_size)
// mirroring: KEEP, HORIZONTAL or VERTICAL. Rows are grouped by board in the order
// 210, 48, 207, 185, 152, 154, 78, 16, 159, 157, 21, 23, 25, 1, 155, 2, 4 and
// sorted by CRC within a group; a CRC occurs once. Lookups take the first match.
//
// The translator adds the target image's row by writing
// machine/game_db_target.inc into the build's generated folder (same form).

// Board 210 (Namco 175 / 340)
CYC_DB_ROW(0x077A9F0E, 210, 19, 1, VERTICAL, 1, 0, 0, 0, 128 * 1024, 128 * 1024)
// Board 48 (Taito TC0690)
CYC_DB_ROW(0x043268BB, 48, 33, 0, KEEP, 0, 0, 0, 0, 128 * 1024, 256 * 1024)
// Board 1 (MMC1)
CYC_DB_ROW(0x2B85420E, 1, 1, 0, KEEP, 1, 2048, 0, 1, 64 * 1024, 32 * 1024)
// Board 2 (UxROM)
#if __has_include("machine/game_db_target.inc")
#include "machine/game_db_target.inc"
#endif
