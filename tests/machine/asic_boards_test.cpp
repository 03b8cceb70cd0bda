// The ASIC boards (MMC3 family, MMC2/MMC4, Konami VRC, Taito, Jaleco, Irem,
// NTDEC, Namco, Sunsoft, Bandai): one table of (image, register writes, the
// PRG and CHR pages they must map, mirroring), then the behaviours a table
// cannot show.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"

namespace {

// Loads a small made-up cartridge for each table row, replays the row's register writes and
// compares the mapped PRG pages, CHR pages and mirroring with the expected ones. The helpers turn
// bank numbers into lists of eight pages and build images and write sequences, and cases() holds
// the finished rows. The parameterised test receives an index into that table, and the last test
// walks the same table to see that the listed mappers have a row and are supported. Writes within
// a row depend on their order, since many boards select a register first and then write its data.
constexpr int X = -1;  // not checked
using Pages = std::array<int, 8>;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// One row of the table, filled by position, so a new field in the middle would shift the
// initialisers after it. Page numbers are absolute within the image, not bank numbers: 8 KB bank 5
// at $8000 appears as PRG pages 10 and 11. An entry of X leaves that window unchecked, which lets
// a row state just what its writes are meant to show.
struct BoardCase {
    const char* name;
    TestImage image;
    Writes writes;
    Pages prg;   // 4 KB page per CPU window $8000..$F000
    Pages chr;   // 1 KB page per PPU window $0000..$1C00
    // 0 is horizontal, 1 vertical, and 2 and 3 are the two one-screen settings. X skips the check.
    int mirroring;
};

// 8 KB banks at $8000, $A000, $C000, $E000 as 4 KB pages.
Pages prg8(int a, int b, int c, int d) { return {2 * a, 2 * a + 1, 2 * b, 2 * b + 1, 2 * c, 2 * c + 1, 2 * d, 2 * d + 1}; }
// 16 KB banks at $8000 and $C000.
Pages prg16(int a, int b) { return prg8(2 * a, 2 * a + 1, 2 * b, 2 * b + 1); }
// Takes page numbers as they are, without scaling, for boards whose CHR windows are set one by
// one.
Pages pages(int a, int b, int c, int d, int e, int f, int g, int h) { return {a, b, c, d, e, f, g, h}; }
// Eight pages in a row. run(0) describes memory mapped straight through, such as 8 KB of CHR-RAM
// or a fixed 32 KB of PRG.
Pages run(int first) { return pages(first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7); }
// The same doubling as prg8, but in CHR units: a 2 KB bank covers two 1 KB pages, so bank 4 gives
// pages 8 and 9.
Pages chr2k(int a, int b, int c, int d) { return {2 * a, 2 * a + 1, 2 * b, 2 * b + 1, 2 * c, 2 * c + 1, 2 * d, 2 * d + 1}; }
// Splits a 4 KB bank into two 2 KB banks first. chr4k(5, 9) becomes chr2k(10, 11, 18, 19), which
// gives pages 20 to 23 and 36 to 39.
Pages chr4k(int a, int b) { return chr2k(2 * a, 2 * a + 1, 2 * b, 2 * b + 1); }
// For rows that check the other memory or the mirroring and make no claim about these windows.
Pages any() { return {X, X, X, X, X, X, X, X}; }

// Sizes are in KB, and a chr_kb of 0 stands for a board without CHR-ROM, as in the VRC3 row.
// Fields not set here keep the defaults of TestImage.
TestImage img(unsigned mapper, uint32_t prg_kb, uint32_t chr_kb)
{
    TestImage t;
    t.mapper = mapper;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    return t;
}

// The submapper can change what the same writes do: $9080 := 2 swaps the PRG banks on mapper 21
// submapper 0, but selects one-screen mirroring on submapper 1. The RAM sizes are in bytes, unlike
// the ROM sizes, as the rows' 8192 shows.
TestImage nes2(unsigned mapper, unsigned sub, uint32_t prg_kb, uint32_t chr_kb, uint32_t prg_ram = 0,
               uint32_t chr_ram = 0)
{
    TestImage t = img(mapper, prg_kb, chr_kb);
    // The submapper needs this header form, because a plain iNES header has no field for it.
    t.nes2 = true;
    t.submapper = sub;
    t.prg_ram = prg_ram;
    t.chr_ram = chr_ram;
    return t;
}

// An NES 2.0 image with battery-backed PRG-RAM or EEPROM and CHR-RAM.
TestImage nes2_nv(unsigned mapper, uint32_t prg_kb, uint32_t chr_kb, uint32_t prg_nvram, uint32_t chr_ram)
{
    // Submapper and volatile PRG-RAM are passed as 0, so the non-volatile size is the one PRG-side
    // memory such an image declares.
    TestImage t = nes2(mapper, 0, prg_kb, chr_kb, 0, chr_ram);
    t.prg_nvram = prg_nvram;
    // The battery flag follows from the size and so cannot contradict it: 8192 bytes set it, while
    // the Datach row with 0 leaves it clear.
    t.battery = prg_nvram != 0;
    return t;
}

// MMC3-style select/data pairs: R[i] := v for each (i, v), bank select mode m.
Writes mmc3_regs(uint8_t mode, std::initializer_list<std::pair<uint8_t, uint8_t>> regs, uint16_t base = 0x8000)
{
    Writes w;
    for (auto [r, v] : regs) {
        // The select byte joins the mode bits and the register number. The number is not masked to
        // three bits, because the RAMBO-1 rows also need registers 8, 9 and 15. With mode 0, {6,
        // 5} becomes $8000 := 6 followed by $8001 := 5.
        w.push_back({base, uint8_t(mode | r)});
        // The data must follow its own select, since the board stores it in whichever register was
        // selected last. The sum is an int, so the cast is needed to avoid narrowing inside the
        // braces.
        w.push_back({uint16_t(base + 1), v});
    }
    return w;
}

// The first list is taken by value and extended as a copy, so a shared list such as mmc3_all stays
// unchanged when a row appends to it. The second list's writes come last and therefore act on the
// state the first one left.
Writes concat(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table is built on the first call, whether that comes from test registration or from a
// running test, so it does not depend on the order in which globals are initialised. It is
// constant afterwards, and an index handed out at registration keeps meaning the same row.
const std::vector<BoardCase>& cases()
{
    // No two CHR registers share a value, nor do the two PRG registers, so a register that reaches
    // the wrong window shows up as a wrong page. R0 and R1 hold even numbers because they select
    // pairs of 1 KB pages: 8 gives pages 8 and 9.
    static const Writes mmc3_all = mmc3_regs(0, {{0, 8}, {1, 12}, {2, 1}, {3, 3}, {4, 5}, {5, 7}, {6, 5}, {7, 9}});
    // Expected banks are worked out by hand from the image size and the writes. 256 KB of PRG has
    // 32 banks of 8 KB, so the last two are 30 and 31. With 128 KB there are 16, so bank 21 wraps
    // to 5, and CHR page 200 wraps to 72 of 128. In the first VRC4 row the low nibble 5 and the
    // high part 3 join to $35, page 53. In the outer-bank row of BA-JUMP2, 16 KB bank 5 moves up
    // by 16 to 21, and the fixed last bank from 15 to 31.
    static const std::vector<BoardCase> table = {
        // MMC3 family.
        {"MMC3 power-on", img(4, 256, 128), {}, prg8(0, 1, 30, 31), pages(0, 1, 0, 1, 0, 0, 0, 0), 1},
        {"MMC3 registers", img(4, 256, 128), mmc3_all, prg8(5, 9, 30, 31), pages(8, 9, 12, 13, 1, 3, 5, 7), X},
        {"MMC3 PRG and CHR modes swapped", img(4, 256, 128), concat(mmc3_all, {{0x8000, 0xC0}}),
         prg8(30, 9, 5, 31), pages(1, 3, 5, 7, 8, 9, 12, 13), X},
        {"MMC3 odd R0 pairs to even", img(4, 256, 128), mmc3_regs(0, {{0, 9}}), pages(X, X, X, X, X, X, X, X),
         pages(8, 9, X, X, X, X, X, X), X},
        {"MMC3 banks wrap to 128 KB", img(4, 128, 128), mmc3_regs(0, {{6, 21}, {2, 200}}), prg8(5, 1, 14, 15),
         pages(X, X, X, X, 72, X, X, X), X},
        {"MMC3 horizontal", img(4, 128, 128), {{0xA000, 1}}, any(), any(), 0},
        {"TxSROM ignores $A000", img(118, 128, 128), {{0xA000, 1}}, any(), any(), 1},
        {"TQROM CHR-ROM and CHR-RAM", img(119, 128, 64), mmc3_regs(0, {{2, 0x41}, {3, 0x01}}), any(),
         pages(X, X, X, X, 65, 1, X, X), X},
        {"DxROM", img(206, 128, 64), mmc3_regs(0, {{0, 6}, {1, 9}, {2, 3}, {5, 63}, {6, 15}, {7, 3}}),
         prg8(15, 3, 14, 15), pages(6, 7, 8, 9, 3, X, X, 63), X},
        {"DxROM ignores $A000-$FFFF and the mode bits", img(206, 128, 64),
         concat(mmc3_regs(0, {{6, 4}}), {{0xA000, 7}, {0xC000, 0x46}, {0x8000, 0xC6}, {0x8001, 2}}),
         prg8(2, 1, 14, 15), any(), X},
        {"DxROM R6 keeps 4 bits", img(206, 256, 64), mmc3_regs(0, {{6, 0x1F}}), prg8(15, 1, 30, 31), any(), X},
        {"DxROM 32 KB (submapper 1)", nes2(206, 1, 32, 32), mmc3_regs(0, {{6, 2}, {7, 3}}), run(0), any(), X},
        {"Namco 118, CHR A16 = PPU A12", img(88, 128, 128),
         mmc3_regs(0, {{0, 0x7E}, {1, 4}, {2, 0x05}, {5, 0x7F}}), any(), pages(62, 63, 4, 5, 69, X, X, 127), X},
        {"Namco 118 one-screen", img(154, 128, 128), concat(mmc3_regs(0, {{2, 5}}), {{0xC000, 0x40}}), any(),
         pages(X, X, X, X, 69, X, X, X), 3},
        {"Namco 118 one-screen power-on", img(154, 128, 128), {}, any(), any(), 2},
        {"Namco 118 CIRAM A10", img(95, 128, 32), mmc3_regs(0, {{0, 0x22}, {6, 3}}), prg8(3, 1, 14, 15),
         pages(2, 3, X, X, X, X, X, X), X},
        {"Namco 109 power-on", img(76, 128, 128), {}, prg16(0, 7), pages(0, 1, 0, 1, 0, 1, 0, 1), X},
        {"Namco 109", img(76, 128, 128), mmc3_regs(0, {{2, 3}, {3, 4}, {4, 5}, {5, 63}, {6, 17}, {7, 2}}),
         prg8(1, 2, 14, 15), pages(6, 7, 8, 9, 10, 11, 126, 127), X},
        {"RAMBO-1 power-on", img(64, 128, 128), {}, prg8(0, 0, 0, 15), pages(0, 1, 0, 1, 0, 0, 0, 0), 1},
        {"RAMBO-1 registers", img(64, 128, 128),
         concat(mmc3_regs(0, {{0, 8}, {1, 12}, {2, 1}, {3, 3}, {4, 5}, {5, 7}, {6, 5}, {7, 9}}),
                concat(mmc3_regs(0, {{8, 20}, {9, 22}}), mmc3_regs(0, {{15, 11}}))),
         prg8(5, 9, 11, 15), pages(8, 9, 12, 13, 1, 3, 5, 7), 1},
        {"RAMBO-1 1 KB mode and swaps", img(64, 128, 128),
         concat(mmc3_regs(0, {{0, 8}, {1, 12}, {8, 20}, {9, 23}, {2, 1}, {6, 5}, {15, 11}}),
                {{0x8000, 0xE0}, {0xA000, 1}}),
         prg8(11, 0, 5, 15), pages(1, 0, 0, 0, 8, 20, 12, 23), 0},
        // MMC2 and MMC4.
        {"MMC2 power-on", img(9, 128, 128), {}, prg8(0, 13, 14, 15), chr4k(0, 0), 0},
        {"MMC2", img(9, 128, 128), {{0xA000, 3}, {0xB000, 2}, {0xC000, 5}, {0xD000, 7}, {0xE000, 9}, {0xF000, 0}},
         prg8(3, 13, 14, 15), chr4k(5, 9), 1},
        {"MMC2 ignores $8000-$9FFF", img(9, 128, 128), {{0x8000, 3}, {0x9000, 3}}, prg8(0, 13, 14, 15), any(), X},
        {"MMC4", img(10, 256, 128), {{0xA000, 5}, {0xC000, 6}, {0xE000, 31}, {0xF000, 1}}, prg16(5, 15),
         chr4k(6, 31), 0},
        // Konami VRC.
        {"VRC4 mapper 21", img(21, 256, 256),
         {{0x8000, 5}, {0xA000, 9}, {0xB000, 5}, {0xB002, 0x13}, {0xB004, 7}, {0xE004, 0xF}, {0xE006, 0x1F},
          {0x9000, 3}},
         prg8(5, 9, 30, 31), pages(53, 7, X, X, X, X, X, 255), 3},
        {"VRC4 PRG swap", img(21, 256, 256), {{0x8000, 5}, {0x9004, 2}}, prg8(30, 1, 5, 31), any(), X},
        {"VRC4 both line pairs on submapper 0", img(21, 256, 256), {{0x8000, 5}, {0x9080, 2}},
         prg8(30, 1, 5, 31), any(), X},
        {"VRC4 submapper 1 uses A1/A2 only", nes2(21, 1, 256, 256), {{0x8000, 5}, {0x9080, 2}},
         prg8(5, 1, 30, 31), any(), 2},
        {"VRC2a", img(22, 128, 128), {{0xB000, 0xA}, {0xB002, 0x3}, {0xB001, 4}, {0x9000, 1}}, any(),
         pages(29, 2, X, X, X, X, X, X), 0},
        {"VRC2b", nes2(23, 3, 128, 128),
         {{0x8000, 3}, {0xA000, 4}, {0xB000, 6}, {0xB001, 1}, {0x9002, 3}}, prg8(3, 4, 14, 15),
         pages(22, X, X, X, X, X, X, X), 0},
        {"VRC4 mapper 25 crossed lines", img(25, 256, 256), {{0xB000, 2}, {0xB008, 1}, {0x9001, 2}, {0x8000, 6}},
         prg8(30, 1, 6, 31), pages(18, X, X, X, X, X, X, X), X},
        {"VRC1 power-on", img(75, 128, 128), {}, prg8(0, 1, 2, 15), pages(0, 1, 2, 3, 0, 1, 2, 3), 1},
        {"VRC1", img(75, 128, 128),
         {{0x8000, 3}, {0xA000, 4}, {0xC000, 5}, {0xE000, 7}, {0xF000, 9}, {0x9000, 0x07}}, prg8(3, 4, 5, 15),
         chr4k(23, 25), 0},
        {"VRC3", img(73, 128, 0), {{0xF000, 5}}, prg16(5, 7), any(), X},
        {"VRC6 mode 0", img(24, 256, 256),
         {{0x8000, 3}, {0xC000, 9}, {0xD000, 10}, {0xD001, 11}, {0xD002, 12}, {0xD003, 13}, {0xE000, 20},
          {0xE001, 21}, {0xE002, 22}, {0xE003, 23}, {0xB003, 0x00}},
         prg8(6, 7, 9, 31), pages(10, 11, 12, 13, 20, 21, 22, 23), X},
        {"VRC6 mode 1 in pairs", img(24, 256, 256),
         {{0xD000, 10}, {0xD001, 11}, {0xD002, 12}, {0xD003, 13}, {0xB003, 0x21}}, any(),
         pages(10, 11, 10, 11, 12, 13, 12, 13), X},
        {"VRC6 mode 2 repeats", img(24, 256, 256),
         {{0xD000, 1}, {0xD001, 2}, {0xD002, 3}, {0xD003, 4}, {0xE000, 7}, {0xE001, 9}, {0xB003, 0x02}}, any(),
         pages(1, 2, 3, 4, 7, 7, 9, 9), X},
        {"VRC6b swapped lines", img(26, 256, 256), {{0xD001, 5}, {0xD002, 6}, {0xB003, 0}}, any(),
         pages(X, 6, 5, X, X, X, X, X), X},
        {"VRC7", img(85, 256, 256),
         {{0x8000, 4}, {0x8010, 5}, {0x9000, 6}, {0xA000, 7}, {0xA008, 8}, {0xD010, 9}, {0xE000, 0x83}},
         prg8(4, 5, 6, 31), pages(7, 8, X, X, X, X, X, 9), 3},
        {"VRC7 power-on and A5", img(85, 256, 256), {{0x8020, 9}}, prg8(0, 1, 2, 31), any(), 1},
        // Taito, Jaleco, Irem, NTDEC.
        {"TC0190", img(33, 256, 256),
         {{0x8000, 0x45}, {0x8001, 9}, {0x8002, 3}, {0x8003, 10}, {0xA000, 40}, {0xA001, 41}, {0xA002, 42},
          {0xA003, 43}},
         prg8(5, 9, 30, 31), pages(6, 7, 20, 21, 40, 41, 42, 43), 0},
        {"TC0190 ignores A14", img(33, 256, 256), {{0xC000, 0x07}}, prg8(7, 0, 30, 31), any(), 1},
        {"TC0690 mirroring at $E000", img(48, 256, 256), {{0x8000, 0x45}, {0xE000, 0x40}}, prg8(5, 0, 30, 31),
         any(), 0},
        {"X1-005", img(80, 256, 256),
         {{0x7EF0, 6}, {0x7EF1, 9}, {0x7EF2, 20}, {0x7EF3, 21}, {0x7EF4, 22}, {0x7EF5, 23}, {0x7EF6, 1},
          {0x7EFA, 5}, {0x7EFC, 9}, {0x7EFE, 11}},
         prg8(5, 9, 11, 31), pages(6, 7, 8, 9, 20, 21, 22, 23), 1},
        {"X1-005 odd register copies", img(80, 256, 256), {{0x7EFB, 3}, {0x7EFD, 4}, {0x7EFF, 6}},
         prg8(3, 4, 6, 31), any(), X},
        {"X1-005 ignores $8000-$FFFF", img(207, 256, 256), {{0x8000, 3}, {0xFEFA, 3}}, prg8(0, 0, 0, 31), any(), X},
        {"X1-017 with CHR halves exchanged", img(82, 256, 256),
         {{0x7EFA, 0x14}, {0x7EFB, 0x24}, {0x7EFC, 0x2C}, {0x7EF6, 2}, {0x7EF0, 6}, {0x7EF2, 20}},
         prg8(5, 9, 11, 31), pages(20, X, X, X, 6, 7, X, X), 0},
        {"X1-017 NES 2.0 reversed PRG lines", nes2(552, 0, 512, 128), {{0x7EFA, 0x01}, {0x7EFB, 0x02}},
         prg8(32, 16, 0, 63), any(), X},
        {"SS88006", img(18, 256, 256),
         {{0x8000, 5}, {0x8001, 1}, {0x8002, 3}, {0x9000, 9}, {0xA000, 7}, {0xA001, 2}, {0xD002, 4}, {0xD003, 0xE},
          {0xF002, 2}},
         prg8(21, 3, 9, 31), pages(39, X, X, X, X, X, X, 228), 2},
        {"G-101", img(32, 256, 128), {{0x8000, 5}, {0xA000, 9}, {0xB000, 3}, {0xB007, 100}, {0x9000, 3}},
         prg8(30, 9, 5, 31), pages(3, 1, X, X, X, X, X, 100), 0},
        {"G-101 one-screen (submapper 1)", nes2(32, 1, 256, 128), {{0x8000, 5}, {0x9000, 3}}, prg8(5, 0, 30, 31),
         any(), 3},
        {"H3001", img(65, 256, 256), {{0x8000, 5}, {0x9000, 0x80}, {0x9001, 0x80}, {0xB003, 77}},
         prg8(30, 1, 5, 31), pages(0, 1, 2, 77, 4, 5, 6, 7), 0},
        {"H3001 one-screen", img(65, 256, 256), {{0x9001, 0x40}}, prg8(0, 1, 30, 31), any(), 2},
        {"NTDEC 2722 power-on", img(40, 64, 8), {}, prg8(4, 5, 0, 7), run(0), X},
        {"NTDEC 2722", img(40, 64, 8), {{0xE000, 3}, {0xC000, 1}}, prg8(4, 5, 3, 7), any(), X},
        // Namco 163 / 175 / 340 and Sunsoft.
        {"Namco 163", img(19, 256, 256), {{0x8000, 5}, {0xB800, 200}, {0xE000, 3}, {0xE800, 7}, {0xF000, 9}},
         prg8(3, 7, 9, 31), pages(5, X, X, X, X, X, X, 200), X},
        {"Namco 175", nes2(210, 1, 256, 256), {{0x8000, 5}, {0xE000, 0xC3}, {0xC800, 4}, {0xF800, 4}},
         prg8(3, 0, 0, 31), pages(5, 0, 0, 0, 0, 0, 0, 0), 0},
        {"Namco 340 mirroring", nes2(210, 2, 256, 256), {{0xE000, 0x83}}, prg8(3, 0, 0, 31), any(), 3},
        {"Namco 340 vertical", nes2(210, 2, 256, 256), {{0xE000, 0x40}}, any(), any(), 1},
        {"Sunsoft-3", img(67, 128, 128), {{0x8800, 3}, {0xB800, 60}, {0xF800, 5}, {0xE800, 2}}, prg16(5, 7),
         pages(6, 7, 2, 3, 4, 5, 120, 121), 2},
        {"Sunsoft-4", img(68, 128, 256), {{0x8000, 3}, {0xB000, 100}, {0xF000, 0x15}, {0xE000, 1}}, prg16(5, 7),
         pages(6, 7, 0, 1, 0, 1, 200, 201), 0},
        {"FME-7", img(69, 256, 256),
         {{0x8000, 0}, {0xA000, 17}, {0x8000, 7}, {0xA000, 99}, {0x8000, 9}, {0xA000, 5}, {0x8000, 10},
          {0xA000, 0x47}, {0x8000, 11}, {0xA000, 9}, {0x8000, 12}, {0xA000, 3}},
         prg8(5, 7, 9, 31), pages(17, X, X, X, X, X, X, 99), 3},
        // Bandai.
        {"Bandai FCG", img(16, 256, 256), {{0x8000, 10}, {0x8007, 17}, {0x8008, 5}, {0x8009, 2}}, prg16(5, 15),
         pages(10, X, X, X, X, X, X, 17), 2},
        {"Bandai FCG at $6000 (submapper 0)", img(16, 256, 256), {{0x6008, 3}, {0x600F, 1}}, prg16(3, 15), any(), X},
        {"LZ93D50 (submapper 5) ignores $6008", nes2(16, 5, 256, 256), {{0x6008, 3}}, prg16(0, 15), any(), X},
        {"FCG-1/2 (submapper 4) ignores $8008", nes2(16, 4, 256, 256), {{0x8008, 3}, {0x6009, 1}}, prg16(0, 15),
         any(), 0},
        {"LZ93D50 with X24C01", nes2_nv(159, 256, 256, 128, 0), {{0x8008, 6}, {0x8003, 99}, {0x6008, 2}},
         prg16(6, 15), pages(X, X, X, 99, X, X, X, X), X},
        {"Datach", nes2_nv(157, 256, 0, 0, 8192), {{0x8008, 7}, {0x8003, 99}}, prg16(7, 15), run(0), X},
        {"BA-JUMP2 inner bank", nes2_nv(153, 512, 0, 8192, 8192), {{0x8008, 5}}, prg16(5, 15), run(0), X},
        {"BA-JUMP2 outer bank from the CHR register", nes2_nv(153, 512, 0, 8192, 8192),
         {{0x8008, 5}, {0x8000, 1}}, prg16(21, 31), run(0), X},
    };
    return table;
}

// The parameter is an index and not the row itself, so the row stays in the table and the test
// name can be made from the same number.
class AsicBoard : public ::testing::TestWithParam<size_t> {};

// Checks the mapping in two ways, by the page number the cartridge state reports and by a byte
// read through the mapped window. In the row "MMC3 registers" bank 9 sits at $A000, so PRG window
// 2 must report page 18, and a read at $A123 must return 18. The checks do not stop at the first
// mismatch, so a failing row shows all its wrong windows.
TEST_P(AsicBoard, WritesSelectBanks)
{
    const BoardCase& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // A failed load ends the test here. Otherwise the writes and checks below would run without
    // the cartridge this row describes.
    ASSERT_TRUE(test_load(c.image));
    // The order of the list is kept, since select and data writes work in pairs. Power-on rows
    // have an empty list, so the checks then see the state right after loading.
    for (auto [addr, value] : c.writes)
        test_write(addr, value);
    for (int w = 0; w < 8; ++w) {
        if (c.prg[w] == X)
            continue;
        EXPECT_EQ(test_prg_page(w), c.prg[w]) << "PRG window " << w;
        // One read names the page.
        EXPECT_EQ(test_cpu_read(uint16_t(0x8000 + w * 0x1000 + 0x123)), uint8_t(c.prg[w])) << "PRG window " << w;
    }
    for (int w = 0; w < 8; ++w) {
        if (c.chr[w] == X)
            continue;
        EXPECT_EQ(test_chr_page(w), c.chr[w]) << "CHR window " << w;
        // The byte is compared just where the window lies inside CHR-ROM, because CHR-RAM takes no
        // contents from the image. In the TQROM row, page 65 lies beyond the 64 KB of ROM, so its
        // page number is checked but not its byte.
        if (!cyc_cart.chr_is_ram && cyc_cart.chr_off[w] < cyc_cart.chr_pages * 1024u) {
            // Window 7 is read at $1D55. The offset $155 stays clear of the tile addresses around
            // $0FD8 and $0FE8, whose fetches flip the CHR latches of MMC2 and MMC4. The highest
            // page, 255 in a 256 KB image, still fits the byte.
            EXPECT_EQ(cyc_cart_chr_read(uint16_t(w * 0x400 + 0x155)), uint8_t(c.chr[w])) << "CHR window " << w;
        }
    }
    if (c.mirroring != X) {
        EXPECT_EQ(cyc_cart.mirroring, c.mirroring);
    }
}

// The range leaves out its end, so the indices run from 0 to the last row. A row added to the
// table becomes a test without any change here.
INSTANTIATE_TEST_SUITE_P(Table, AsicBoard, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // Works on a copy of the row's name, as the table is constant.
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names, so spaces, dashes and dollar signs are replaced.
                             std::string n = cases()[info.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             // The index keeps the names distinct, which GoogleTest requires, even
                             // if two rows read the same after the replacement. Row 0 becomes
                             // MMC3_power_on_0.
                             return n + "_" + std::to_string(info.param);
                         });

TEST(AsicBoards, TableCoversEveryBuiltMapper)
{
    // This list is kept by hand, apart from the table. A new mapper has to be entered here as
    // well, or the loss of its last row would go unnoticed.
    const unsigned mappers[] = {4, 118, 119, 206, 88, 95, 154, 76, 64, 9, 10, 75, 21, 22, 23, 25, 73, 24, 26, 85,
                                33, 48, 80, 207, 82, 552, 18, 32, 65, 40, 19, 210, 67, 68, 69, 16, 159, 157, 153};
    for (unsigned m : mappers) {
        bool found = false;
        for (const BoardCase& c : cases())
            found |= c.image.mapper == m;
        // One row of any submapper is enough. The check does not abort, so the other mappers are
        // still looked at after a gap.
        EXPECT_TRUE(found) << "mapper " << m;
        // Asked separately from the table, since a row alone does not show that the cartridge code
        // reports the mapper as supported.
        EXPECT_TRUE(cyc_cart_supported(m)) << "mapper " << m;
    }
}

}  // namespace
