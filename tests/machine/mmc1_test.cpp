// MMC1 and MMC1A: the serial port, PRG and CHR modes, mirroring, the PRG-RAM
// window and the large board shapes whose outer lines come from CHR registers.
#include <gtest/gtest.h>

#include "cart_fixture.h"

namespace {

// Loads a 5-bit register through the serial port, one write per CPU cycle pair.
void mmc1_reg(uint16_t addr, uint8_t value)
{
    for (int i = 0; i < 5; ++i)
        test_write(addr, uint8_t((value >> i) & 1));
}

TestImage mmc1(uint32_t prg_kb, uint32_t chr_kb, uint32_t prg_ram = 8192, uint32_t chr_ram = 0, unsigned sub = 0,
               unsigned mapper = 1)
{
    TestImage t;
    t.mapper = mapper;
    t.nes2 = true;
    t.submapper = sub;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    t.prg_ram = prg_ram;
    t.chr_ram = chr_ram;
    return t;
}

TEST(Mmc1, SerialPortLoadsFiveBitsLowFirst)
{
    ASSERT_TRUE(test_load(mmc1(256, 0, 8192, 8192)));
    const uint8_t bits[5] = {0, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cyc_cart.board.shift_count, i);
        test_write(0xE000, bits[i]);
    }
    EXPECT_EQ(cyc_cart.board.prg, 6);
    EXPECT_EQ(cyc_cart.board.shift_count, 0);
    EXPECT_EQ(test_prg_page(0), 24);  // mode 3: 16 KB bank 6 at $8000
    EXPECT_EQ(test_prg_page(4), 60);  // last bank fixed at $C000
    test_write(0xE000, 1);            // a sixth write begins a new sequence
    EXPECT_EQ(cyc_cart.board.shift_count, 1);
    EXPECT_EQ(cyc_cart.board.prg, 6);
}

TEST(Mmc1, RegisterChosenByAddressBits13And14)
{
    struct Row {
        uint16_t addr;
        uint8_t CycCartBoardBlock::*reg;
    };
    const Row rows[] = {{0x8000, &CycCartBoardBlock::ctrl}, {0x9FFF, &CycCartBoardBlock::ctrl},
                        {0xA000, &CycCartBoardBlock::chr0}, {0xBFFF, &CycCartBoardBlock::chr0},
                        {0xC000, &CycCartBoardBlock::chr1}, {0xDFFF, &CycCartBoardBlock::chr1},
                        {0xE000, &CycCartBoardBlock::prg},  {0xFFFF, &CycCartBoardBlock::prg}};
    for (const Row& r : rows) {
        ASSERT_TRUE(test_load(mmc1(256, 128, 0)));
        mmc1_reg(r.addr, 0x13);
        EXPECT_EQ(cyc_cart.board.*r.reg, 0x13) << std::hex << r.addr;
    }
}

TEST(Mmc1, WriteOnTheCycleAfterAnAcceptedOneIsIgnored)
{
    ASSERT_TRUE(test_load(mmc1(256, 0, 8192, 8192)));
    // A read-modify-write on $8000 writes twice on consecutive cycles: one bit.
    cyc_cart_link_set_cycle(1000);
    cyc_cart_write(0x8000, 1);
    cyc_cart_link_set_cycle(1001);
    cyc_cart_write(0x8000, 1);
    EXPECT_EQ(cyc_cart.board.shift_count, 1);
    // Even a reset write is ignored on that cycle.
    cyc_cart_link_set_cycle(1002);
    cyc_cart_write(0x8000, 0);
    EXPECT_EQ(cyc_cart.board.shift_count, 2);
    cyc_cart_link_set_cycle(1003);
    cyc_cart_write(0x8000, 0x80);
    EXPECT_EQ(cyc_cart.board.shift_count, 2);
    // The ignored write does not move the mark: the cycle after it is accepted.
    cyc_cart_link_set_cycle(1004);
    cyc_cart_write(0x8000, 0x80);
    EXPECT_EQ(cyc_cart.board.shift_count, 0);
    EXPECT_EQ(cyc_cart.board.cycle_mark, 1004u);
}

TEST(Mmc1, ResetBitForcesPrgMode3AndKeepsRegisters)
{
    ASSERT_TRUE(test_load(mmc1(256, 128, 0)));
    mmc1_reg(0x8000, 0x12);  // CHR 4 KB, PRG mode 0, mirroring 2
    mmc1_reg(0xA000, 0x05);
    mmc1_reg(0xE000, 0x03);
    test_write(0x8000, 1);
    test_write(0x8000, 0);
    test_write(0x8000, 0x80);
    EXPECT_EQ(cyc_cart.board.ctrl, 0x1E);
    EXPECT_EQ(cyc_cart.board.chr0, 0x05);
    EXPECT_EQ(cyc_cart.board.prg, 0x03);
    EXPECT_EQ(cyc_cart.board.shift, 0);
    EXPECT_EQ(cyc_cart.board.shift_count, 0);
    EXPECT_EQ(test_prg_page(0), 12);
    EXPECT_EQ(test_prg_page(4), 60);
}

