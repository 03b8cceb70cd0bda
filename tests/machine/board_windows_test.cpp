// What the ASIC boards put in $4020-$7FFF and in the nametables: guarded
// internal RAM, ROM windows, write protection, CIRAM and CHR-ROM nametables.
#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"

namespace {

TestImage img(unsigned mapper, uint32_t prg_kb = 128, uint32_t chr_kb = 128)
{
    TestImage t;
    t.mapper = mapper;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    return t;
}

TestImage nes2(unsigned mapper, unsigned sub, uint32_t prg_kb, uint32_t chr_kb, uint32_t prg_ram)
{
    TestImage t = img(mapper, prg_kb, chr_kb);
    t.nes2 = true;
    t.submapper = sub;
    t.prg_ram = prg_ram;
    return t;
}

// A $6000-$7FFF read with the data bus at `open`; -1 when the board left it open.
int window(uint16_t addr, uint8_t open = 0xA5)
{
    uint8_t v = open;
    return cyc_cart_read(addr, &v) ? v : -1;
}

TEST(BoardWindows, Vrc2OneBitLatchAndVrc4SmallRam)
{
    // VRC2 without PRG-RAM: bit 0 of $6000-$6FFF is a latch, $7000 is open.
    ASSERT_TRUE(test_load(nes2(23, 3, 128, 128, 0)));
    test_write(0x6000, 0x01);
    EXPECT_EQ(window(0x6000, 0x40), 0x41);
    EXPECT_EQ(window(0x6FFF, 0x41), 0x41);
    test_write(0x6123, 0xFE);
    EXPECT_EQ(window(0x6000, 0x41), 0x40);
    EXPECT_EQ(window(0x7000), -1);

    // VRC4 with 2 KB: mirrored over $6000-$6FFF once enabled, $7000 ignored.
    ASSERT_TRUE(test_load(nes2(21, 1, 128, 128, 2048)));
    test_write(0x6000, 0x11);
    EXPECT_EQ(window(0x6000), -1) << "disabled until $9002 bit 0";
    test_write(0x9004, 0x01);
    test_write(0x6001, 0x22);
    EXPECT_EQ(window(0x6801), 0x22);
    test_write(0x7001, 0x33);
    EXPECT_EQ(window(0x6001), 0x22);
    EXPECT_EQ(window(0x7001), -1);
}

TEST(BoardWindows, TaitoX1RamOpensOnlyWithItsKeys)
{
    ASSERT_TRUE(test_load(nes2(80, 0, 128, 128, 8192)));
    test_write(0x7F05, 0x12);
    EXPECT_EQ(window(0x7F05), -1);
    test_write(0x7EF8, 0xA3);
    test_write(0x7F05, 0x12);
    EXPECT_EQ(window(0x7F05), 0x12);
    EXPECT_EQ(window(0x7F85), 0x12) << "128 bytes seen twice";
    EXPECT_EQ(window(0x7EF0), -1) << "registers read as open bus";
    test_write(0x7EF9, 0x00);
    EXPECT_EQ(window(0x7F05), -1);

    ASSERT_TRUE(test_load(nes2(82, 0, 128, 128, 8192)));
    test_write(0x7EF7, 0xCA);
    test_write(0x6010, 0x34);
    test_write(0x6810, 0x56);
    EXPECT_EQ(window(0x6010), 0x34);
    EXPECT_EQ(window(0x6810), -1);
    test_write(0x7EF8, 0x69);
    test_write(0x7EF9, 0x84);
    test_write(0x6810, 0x56);
    test_write(0x73FF, 0x78);
    EXPECT_EQ(window(0x6810), 0x56);
    EXPECT_EQ(window(0x73FF), 0x78);
    EXPECT_EQ(window(0x7400), -1);
}

TEST(BoardWindows, Namco163RamProtectionAndSoundPort)
{
    struct Row {
        uint8_t f800;
        uint16_t addr;
        bool stored;
    };
    const Row rows[] = {{0x40, 0x6000, true},  {0x40, 0x7FFF, true},  {0x41, 0x6000, false}, {0x41, 0x6800, true},
                        {0x48, 0x7800, false}, {0x80, 0x7000, false}, {0x00, 0x6000, false}, {0x4F, 0x7000, false}};
    for (const Row& r : rows) {
        ASSERT_TRUE(test_load(nes2(19, 0, 128, 128, 8192)));
        test_write(0xF800, r.f800);
        test_write(r.addr, 0x5C);
        EXPECT_EQ(window(r.addr, 0), r.stored ? 0x5C : 0x00) << std::hex << int(r.f800) << " " << r.addr;
    }
    // The sound RAM port auto-increments and stops at 127.
    ASSERT_TRUE(test_load(img(19)));
    test_write(0xF800, 0x80 | 0x7E);
    test_write(0x4800, 1);
    test_write(0x4800, 2);
    test_write(0x4800, 3);
    EXPECT_EQ(cyc_cart.exram[0x7E], 1);
    EXPECT_EQ(cyc_cart.exram[0x7F], 3);
    EXPECT_EQ(cyc_namco().sound_addr, 127);
    test_write(0xF800, 0x7E);  // no increment
    EXPECT_EQ(window(0x4800), 1);
    EXPECT_EQ(window(0x4800), 1);
    // The IRQ counter reads back; a write acknowledges.
    test_write(0x5000, 0x34);
    test_write(0x5800, 0x92);
    EXPECT_EQ(window(0x5000), 0x34);
    EXPECT_EQ(window(0x5FFF), 0x92);
}

TEST(BoardWindows, Namco163CiramPatternsAndChrNametables)
{
    ASSERT_TRUE(test_load(img(19)));
    test_write(0x9000, 0xE1);  // pattern page 2 := CIRAM page 1
    EXPECT_EQ(cyc_cart.ciram_chr_mask, 0x04);
    EXPECT_EQ(cyc_cart.chr_off[2], 1024u);
    EXPECT_TRUE(cyc_cart.chr_writable[2]);
    test_write(0xE800, 0x40);  // $E800 bit 6 keeps pages 0-3 on CHR-ROM
    EXPECT_EQ(cyc_cart.ciram_chr_mask, 0x00);
    EXPECT_EQ(test_chr_page(2), 0xE1 & 127);

    // Nametable register $05: that quadrant shows CHR page 5 and drops writes.
    test_write(0xC800, 0x05);
    uint8_t v = 0;
    EXPECT_TRUE(cyc_cart_nt_read(0x2412, true, &v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(cyc_cart_nt_write(0x2412, 0x99));
    // $E0 and up: CIRAM page by bit 0.
    test_write(0xC000, 0xE1);
    EXPECT_FALSE(cyc_cart_nt_read(0x2012, true, &v));
    EXPECT_EQ(cyc_cart_nt_page(0x2012), 1024u);
    EXPECT_FALSE(cyc_cart_nt_write(0x2012, 0x99));
}

TEST(BoardWindows, Fme7WindowIsRomOrBankedRam)
{
    ASSERT_TRUE(test_load(nes2(69, 0, 256, 256, 32768)));
    test_write(0x8000, 8);
    test_write(0xA000, 0x05);
    EXPECT_EQ(window(0x6123), 10) << "ROM 8 KB bank 5 = 4 KB page 10";
    EXPECT_EQ(window(0x7123), 11);
    test_write(0x6123, 0x77);
    EXPECT_EQ(window(0x6123), 10) << "ROM ignores writes";
    test_write(0xA000, 0xC5);  // RAM page 5 of 4: page 1
    test_write(0x6123, 0x77);
    EXPECT_EQ(window(0x6123), 0x77);
    EXPECT_EQ(cyc_cart.prg_ram_offset, 8192u);
    test_write(0xA000, 0x41);  // RAM selected but disabled: open bus
    EXPECT_EQ(window(0x6123), -1);
}

TEST(BoardWindows, NtdecRomBankSixAtThe6000Window)
{
    ASSERT_TRUE(test_load(img(40, 64, 8)));
    EXPECT_EQ(window(0x6010), 12);
    EXPECT_EQ(window(0x7010), 13);
}

TEST(BoardWindows, Mmc3RamProtectAndTqromWritablePages)
{
    TestImage t = nes2(4, 0, 128, 128, 8192);
    ASSERT_TRUE(test_load(t));
    test_write(0x6000, 0x42);
    EXPECT_EQ(window(0x6000), 0x42);
    test_write(0xA001, 0xC0);  // enabled, write-protected
    test_write(0x6000, 0x43);
    EXPECT_EQ(window(0x6000), 0x42);
    test_write(0xA001, 0x00);
    EXPECT_EQ(window(0x6000), -1);

    ASSERT_TRUE(test_load(img(119, 128, 64)));
    test_write(0x8000, 2);
    test_write(0x8001, 0x41);
    EXPECT_TRUE(cyc_cart.chr_writable[4]);
    test_write(0x8001, 0x01);
    EXPECT_FALSE(cyc_cart.chr_writable[4]);
    EXPECT_EQ(test_chr_page(4), 1);
}

TEST(BoardWindows, BoardsThatRouteNametables)
{
    // TxSROM: CHR register bit 7 picks the CIRAM page of each quadrant.
    ASSERT_TRUE(test_load(img(118)));
    test_write(0x8000, 0);
    test_write(0x8001, 0x80);  // R0 drives pattern pages 0-1 -> $2000, $2400
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 1024u);
    EXPECT_EQ(cyc_cart_nt_page(0x2400), 1024u);
    EXPECT_EQ(cyc_cart_nt_page(0x2800), 0u);
    test_write(0x8000, 0x80);  // CHR mode 1: quadrants follow R2-R5
    test_write(0x8001, 0x00);
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 0u);
    test_write(0x8000, 0x82);
    test_write(0x8001, 0x80);
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 1024u);

