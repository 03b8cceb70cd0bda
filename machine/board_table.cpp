// The 79 boards the machine knows, in one place.
#include "machine/cart.h"

namespace {
// Fills the struct by position, so the values must follow its field order. The second field and
// the closing array are zero for each board, and watches and ram are zero unless given: row(69,
// ...) below sets ram to 1 and leaves watches at 0.
constexpr CycBoardInfo row(uint32_t mapper, const char* name, uint8_t watches = 0, uint8_t ram = 0)
{
    return CycBoardInfo{mapper, 0, name, watches, ram, {0, 0, 0, 0, 0, 0}};
}
}  // namespace

// Rows are in no numeric order, which is fine because lookup compares mapper numbers and each
// number appears once. A second row with the same number would never be found. Change
// CYC_BOARD_COUNT along with the rows: one row too many does not compile, and one too few leaves
// an unfilled entry at the end.
const CycBoardInfo cyc_board_table[CYC_BOARD_COUNT] = {
    row(5, "MMC5", 0, 1),
    row(69, "Sunsoft FME-7 / 5B", 0, 1),
    row(19, "Namco 163"),
    row(18, "Jaleco SS88006"),
    row(64, "Tengen RAMBO-1", 1),
    row(158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1),
    row(33, "Taito TC0190"),
    row(32, "Irem G-101"),
    row(65, "Irem H3001"),
    row(80, "Taito X1-005"),
    row(207, "Taito X1-005 (CHR mirroring)"),
    row(82, "Taito X1-017"),
    row(552, "Taito X1-017 (NES 2.0)"),
    row(48, "Taito TC0690", 1),
    row(210, "Namco 175 / 340"),
    row(68, "Sunsoft-4", 0, 1),
    row(67, "Sunsoft-3"),
    row(41, "Caltron 6-in-1"),
    row(185, "CNROM + copy protection"),
    row(228, "Active Enterprises"),
    row(157, "Bandai Datach", 1),
    row(153, "Bandai BA-JUMP2", 1, 1),
    row(16, "Bandai FCG / LZ93D50"),
    row(159, "Bandai LZ93D50 / X24C01"),
    row(85, "VRC7", 0, 1),
    row(24, "VRC6a", 0, 1),
    row(26, "VRC6b", 0, 1),
    row(21, "VRC4a/c", 0, 1),
    row(22, "VRC2a"),
    row(23, "VRC2b / VRC4e/f", 0, 1),
    row(25, "VRC2c / VRC4b/d", 0, 1),
    row(73, "VRC3", 0, 1),
    row(31, "NSF cartridge"),
    row(40, "NTDEC 2722"),
    row(9, "MMC2"),
    row(10, "MMC4", 0, 1),
    row(232, "Camerica Quattro"),
    row(184, "Sunsoft-1"),
    row(180, "Crazy Climber"),
    row(70, "Bandai 74161/7432"),
    row(78, "Irem 74HC161 / Jaleco JF-16"),
    row(89, "Sunsoft-2 (Sunsoft-3 board)"),
    row(93, "Sunsoft-2 (Sunsoft-3R board)"),
    row(97, "Irem TAM-S1"),
    row(72, "Jaleco JF-17"),
    row(92, "Jaleco JF-19"),
    row(86, "Jaleco JF-13"),
    row(101, "Jaleco JF-10 (mapper 101)"),
    row(77, "Irem LROG017"),
    row(96, "Bandai Oeka Kids", 1),
    row(144, "Color Dreams (Death Race)"),
    row(146, "Sachen 3015 / SA-016"),
    row(148, "Sachen SA-008-A / Tengen 800008"),
    row(152, "Bandai 74161/7432 (one-screen)"),
    row(140, "Jaleco JF-11/14"),
    row(113, "HES"),
    row(94, "UN1ROM"),
    row(87, "J87"),
    row(79, "NINA-003/006"),
    row(76, "Namco 109"),
    row(206, "DxROM"),
    row(88, "Namco 118 (CHR A16 = PPU A12)"),
    row(95, "Namco 118 (CHR A15 = CIRAM A10)"),
    row(154, "Namco 118 (CHR A16 = PPU A12, one-screen)"),
    row(75, "VRC1"),
    row(71, "Camerica"),
    row(34, "BNROM / NINA-001"),
    row(13, "CPROM"),
    row(11, "Color Dreams"),
    row(0, "NROM"),
    row(1, "MMC1", 1, 1),
    row(155, "MMC1A", 1, 1),
    row(2, "UxROM"),
    row(3, "CNROM"),
    row(4, "MMC3", 1, 1),
    row(118, "TxSROM", 1, 1),
    row(119, "TQROM", 1),
    row(7, "AxROM"),
    row(66, "GxROM"),
};

// Scans the table from the top and returns a pointer to the row itself, valid for as long as the
// program runs. Mapper 7 gives the AxROM row; a number with no row, such as 6, gives null, so
// callers must check.
const CycBoardInfo* cyc_board_info(unsigned mapper)
{
    for (const CycBoardInfo& r : cyc_board_table)
        if (r.mapper == mapper)
            return &r;
    return nullptr;
}

// Falls back to a fixed text for a number with no row, so the result can be printed without a null
// check.
const char* cyc_cart_name(unsigned mapper)
{
    const CycBoardInfo* r = cyc_board_info(mapper);
    return r ? r->name : "unsupported";
}