TEST(Mmc1, PrgModes)
{
    struct Row {
        uint8_t ctrl, prg;
        int lo, hi;  // 16 KB banks at $8000 and $C000
    };
    const Row rows[] = {
        {0x00, 0x05, 4, 5},  {0x04, 0x05, 4, 5},  // 32 KB: low bit ignored
        {0x08, 0x05, 0, 5},  {0x0C, 0x05, 5, 15},  // first fixed / last fixed
        {0x0C, 0x1F, 15, 15},                      // bit 4 is not a bank bit on 256 KB
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(test_load(mmc1(256, 128, 0)));
        mmc1_reg(0x8000, r.ctrl);
        mmc1_reg(0xE000, r.prg);
        EXPECT_EQ(test_prg_page(0), r.lo * 4) << int(r.ctrl) << " " << int(r.prg);
        EXPECT_EQ(test_prg_page(4), r.hi * 4) << int(r.ctrl) << " " << int(r.prg);
        EXPECT_EQ(test_cpu_read(0xC000), uint8_t(r.hi * 4));
    }
}

TEST(Mmc1, ChrModesAndMirroring)
{
    ASSERT_TRUE(test_load(mmc1(128, 128, 0)));
    EXPECT_EQ(cyc_cart.mirroring, CYC_MIRROR_SCREEN0);  // ctrl $0C at power-on
    mmc1_reg(0xA000, 0x05);
    // 8 KB mode: bank chr0 >> 1 (4 KB bank 4 and 5).
    EXPECT_EQ(test_chr_page(0), 16);
    EXPECT_EQ(test_chr_page(4), 20);
    mmc1_reg(0xC000, 0x0B);
    mmc1_reg(0x8000, 0x1C);  // 4 KB mode
    EXPECT_EQ(test_chr_page(0), 20);
    EXPECT_EQ(test_chr_page(4), 44);
    EXPECT_EQ(cyc_cart_chr_read(0x1000), 44);
    const uint8_t expect[4] = {CYC_MIRROR_SCREEN0, CYC_MIRROR_SCREEN1, CYC_MIRROR_VERTICAL, CYC_MIRROR_HORIZONTAL};
    for (uint8_t m = 0; m < 4; ++m) {
        mmc1_reg(0x8000, uint8_t(0x1C | m));
        EXPECT_EQ(cyc_cart.mirroring, expect[m]);
    }
}

TEST(Mmc1, PrgRamEnableBit)
{
    // MMC1B: PRG bit 4 switches $6000-$7FFF off; MMC1A (155) has no such bit.
    for (unsigned mapper : {1u, 155u}) {
        ASSERT_TRUE(test_load(mmc1(256, 128, 8192, 0, 0, mapper)));
        test_write(0x6123, 0x42);
        EXPECT_EQ(test_cpu_read(0x6123), 0x42);
        mmc1_reg(0xE000, 0x10);
        bool off = mapper == 1;
        EXPECT_EQ(cyc_cart.wram_readable, off ? 0 : 1);
        EXPECT_EQ(test_cpu_read(0x6123, 0x99), off ? 0x99 : 0x42);
        test_write(0x6123, 0x11);
        mmc1_reg(0xE000, 0x00);
        EXPECT_EQ(test_cpu_read(0x6123), off ? 0x42 : 0x11);
    }
}

TEST(Mmc1, SnromChrBit4DisablesPrgRam)
{
    ASSERT_TRUE(test_load(mmc1(256, 0, 8192, 8192)));
    test_write(0x6000, 7);
    mmc1_reg(0xA000, 0x10);
    EXPECT_EQ(test_cpu_read(0x6000, 0x33), 0x33);  // open bus
    test_write(0x6000, 9);                         // dropped
    mmc1_reg(0xA000, 0x00);
    EXPECT_EQ(test_cpu_read(0x6000), 7);
    EXPECT_TRUE(cyc_mmc1_plain_board());
    EXPECT_TRUE(cyc_mmc1_ram_view_ok());
    mmc1_reg(0xE000, 0x10);
    EXPECT_FALSE(cyc_mmc1_ram_view_ok());
    mmc1_reg(0xE000, 0x00);
    mmc1_reg(0x8000, 0x1C);
    mmc1_reg(0xC000, 0x10);  // the $1000 register counts in 4 KB mode
    EXPECT_FALSE(cyc_mmc1_ram_view_ok());
}