    // Namco 118 (95): bit 5 of R0 and R1.
    ASSERT_TRUE(test_load(img(95, 128, 32)));
    test_write(0x8000, 1);
    test_write(0x8001, 0x20);
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 0u);
    EXPECT_EQ(cyc_cart_nt_page(0x2800), 1024u);

    // RAMBO-1 800037 (158): bit 7 of each page's CHR value.
    ASSERT_TRUE(test_load(img(158)));
    test_write(0x8000, 0);
    test_write(0x8001, 0x80);
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 1024u);
    EXPECT_EQ(cyc_cart_nt_page(0x2400), 1024u);
    EXPECT_EQ(cyc_cart_nt_page(0x2800), 0u);

    // X1-005 (207): bit 7 of the two 2 KB registers.
    ASSERT_TRUE(test_load(img(207)));
    test_write(0x7EF1, 0x80);
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 0u);
    EXPECT_EQ(cyc_cart_nt_page(0x2C00), 1024u);

    // VRC6 with CHR-ROM nametables (control bit 4) ignores writes; page from bit 0.
    ASSERT_TRUE(test_load(img(24, 256, 256)));
    test_write(0xE002, 0x07);
    test_write(0xE003, 0x09);
    test_write(0xB003, 0x10);  // mode 0, nametables from CHR: quadrant q uses R6 + q/2
    uint8_t v = 0;
    EXPECT_TRUE(cyc_cart_nt_read(0x2000, true, &v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(cyc_cart_nt_read(0x2C00, true, &v));
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(cyc_cart_nt_write(0x2000, 0x55));
    EXPECT_EQ(cyc_cart.chr[7 * 1024], 7) << "CHR-ROM keeps its byte";
    EXPECT_EQ(cyc_cart_nt_page(0x2000), 1024u);
    test_write(0xB003, 0x00);
    EXPECT_FALSE(cyc_cart_nt_read(0x2000, true, &v));

    // Sunsoft-4: CHR-ROM nametables from $C000/$D000 by the mirroring's page.
    ASSERT_TRUE(test_load(img(68, 128, 256)));
    test_write(0xC000, 0x05);
    test_write(0xD000, 0x06);
    test_write(0xE000, 0x10);  // vertical, CHR nametables
    EXPECT_TRUE(cyc_cart_nt_read(0x2000, true, &v));
    EXPECT_EQ(v, 0x85);
    EXPECT_TRUE(cyc_cart_nt_read(0x2400, true, &v));
    EXPECT_EQ(v, 0x86);
    EXPECT_TRUE(cyc_cart_nt_write(0x2400, 0));
}

TEST(BoardWindows, BaJump2RamAndQuadrantBanking)
{
    TestImage t = img(153, 512, 0);
    t.nes2 = true;
    t.chr_ram = 8192;
    t.prg_nvram = 8192;
    t.battery = true;
    ASSERT_TRUE(test_load(t));
    EXPECT_EQ(window(0x6000), -1);
    test_write(0x800D, 0x20);
    EXPECT_EQ(window(0x6000), 0xFF) << "filled with $FF at load";
    test_write(0x6000, 0x3C);
    EXPECT_EQ(window(0x6000), 0x3C);
    test_write(0x800D, 0xA0);
    EXPECT_EQ(window(0x6000), 0x2C) << "bit 4 reads 0 while bit 7 is set";

    // The outer 256 KB follows the CHR register of the PPU's nametable quadrant.
    test_write(0x8001, 1);
    EXPECT_EQ(test_prg_page(0), 0);
    EXPECT_FALSE(cyc_cart_code_pages_stable());
    cyc_cart_ppu_addr(0x2400);
    EXPECT_EQ(test_prg_page(0), 64);
    EXPECT_EQ(test_prg_page(4), 124);
    cyc_cart_ppu_addr(0x2000);
    EXPECT_EQ(test_prg_page(0), 0);
    for (uint16_t a : {0x8000, 0x8002, 0x8003})
        test_write(a, 1);
    EXPECT_TRUE(cyc_cart_code_pages_stable());
    EXPECT_STREQ(cyc_cart_span_decline(), "bandai_ppu_address_selects_prg");
}

}  // namespace
