// The discrete-logic boards: one table of (image, register writes, expected
// PRG and CHR pages, mirroring), then the behaviours a table cannot show.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"

namespace {

// Loads synthetic cartridge images, writes to their bank registers and checks which ROM or RAM
// pages the CPU and PPU windows then show. The images carry recognisable bytes, so a read can
// confirm the page that the mapping claims. A table drives the common path of load, write in order
// and compare; separate tests cover bus conflicts, edge-triggered latches, copy protection,
// PPU-driven banking and open bus. They all inspect the one global cyc_cart, which test_load sets
// up for the image at hand.
constexpr int X = -1;  // not checked
using Pages = std::array<int, 8>;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// One row of the table. A window set to X is skipped, and since test_prg_page also gives -1 for an
// absent page, a row cannot demand open bus; the Active Enterprises test checks that directly.
struct BoardCase {
    const char* name;
    TestImage image;
    // Applied in order, which matters where a later write replaces a latch or depends on an
    // earlier one. Most addresses end in $F00, where the image holds $FF, so a bus conflict leaves
    // the value unchanged.
    Writes writes;
    Pages prg;   // 4 KB page per CPU window $8000..$F000
    Pages chr;   // 1 KB page per PPU window $0000..$1C00
    // Compared with cyc_cart.mirroring. The one-screen layouts are 2 for screen 0 and 3 for screen
    // 1, as in the two AxROM rows.
    int mirroring;
};

// Eight consecutive pages, the shape of one 32 KB PRG bank or one 8 KB CHR bank. The first page is
// the bank times 8, so bank 2 is run(16) in either case.
Pages run(int first)
{
    Pages p{};
    for (int i = 0; i < 8; ++i)
        p[i] = first + i;
    return p;
}

// Two 16 KB PRG banks, each given by its first 4 KB page, which is the bank times 4. UxROM bank 3
// on 128 KB is halves(12, 28): bank 3 at $8000 and the last bank, 7, at $C000.
Pages halves(int lo, int hi) { return {lo, lo + 1, lo + 2, lo + 3, hi, hi + 1, hi + 2, hi + 3}; }
// Two 4 KB CHR banks, given by their first 1 KB page: banks 5 and 6 are quarters(20, 24).
Pages quarters(int a, int b) { return {a, a + 1, a + 2, a + 3, b, b + 1, b + 2, b + 3}; }
Pages any() { return {X, X, X, X, X, X, X, X}; }

// A chr_kb of 0 asks for a board with CHR-RAM instead of CHR-ROM. Fields not set here keep the
// defaults of TestImage.
TestImage img(unsigned mapper, uint32_t prg_kb, uint32_t chr_kb)
{
    TestImage t;
    t.mapper = mapper;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    return t;
}

// Needed wherever a row depends on a submapper or an explicit CHR-RAM size. Mind the units:
// chr_ram is in bytes, prg_kb and chr_kb in KB.
TestImage nes2(unsigned mapper, unsigned sub, uint32_t prg_kb, uint32_t chr_kb, uint32_t chr_ram = 0)
{
    TestImage t = img(mapper, prg_kb, chr_kb);
    t.nes2 = true;
    t.submapper = sub;
    t.chr_ram = chr_ram;
    return t;
}

// The table is a function-local static, so it is built on first use. The suite instantiation below
// asks for its size during static initialisation, when a namespace-level vector in another order
// might not exist yet.
const std::vector<BoardCase>& cases()
{
    // Expected pages follow from the register bits. AxROM $15 has bank 5 in the low bits, 5 * 8 =
    // page 40, and bit 4 picks screen 1. UxROM bank 9 on 128 KB has only 8 banks to choose from,
    // so it wraps to 1 and page 4. HES $DA has PRG bits 3-5 = 3, page 24; CHR bits 0-2 = 2 plus
    // bit 6 as 8 make bank 10, page 80; bit 7 gives mirroring 1.
    static const std::vector<BoardCase> table = {
        {"NROM 16 KB mirrors at $C000", img(0, 16, 8), {}, halves(0, 0), run(0), X},
        {"NROM 32 KB", img(0, 32, 8), {}, run(0), run(0), X},
        {"UxROM bank 3", img(2, 128, 0), {{0x8F00, 3}}, halves(12, 28), any(), X},
        {"UxROM bank 9 wraps to 1 on 128 KB", img(2, 128, 0), {{0xFFF0, 9}}, halves(4, 28), any(), X},
        {"CNROM CHR bank 2", img(3, 32, 32), {{0x8F00, 2}}, run(0), run(16), X},
        {"AxROM bank 5, screen 1", img(7, 256, 0), {{0x8F00, 0x15}}, run(40), any(), 3},
        {"AxROM bank 2, screen 0", img(7, 256, 0), {{0x8F00, 0x15}, {0x9F00, 0x02}}, run(16), any(), 2},
        {"GxROM", img(66, 128, 32), {{0x8F00, 0x21}}, run(16), run(8), X},
        {"Color Dreams", img(11, 128, 128), {{0x8F00, 0x31}}, run(8), run(24), X},
        {"Death Race sets bit 0 itself", img(144, 128, 128), {{0x8F00, 0x30}}, run(8), run(24), X},
        {"CPROM upper 4 KB", img(13, 32, 0), {{0x8F00, 2}}, run(0), {0, 1, 2, 3, 8, 9, 10, 11}, 1},
        {"BNROM", img(34, 128, 0), {{0x8F00, 3}}, run(24), any(), X},
        {"NINA-001", img(34, 64, 64), {{0x7FFD, 1}, {0x7FFE, 5}, {0x7FFF, 9}}, run(8),
         {20, 21, 22, 23, 36, 37, 38, 39}, X},
        {"Bandai 74161", img(70, 128, 128), {{0x8F00, 0x35}}, halves(12, 28), run(40), X},
        {"Bandai 74161 one-screen", img(152, 128, 128), {{0x8F00, 0xB5}}, halves(12, 28), run(40), 3},
        {"Irem 74HC161 one-screen", img(78, 128, 128), {{0x8F00, 0x5A}}, halves(8, 28), run(40), 3},
        {"Irem 74HC161 H/V (submapper 3)", nes2(78, 3, 128, 128), {{0x8F00, 0x52}}, halves(8, 28), run(40), 0},
        {"Sunsoft-2 on Sunsoft-3", img(89, 128, 128), {{0x8F00, 0xB5}}, halves(12, 28), run(104), 2},
        {"Sunsoft-2 on Sunsoft-3R", img(93, 128, 0), {{0x8F00, 0x31}}, halves(12, 28), any(), X},
        {"UN1ROM", img(94, 128, 0), {{0x8F00, 0x0C}}, halves(12, 28), any(), X},
        {"Crazy Climber switches $C000", img(180, 128, 0), {{0x8F00, 5}}, halves(0, 20), any(), X},
        {"Irem TAM-S1 power-on", img(97, 256, 0), {}, halves(60, 0), any(), X},
        {"Irem TAM-S1", img(97, 256, 0), {{0xBF00, 0x85}, {0xCF00, 0x01}}, halves(60, 20), any(), 1},
        {"Camerica", img(71, 128, 0), {{0xCF00, 3}, {0x9F00, 0x10}}, halves(12, 28), any(), 3},
        {"Camerica NES 2.0 ignores $9000", nes2(71, 0, 128, 0, 8192), {{0x9F00, 0x10}}, halves(0, 28), any(), 0},
        {"Camerica submapper 1 at $8000", nes2(71, 1, 128, 0, 8192), {{0x8F00, 0x10}}, halves(0, 28), any(), 3},
        {"Quattro power-on", img(232, 256, 8), {}, halves(0, 12), run(0), X},
        {"Quattro", img(232, 256, 8), {{0x8F00, 0x18}, {0xCF00, 2}}, halves(56, 60), run(0), X},
        {"Quattro Aladdin", nes2(232, 1, 256, 8), {{0x8F00, 0x10}, {0xCF00, 1}}, halves(20, 28), run(0), X},
        {"Jaleco JF-17", img(72, 128, 128), {{0x8F00, 0xC3}}, halves(12, 28), run(24), X},
        {"Jaleco JF-19 at $C000", img(92, 128, 128), {{0x8F00, 0x83}}, halves(0, 12), run(0), X},
        {"Irem LROG017", img(77, 256, 32), {{0x8F00, 0x35}}, run(40), {6, 7, 32, 33, 34, 35, 36, 37}, X},
        {"Irem LROG017 top CHR bank", img(77, 256, 32), {{0x8F00, 0xF0}}, run(0), {30, 31, 32, 33, 34, 35, 36, 37}, X},
        {"Oeka Kids", img(96, 128, 0), {{0x8F00, 0x06}}, run(16), {16, 17, 18, 19, 28, 29, 30, 31}, X},
        {"Sachen SA-008-A", img(148, 128, 64), {{0x8F00, 0x0D}}, run(8), run(40), X},
        {"NINA-003", img(79, 64, 64), {{0x4100, 0x0E}}, run(8), run(48), X},
        {"NINA-003 decodes only A8 set", img(79, 64, 64), {{0x4000, 0x0E}, {0x4200, 0x0E}}, run(0), run(0), X},
        {"Sachen 3015", img(146, 64, 64), {{0x5F00, 0x0E}}, run(8), run(48), X},
        {"HES", img(113, 256, 128), {{0x4100, 0xDA}}, run(24), run(80), 1},
        {"Jaleco JF-11/14", img(140, 128, 128), {{0x6000, 0x25}}, run(16), run(40), X},
        {"Jaleco JF-13", img(86, 128, 64), {{0x6000, 0x61}, {0x7000, 0x00}}, run(16), run(40), X},
        {"J87 crossed lines", img(87, 32, 32), {{0x6000, 1}}, run(0), run(16), X},
        {"Jaleco JF-10", img(101, 32, 64), {{0x7000, 7}}, run(0), run(56), X},
        {"Sunsoft-1 power-on", img(184, 32, 32), {}, run(0), quarters(0, 16), X},
        {"Sunsoft-1", img(184, 32, 32), {{0x6000, 0x25}}, run(0), quarters(20, 24), X},
        {"Caltron 6-in-1", img(41, 256, 128), {{0x6035, 0}, {0x8F00, 3}}, run(40), run(88), 0},
        {"Caltron inner latch closed", img(41, 256, 128), {{0x6010, 0}, {0x8F00, 3}}, run(0), run(64), 1},
        {"NSF power-on", img(31, 64, 8), {}, {0, 0, 0, 0, 0, 0, 0, 15}, run(0), X},
        {"NSF pages", img(31, 64, 8), {{0x5FFA, 9}, {0x5FF8, 0x13}}, {3, 0, 9, 0, 0, 0, 0, 15}, run(0), X},
        {"CNROM copy protection", img(185, 32, 8), {{0x8F00, 3}}, run(0), any(), X},
    };
    return table;
}

// The parameter is an index into cases(), not a row, so names and rows are both looked up through
// the same table.
class DiscreteBoard : public ::testing::TestWithParam<size_t> {};

TEST_P(DiscreteBoard, WritesSelectBanks)
{
    const BoardCase& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test_load(c.image));
    for (auto [addr, value] : c.writes)
        test_write(addr, value);
    for (int w = 0; w < 8; ++w) {
        if (c.prg[w] == X)
            continue;
        // Checks the mapping itself; the read after it checks that the CPU path follows the
        // mapping. The read compares only the low 8 bits of the page number.
        EXPECT_EQ(test_prg_page(w), c.prg[w]) << "PRG window " << w;
        // One read names the page.
        EXPECT_EQ(test_cpu_read(uint16_t(0x8000 + w * 0x1000 + 0x123)), uint8_t(c.prg[w])) << "PRG window " << w;
    }
    for (int w = 0; w < 8; ++w) {
        if (c.chr[w] == X)
            continue;
        EXPECT_EQ(test_chr_page(w), c.chr[w]) << "CHR window " << w;
        // Only CHR-ROM holds the page numbers. The offset test leaves out RAM mapped behind the
        // ROM, as on LROG017, where windows 2 to 7 show pages 32 to 37 of a board with 32 ROM
        // pages.
        if (!cyc_cart.chr_is_ram && cyc_cart.chr_off[w] < cyc_cart.chr_pages * 1024u) {
            EXPECT_EQ(cyc_cart_chr_read(uint16_t(w * 0x400 + 0x155)), uint8_t(c.chr[w])) << "CHR window " << w;
        }
    }
    if (c.mirroring != X) {
        EXPECT_EQ(cyc_cart.mirroring, c.mirroring);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DiscreteBoard, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = cases()[info.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             // The index keeps names unique even when two rows become the same
                             // text after punctuation turns into underscores.
                             return n + "_" + std::to_string(info.param);
                         });

TEST(DiscreteBoards, TableCoversEveryDiscreteMapper)
{
    // This list is kept by hand: a mapper added to the table alone is not noticed here, while one
    // added here alone fails until it has a row.
    const unsigned mappers[] = {0,  2,  3,  7,  66, 11, 144, 13, 34,  70,  152, 78,  89, 93,  94,  180, 97, 71,
                                232, 72, 92, 77, 96, 148, 79, 146, 113, 140, 86, 87, 101, 184, 41, 228, 31, 185};
    for (unsigned m : mappers) {
        bool found = m == 228;  // Active Enterprises has its own test below
        for (const BoardCase& c : cases())
            found |= c.image.mapper == m;
        EXPECT_TRUE(found) << "mapper " << m;
        EXPECT_TRUE(cyc_cart_supported(m)) << "mapper " << m;
    }
}

// The game's own board: UxROM with bus conflicts, 128 KB PRG, 8 KB CHR-RAM, vertical.
TestImage game_board()
{
    // Submapper 2 is what turns the bus conflict on; the conflict test below shows submappers 0
    // and 1 storing the value unmasked.
    TestImage t = nes2(2, 2, 128, 0, 8192);
    t.vertical = true;
    return t;
}

TEST(UxRom, GameBoardShape)
{
    ASSERT_TRUE(test_load(game_board()));
    // 128 KB in 4 KB pages.
    EXPECT_EQ(cyc_cart.prg_pages, 32u);
    EXPECT_TRUE(cyc_cart.chr_is_ram);
    EXPECT_EQ(cyc_cart.chr_data_size, 8192u);
    EXPECT_EQ(cyc_cart.mirroring, CYC_MIRROR_VERTICAL);
    EXPECT_FALSE(cyc_cart.prg_ram_present);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(cyc_cart.chr_writable[i]);
    EXPECT_EQ(cyc_cart_name(2), std::string("UxROM"));
    EXPECT_EQ(cyc_cart_span_decline(), nullptr);
    EXPECT_FALSE(cyc_cart.m2_clocked);
    EXPECT_EQ(cyc_cart_irq_deadline(), 0xFFFFu);
}

TEST(UxRom, BusConflictAndsWithTheRomByte)
{
    struct Row {
        unsigned sub;
        uint8_t rom;
        uint8_t value;
        int bank;
    };
    // With submapper 2, $05 AND $03 = $01 selects bank 1; submappers 0 and 1 take $05 as written.
    // In the last row $0B AND $0E = 10, which wraps to bank 2 on 8 banks.
    const Row rows[] = {{2, 0x03, 0x05, 1}, {0, 0x03, 0x05, 5}, {1, 0x03, 0x05, 5}, {2, 0xFF, 0x06, 6}, {2, 0x0E, 0x0B, 10 & 7}};
    for (const Row& r : rows) {
        TestImage t = game_board();
        t.submapper = r.sub;
        std::vector<uint8_t> image = test_build_image(t);
        // The byte under $C123 lies in the fixed last bank (page 28 of the image).
        image[16 + 28 * 4096 + 0x123] = r.rom;
        ASSERT_TRUE(test_load(image));
        test_write(0xC123, r.value);
        EXPECT_EQ(test_prg_page(0), r.bank * 4) << "submapper " << r.sub << " value " << int(r.value);
        // The latch keeps the value before wrapping: 10 in the last row, although bank 2 is
        // mapped.
        EXPECT_EQ(cyc_cart.board.latch, r.sub == 2 ? (r.value & r.rom) : r.value);
        EXPECT_EQ(test_prg_page(4), 28);  // $C000 always shows the last 16 KB
    }
}

TEST(UxRom, ConflictReadsTheBankMappedNow)
{
    // Writing through the switchable window meets the byte of the bank selected there.
    ASSERT_TRUE(test_load(game_board()));
    test_write(0x8F00, 6);             // $FF region: bank 6
    test_write(0x8000, 0x0F);          // ROM byte at $8000 is page 24 = $18: $0F & $18 = 8
    EXPECT_EQ(test_prg_page(0), 0);  // bank 8 wraps to 0 on 128 KB
    // This is the check that tells the banks apart. Had the conflict used bank 0, the ROM byte
    // would be 0 and the latch 0, yet page 0 would be showing just the same.
    EXPECT_EQ(cyc_cart.board.latch, 0x08);
}

TEST(UxRom, WritesBelowRomGoToTheRamWindowOnly)
{
    ASSERT_TRUE(test_load(game_board()));
    // Had either write reached the latch, bank 3 would put page 12 at $8000.
    test_write(0x6000, 3);
    test_write(0x4020, 3);
    EXPECT_EQ(test_prg_page(0), 0);
    // No PRG-RAM: reads of $6000-$7FFF and $4020-$5FFF are open bus.
    EXPECT_EQ(test_cpu_read(0x6000, 0x5A), 0x5A);
    // The second argument is the value left on the bus, and an unmapped read hands it back. Each
    // read uses a different one, so a fixed result could not pass.
    EXPECT_EQ(test_cpu_read(0x7FFF, 0x3C), 0x3C);
    EXPECT_EQ(test_cpu_read(0x5000, 0x11), 0x11);
}

TEST(DiscreteBoards, ColorDreamsDeathRaceBitZeroFromRom)
{
    for (unsigned mapper : {11u, 144u}) {
        TestImage t = img(mapper, 128, 128);
        std::vector<uint8_t> image = test_build_image(t);
        image[16 + 0x123] = 0xFE;  // page 0, $8123
        ASSERT_TRUE(test_load(image));
        test_write(0x8123, 0x10);
        // 11: $10 & $FE = $10; 144: ($10 | 1) & $FE = $10. Written $11: 11 keeps bit 0 cleared by the ROM too.
        EXPECT_EQ(cyc_cart.board.latch, 0x10);
        // With $FF under the write nothing is masked, so the bit 0 that mapper 144 forces on
        // becomes visible: $11 against $10 for mapper 11.
        image[16 + 0x124] = 0xFF;
        ASSERT_TRUE(test_load(image));
        test_write(0x8124, 0x10);
        EXPECT_EQ(cyc_cart.board.latch, mapper == 144 ? 0x11 : 0x10);
    }
}

TEST(DiscreteBoards, JalecoJf17LoadsOnRisingSelectBits)
{
    ASSERT_TRUE(test_load(img(72, 128, 128)));
    // Bit 7 loads the PRG bank and bit 6 the CHR bank, each when it goes from 0 to 1. Both rise
    // here, so bank 3 lands in both: PRG page 12 and CHR page 24.
    test_write(0x8F00, 0xC3);
    EXPECT_EQ(test_prg_page(0), 12);
    EXPECT_EQ(test_chr_page(0), 24);
    test_write(0x8F00, 0xC5);  // bits stay high: nothing loads
    EXPECT_EQ(test_prg_page(0), 12);
    EXPECT_EQ(test_chr_page(0), 24);

    ASSERT_TRUE(test_load(img(72, 128, 128)));
    test_write(0x8F00, 0x43);
    EXPECT_EQ(test_prg_page(0), 0);
    EXPECT_EQ(test_chr_page(0), 24);
    // After $43 only bit 7 is new. PRG takes bank 5, page 20, while bit 6 was already high and CHR
    // stays on bank 3.
    test_write(0x8F00, 0xC5);
    EXPECT_EQ(test_prg_page(0), 20);
    EXPECT_EQ(test_chr_page(0), 24);
}

TEST(DiscreteBoards, CaltronInnerWriteIgnoredWhileClosed)
{
    ASSERT_TRUE(test_load(img(41, 256, 128)));
    // Address bit 2 belongs to the PRG bank number and also opens the inner CHR latch, so PRG
    // banks 0 to 3 keep it closed.
    test_write(0x6013, 0);  // prg 3 (bit 2 clear), chr0 2
    Pages before;
    for (int i = 0; i < 8; ++i)
        before[i] = test_chr_page(i);
    test_write(0x8F00, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(test_chr_page(i), before[i]);
    EXPECT_EQ(cyc_cart.board.latch, 0);
}

TEST(DiscreteBoards, NinaWritesAlsoStoreInPrgRam)
{
    TestImage t = img(34, 64, 64);
    ASSERT_TRUE(test_load(t));
    ASSERT_TRUE(cyc_cart.prg_ram_present);
    // $7FFF is also a CHR bank register on this board, so the one write must both switch the bank
    // and land in RAM.
    test_write(0x7FFF, 9);
    EXPECT_EQ(test_cpu_read(0x7FFF), 9);
    // BNROM (CHR-RAM) has no PRG-RAM by default.
    ASSERT_TRUE(test_load(img(34, 128, 0)));
    EXPECT_FALSE(cyc_cart.prg_ram_present);
}

TEST(DiscreteBoards, CnromProtectionEnablesAfterTwoDataReads)
{
    ASSERT_TRUE(test_load(img(185, 32, 8)));
    test_write(0x8F00, 3);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(test_chr_page(w), w);  // the latch never banks CHR
    // Each read is counted before its data is fetched. The first two return $57, the low address
    // byte $56 with bit 0 set; from the third on the ROM answers with $01, as $0456 lies in page
    // 1.
    for (int read = 1; read <= 4; ++read) {
        cyc_cart_count_ppu_read();
        uint8_t b = cyc_cart_chr_read(0x0456);
        EXPECT_EQ(b, read <= 2 ? 0x57 : 0x01) << "read " << read;
    }
    // With the 4 reads above this makes 304, so the counter must stop at 255; a wrapping byte
    // would show 48.
    for (int i = 0; i < 300; ++i)
        cyc_cart_count_ppu_read();
    EXPECT_EQ(cyc_cart.board.ppu_read_count, 255);
}

TEST(DiscreteBoards, CnromProtectionKeyBySubmapper)
{
    struct Row {
        unsigned sub;
        uint8_t key;
        bool enabled;
    };
    // The matching key is the submapper minus 4, so submapper 7 wants 3 and rejects 2.
    const Row rows[] = {{4, 0, true}, {4, 1, false}, {5, 1, true}, {6, 2, true}, {7, 3, true}, {7, 2, false}, {1, 0, false}, {2, 1, false}};
    for (const Row& r : rows) {
        TestImage t = nes2(185, r.sub, 32, 8);
        if (r.sub < 4)
            continue;  // submappers 1-3 are refused by the header rules
        ASSERT_TRUE(test_load(t));
        test_write(0x8F00, r.key);
        // Five reads are more than the two that release the ROM without a submapper, so a wrong
        // key that still gives $57 shows that the key alone decides.
        for (int i = 0; i < 5; ++i)
            cyc_cart_count_ppu_read();
        EXPECT_EQ(cyc_cart_chr_read(0x0456), r.enabled ? 0x01 : 0x57) << "sub " << r.sub << " key " << int(r.key);
    }
}

TEST(DiscreteBoards, Sunsoft3rChrEnable)
{
    ASSERT_TRUE(test_load(img(93, 128, 0)));
    // Planted directly in CHR-RAM, so that switching CHR off and on again can show the contents
    // survive.
    cyc_cart.chr[0x0456] = 0x77;
    EXPECT_EQ(cyc_cart_chr_read(0x0456), 0x77);
    EXPECT_TRUE(cyc_cart.chr_writable[0]);
    test_write(0x8F00, 0x30);  // bit 0 clear: CHR off
    // With CHR off the read returns the low byte of its own address.
    EXPECT_EQ(cyc_cart_chr_read(0x0456), 0x56);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(cyc_cart.chr_writable[i]);
    test_write(0x8F00, 0x31);
    EXPECT_EQ(cyc_cart_chr_read(0x0456), 0x77);
    EXPECT_TRUE(cyc_cart.chr_writable[7]);
}

TEST(DiscreteBoards, LrogChrRamPagesWritableRomPagesNot)
{
    ASSERT_TRUE(test_load(img(77, 256, 32)));
    EXPECT_EQ(cyc_cart.header.four_screen, 1);
    // The RAM follows the 32 KB of ROM in the same CHR array, hence the offset. Windows 0 and 1
    // are the switchable 2 KB of ROM and windows 2 to 7 show 6 KB of the RAM.
    EXPECT_EQ(cyc_cart.chr_ram_offset, 32768u);
    EXPECT_EQ(cyc_cart.chr_ram_length, 8192u);
    EXPECT_FALSE(cyc_cart.chr_writable[0]);
    EXPECT_FALSE(cyc_cart.chr_writable[1]);
    for (int i = 2; i < 8; ++i)
        EXPECT_TRUE(cyc_cart.chr_writable[i]);
}

TEST(DiscreteBoards, OekaKidsFollowsNametableFetches)
{
    ASSERT_TRUE(test_load(img(96, 128, 0)));
    EXPECT_TRUE(cyc_cart.watches_ppu_addr);
    EXPECT_EQ(test_chr_page(0), 0);
    EXPECT_EQ(test_chr_page(4), 12);  // 4 KB bank 3
    // The bank is latched only on entering nametable space from outside, so an address below $2000
    // has to come first to arm it.
    cyc_cart_ppu_addr(0x0010);
    cyc_cart_ppu_addr(0x2300);  // A9-A8 = 3
    EXPECT_EQ(cyc_cart.board.chr0, 3);
    EXPECT_EQ(test_chr_page(0), 12);
    cyc_cart_ppu_addr(0x2100);  // still in nametable space: no new latch
    EXPECT_EQ(cyc_cart.board.chr0, 3);
    cyc_cart_ppu_addr(0x1000);
    cyc_cart_ppu_addr(0x2100);
    EXPECT_EQ(cyc_cart.board.chr0, 1);
    // Bit 2 adds 16 pages to both halves: latched bank 1 gives 16 + 4 = 20, and the fixed bank 3
    // gives 16 + 12 = 28.
    test_write(0x8F00, 0x04);  // upper half of CHR
    EXPECT_EQ(test_chr_page(0), 20);
    EXPECT_EQ(test_chr_page(4), 28);
    // A replayed address change goes through the same watcher.
    cyc_cart_a12_at(0x0000, 5);
    // The last address seen was $2100, so the $0000 before this one is what lets $2200 latch 2.
    cyc_cart_a12_at(0x2200, 6);
    EXPECT_EQ(cyc_cart.board.chr0, 2);
}

TEST(DiscreteBoards, ActiveEnterprisesAddressRegister)
{
    // 1.5 MB: chips 0, 1, 3 stored back to back; chip 2 is absent and reads open bus.
    TestImage t = img(228, 1536, 512);
    ASSERT_TRUE(test_load(t));
    // 1536 KB is 384 pages of 4 KB; the count is the next power of two.
    EXPECT_EQ(cyc_cart.prg_pages, 512u);
    // Power-on: chr1 $80 (address bit 15 only): chip 0, bank 0 pair.
    EXPECT_EQ(test_prg_page(0), 0);
    EXPECT_EQ(test_prg_page(4), 4);
    EXPECT_EQ(cyc_cart.mirroring, CYC_MIRROR_VERTICAL);

    // Address $8000 | chip 1 (A11) | bits 8-10 = 5 | bits 6-7 = 2 | A5 set | CHR low 4 bits = 9; data 2.
    uint16_t a = uint16_t(0x8000 | 0x0800 | 0x0500 | 0x0080 | 0x0020 | 0x0009);
    test_write(a, 2);
    // In 16 KB banks: chip 1 starts at 32, the 5 in bits 8-10 counts groups of four, and bits 6-7
    // add 2. That makes 54, or page 216.
    int e = 32 + 5 * 4 + 2;
    EXPECT_EQ(test_prg_page(0), e * 4);
    EXPECT_EQ(test_prg_page(4), e * 4);  // A5 set: the same 16 KB at both halves
    // The four address bits are the high part of the 8 KB CHR bank and the data the low two: 9 * 4
    // + 2 = 38, page 304.
    EXPECT_EQ(test_chr_page(0), (9 * 32 + 2 * 8) & 511);

    // A5 clear: a 32 KB pair; A13 set: horizontal mirroring.
    a = uint16_t(0x8000 | 0x2000 | 0x0300 | 0x0040);
    test_write(a, 0);
    e = 3 * 4 + 1;
    // Bank 13 belongs to the pair 12 and 13, so $8000 shows page 48 and $C000 page 52, whichever
    // of the two was named.
    EXPECT_EQ(test_prg_page(0), (e & ~1) * 4);
    EXPECT_EQ(test_prg_page(4), (e | 1) * 4);
    EXPECT_EQ(cyc_cart.mirroring, CYC_MIRROR_HORIZONTAL);

    // Chip 2 is absent: open bus everywhere.
    test_write(0x9000, 0);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(test_prg_page(w), -1);
    EXPECT_EQ(test_cpu_read(0x8000, 0x5C), 0x5C);
    EXPECT_FALSE(cyc_cart_in_prg_rom(0x8000));
    // Chip 3 takes chip 2's place in the file.
    test_write(0x9800, 0);
    // Chips 0 and 1 fill the first 64 banks of 16 KB, so chip 3 begins at page 256.
    EXPECT_EQ(test_prg_page(0), 64 * 4);
    EXPECT_TRUE(cyc_cart_in_prg_rom(0x8000));
}

}  // namespace