TEST(Mmc1, SuromOuterBankFollowsA12)
{
    ASSERT_TRUE(test_load(mmc1(512, 0, 8192, 8192)));
    EXPECT_TRUE(cyc_cart.watches_ppu_addr);
    EXPECT_FALSE(cyc_mmc1_plain_board());  // more than 256 KB
    mmc1_reg(0xA000, 0x10);  // 8 KB CHR mode: chr0 bit 4 picks the upper 256 KB
    EXPECT_EQ(test_prg_page(0), 64);
    EXPECT_EQ(test_prg_page(4), 124);
    EXPECT_TRUE(cyc_cart_code_pages_stable());

    mmc1_reg(0xA000, 0x00);
    mmc1_reg(0xC000, 0x10);
    mmc1_reg(0x8000, 0x1C);  // 4 KB CHR mode, chr0 $00, chr1 $10
    EXPECT_FALSE(cyc_cart_code_pages_stable());
    for (int pass = 0; pass < 2; ++pass) {
        cyc_cart_ppu_addr(0x1000);
        EXPECT_EQ(test_prg_page(0), 64) << pass;
        EXPECT_EQ(test_prg_page(4), 124) << pass;
        cyc_cart_ppu_addr(0x0FF0);
        EXPECT_EQ(test_prg_page(0), 0) << pass;
        EXPECT_EQ(test_prg_page(4), 60) << pass;
    }
    // The native engine's replayed A12 change takes the same road.
    cyc_cart_a12_at(0x1000, 77);
    EXPECT_EQ(test_prg_page(0), 64);
}

TEST(Mmc1, PrgRamBanks)
{
    struct Row {
        const char* board;
        uint32_t chr_kb, chr_ram, prg_ram;
        uint8_t chr0;
        uint32_t offset;
    };
    const Row rows[] = {
        {"SOROM 16 KB: bit 3", 0, 8192, 16384, 0x08, 8192},
        {"SOROM bit 2 ignored", 0, 8192, 16384, 0x04, 0},
        {"SXROM 32 KB: bits 2-3", 0, 8192, 32768, 0x0C, 24576},
        {"SXROM bank 1", 0, 8192, 32768, 0x04, 8192},
        {"16 KB with CHR-ROM: bit 4", 64, 0, 16384, 0x10, 8192},
        {"16 KB with CHR-ROM: bit 3 ignored", 64, 0, 16384, 0x08, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.board);
        ASSERT_TRUE(test_load(mmc1(256, r.chr_kb, r.prg_ram, r.chr_ram)));
        for (uint32_t i = 0; i < r.prg_ram; i += 8192)
            cyc_cart.prg_ram[i] = uint8_t(0xB0 + i / 8192);
        mmc1_reg(0xA000, r.chr0);
        EXPECT_EQ(cyc_cart.prg_ram_offset, r.offset);
        EXPECT_EQ(test_cpu_read(0x6000), uint8_t(0xB0 + r.offset / 8192));
        EXPECT_EQ(cyc_cart.wram_readable, 1);  // no enable line on these shapes
    }
}

TEST(Mmc1, Submappers)
{
    // Submapper 5: 32 KB fixed. Submapper 7: the header's mirroring stands.
    ASSERT_TRUE(test_load(mmc1(32, 8, 0, 0, 5)));
    mmc1_reg(0xE000, 1);
    mmc1_reg(0x8000, 0x0C);
    EXPECT_EQ(test_prg_page(0), 0);
    EXPECT_EQ(test_prg_page(4), 4);
    TestImage t = mmc1(128, 8, 0, 0, 7);
    t.vertical = true;
    ASSERT_TRUE(test_load(t));
    mmc1_reg(0x8000, 0x03);
    EXPECT_EQ(cyc_cart.mirroring, CYC_MIRROR_VERTICAL);
    // Submapper 3 and MMC1A: PRG bit 4 moves the fixed banks to the 128 KB half of bit 3.
    for (unsigned mapper : {1u, 155u}) {
        ASSERT_TRUE(test_load(mmc1(256, 8, 8192, 0, mapper == 1 ? 3 : 0, mapper)));
        mmc1_reg(0xE000, 0x1A);  // bit 4, bit 3, low 10
        EXPECT_EQ(test_prg_page(0), 40);
        EXPECT_EQ(test_prg_page(4), 15 * 4);
        mmc1_reg(0x8000, 0x08);  // first fixed
        EXPECT_EQ(test_prg_page(0), 8 * 4);
        EXPECT_EQ(cyc_cart.wram_readable, 1);
    }
}

TEST(Mmc1, PowerOnLayout)
{
    ASSERT_TRUE(test_load(mmc1(128, 0, 8192, 8192)));
    EXPECT_EQ(cyc_cart.board.ctrl, 0x0C);
    EXPECT_EQ(test_prg_page(0), 0);
    EXPECT_EQ(test_prg_page(4), 28);
    EXPECT_EQ(cyc_cart_name(1), std::string("MMC1"));
    EXPECT_EQ(cyc_cart_name(155), std::string("MMC1A"));
}

}  // namespace
