// The cartridge record: power-on, the page maps and their live pointers, the
// text dump, the state hash and the "CART" section.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"

namespace {

constexpr uint32_t KB = 1024;

// The memory stream sets text and size when it is flushed or closed, so the close has to come
// before the string is built. The buffer it leaves is ours to free.
std::string dump()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    cyc_cart_dump_state(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

// An MMC1 cartridge with 16 KB of PRG-RAM, the first 8 KB volatile and the second battery-backed.
// It has to be NES 2.0, because the fixture puts the RAM sizes in the header only in that form.
// Its 256 KB of PRG make 16 KB banks 0 to 15.
TestImage mmc1_battery()
{
    TestImage t;
    t.mapper = 1;
    t.nes2 = true;
    t.prg_kb = 256;
    t.chr_kb = 0;
    t.chr_ram = 8 * KB;
    t.prg_ram = 8 * KB;
    t.prg_nvram = 8 * KB;
    return t;
}

TEST(CartPowerOn, SecondPowerOnKeepsBatteryRamClearsTheRest)
{
    ASSERT_TRUE(test_load(mmc1_battery()));
    EXPECT_EQ(cyc_cart.prg_ram_total, 16 * KB);
    cyc_cart.prg_ram[100] = 0x11;          // volatile part
    cyc_cart.prg_ram[8 * KB + 100] = 0x22;  // battery-backed part
    cyc_cart.exram[5] = 0x33;               // kept: the header has PRG-NVRAM
    cyc_cart.chr[77] = 0x44;                // CHR data stays
    // MMC1 registers load serially, one bit per write from bit 0 up, so five writes of 1 give
    // 0x1F. The assertion after them makes sure there is something for power-on to clear.
    for (int i = 0; i < 5; ++i)
        test_write(0xA000, 1);
    ASSERT_EQ(cyc_cart.board.chr0, 0x1F);
    cyc_cart_power_on();
    EXPECT_EQ(cyc_cart.prg_ram[100], 0);
    EXPECT_EQ(cyc_cart.prg_ram[8 * KB + 100], 0x22);
    EXPECT_EQ(cyc_cart.exram[5], 0x33);
    EXPECT_EQ(cyc_cart.chr[77], 0x44);
    EXPECT_EQ(cyc_cart.board.chr0, 0);
    EXPECT_EQ(cyc_cart.board.ctrl, 0x0C);
    EXPECT_TRUE(cyc_cart.prg_ram_present);

    // Without PRG-NVRAM all of it is cleared.
    TestImage t = mmc1_battery();
    t.prg_nvram = 0;
    ASSERT_TRUE(test_load(t));
    cyc_cart.prg_ram[100] = 0x11;
    cyc_cart.exram[5] = 0x33;
    cyc_cart_power_on();
    EXPECT_EQ(cyc_cart.prg_ram[100], 0);
    EXPECT_EQ(cyc_cart.exram[5], 0);
}

TEST(CartPowerOn, ChrRamPagesWritableAndWrapped)
{
    TestImage t;
    t.mapper = 2;
    t.prg_kb = 16;
    t.chr_kb = 0;
    ASSERT_TRUE(test_load(t));
    EXPECT_EQ(cyc_cart.prg_pages, 4u);
    EXPECT_TRUE(cyc_cart.chr_is_ram);
    EXPECT_EQ(cyc_cart.chr_ram_length, 8 * KB);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(cyc_cart.chr_writable[i]);
    // 16 KB of PRG: the last bank is the only bank, every bank number wraps to it.
    for (uint8_t bank : {0, 1, 7, 255}) {
        // The bank number counts 16 KB units, but there are just four 4 KB pages: bank 7 asks for
        // page 28, and 28 mod 4 is 0.
        test_write(0x8F00, bank);
        EXPECT_EQ(test_prg_page(0), 0);
        EXPECT_EQ(test_prg_page(4), 0);
    }
    // CHR offsets wrap to the CHR-RAM size.
    cyc_cart.chr[0x123] = 0x5E;
    cyc_cart.chr_off[0] = 8 * KB;  // as a board banking past the RAM would leave it
    // 0x2000 + 0x123 is 0x2123, which wraps at 8 KB to 0x123, where the byte was put.
    EXPECT_EQ(cyc_cart_chr_read(0x0123), 0x5E);
    // CHR-ROM is not writable.
    ASSERT_TRUE(test_load(TestImage{0, 0, false, 32, 8}));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(cyc_cart.chr_writable[i]);
}

TEST(CartPowerOn, LivePagePointersFollowThePrgMap)
{
    TestImage t;
    t.mapper = 2;
    t.prg_kb = 128;
    t.chr_kb = 0;
    ASSERT_TRUE(test_load(t));
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(cyc_cart_link_live_page_at(w), cyc_cart.prg + cyc_cart.prg_off[w]) << w;
    // 16 KB bank 5 starts at 4 KB page 5 * 4 = 20, so windows 0 to 3 show pages 20 to 23.
    test_write(0x8F00, 5);
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(cyc_cart_link_live_page_at(w), cyc_cart.prg + (20 + w) * 4096) << w;
        EXPECT_EQ(cyc_cart_link_live_page_at(w)[0x10], 20 + w);
    }
    // Window 3 is $B000 and window 2 is $A000. An open-bus window has no live pointer and a RAM
    // window points into PRG-RAM; neither counts as PRG-ROM.
    cyc_cart_set_prg_page(3, CYC_PRG_OPEN_BUS);
    EXPECT_EQ(cyc_cart_link_live_page_at(3), nullptr);
    EXPECT_FALSE(cyc_cart_in_prg_rom(0xB000));
    EXPECT_TRUE(cyc_cart_in_prg_rom(0xA000));
    EXPECT_FALSE(cyc_cart_in_prg_rom(0x7FFF));
    cyc_cart_set_prg_page(2, CYC_PRG_IS_RAM | 0x2000);
    EXPECT_FALSE(cyc_cart_in_prg_rom(0xA000));
    EXPECT_EQ(cyc_cart_link_live_page_at(2), cyc_cart.prg_ram + 0x2000);
}

TEST(CartPowerOn, BusConflictPartnerFollowsThePageKind)
{
    TestImage t;
    t.mapper = 2;
    // In NES 2.0, submapper 2 of mapper 2 means bus conflicts: the latch gets the written value
    // ANDed with what the addressed page drives. Below, 0x0A & 0x0C is 0x08 and 0x0E & 0x03 is
    // 0x02.
    t.submapper = 2;
    t.nes2 = true;
    t.prg_kb = 128;
    t.chr_kb = 0;
    t.chr_ram = 8 * KB;
    ASSERT_TRUE(test_load(t));
    cyc_cart_set_prg_page(0, CYC_PRG_OPEN_BUS);
    cyc_cart_link_set_data_bus(0x0C);
    test_write(0x8000, 0x0A);  // open bus: ANDed with the data bus
    EXPECT_EQ(cyc_cart.board.latch, 0x08);
    cyc_cart_set_prg_page(0, CYC_PRG_IS_RAM);
    cyc_cart.prg_ram[0x10] = 0x03;
    test_write(0x8010, 0x0E);  // PRG-RAM page: ANDed with the RAM byte
    EXPECT_EQ(cyc_cart.board.latch, 0x02);
}

TEST(CartState, NoBoardIrqOnTheBoardsBuiltHere)
{
    ASSERT_TRUE(test_load(TestImage{1, 0, false, 128, 0}));
    EXPECT_FALSE(cyc_cart_irq());
    EXPECT_EQ(cyc_cart_irq_deadline(), 0xFFFFu);
    // Set by hand, because nothing run here raises it. The deadline then goes from 0xFFFF, no
    // interrupt in sight, to 0, due now.
    cyc_cart.board.irq_out = 1;
    EXPECT_TRUE(cyc_cart_irq());
    EXPECT_EQ(cyc_cart_irq_deadline(), 0u);
    EXPECT_EQ(cyc_cart_span_decline(), nullptr);
    // Nametables follow the mirroring code for these boards.
    const unsigned expect[4][4] = {{0, 0, 0x400, 0x400}, {0, 0x400, 0, 0x400}, {0, 0, 0, 0}, {0x400, 0x400, 0x400, 0x400}};
    for (uint8_t m = 0; m < 4; ++m) {
        cyc_cart.mirroring = m;
        for (unsigned q = 0; q < 4; ++q)
            EXPECT_EQ(cyc_cart_nt_page(uint16_t(0x2000 + q * 0x400 + 5)), expect[m][q]) << int(m) << " " << q;
    }
    uint8_t b = 0;
    EXPECT_FALSE(cyc_cart_nt_read(0x2000, true, &b));
    EXPECT_FALSE(cyc_cart_nt_write(0x2000, 1));
}

TEST(CartState, DumpListsEveryBoardField)
{
    ASSERT_TRUE(test_load(mmc1_battery()));
    // The bits 0, 1, 0, 1, 0 from bit 0 up make 0x0A. Bank 10 starts at 10 * 0x4000 = 0x28000 and
    // the fixed bank 15 at 0x3C000, the offsets expected below.
    for (int i = 0; i < 5; ++i)
        test_write(0xE000, i & 1);
    std::string d = dump();
    EXPECT_EQ(d.find("cart.vrc_chr"), std::string::npos);  // only for the VRC-style boards
    EXPECT_NE(d.find("cart.prg_off[0] 028000\n"), std::string::npos);
    EXPECT_NE(d.find("cart.prg_off[4] 03C000\n"), std::string::npos);
    EXPECT_NE(d.find("cart.chr_off[7] 001C00\n"), std::string::npos);
    EXPECT_NE(d.find("cart.mirroring 02\n"), std::string::npos);
    EXPECT_NE(d.find("cart.ctrl 0C\n"), std::string::npos);
    EXPECT_NE(d.find("cart.prg 0A\n"), std::string::npos);
    EXPECT_NE(d.find("cart.latch 00\n"), std::string::npos);
    int lines = 0;
    for (char c : d)
        lines += c == '\n';
    // 43 lines in total. A field added to the dump or lost from it breaks this count even if the
    // searches above still pass.
    EXPECT_EQ(lines, 8 + 8 + 3 + 7 + 8 + 9);
    // The first lines are the page maps in order.
    EXPECT_EQ(d.rfind("cart.prg_off[0]", 0), 0u);
}

TEST(CartState, HashSeesEveryRegisterAndOnlyThem)
{
    ASSERT_TRUE(test_load(mmc1_battery()));
    uint64_t h0 = cyc_cart_hash_state(42);
    EXPECT_EQ(cyc_cart_hash_state(42), h0);
    EXPECT_NE(cyc_cart_hash_state(43), h0);
    cyc_cart.prg_ram[5] ^= 1;  // memory is not part of the state hash
    EXPECT_EQ(cyc_cart_hash_state(42), h0);
    // One bit loads no register yet, but the partly filled shift register decides what later
    // writes do, so the hash has to change.
    test_write(0xE000, 1);  // one serial bit
    uint64_t h1 = cyc_cart_hash_state(42);
    EXPECT_NE(h1, h0);
    cyc_cart.board.cycle_mark += 5;  // not hashed for MMC1
    EXPECT_EQ(cyc_cart_hash_state(42), h1);
}

TEST(CartState, SavedSectionRoundTripsDumpAndHash)
{
    ASSERT_TRUE(test_load(mmc1_battery()));
    for (int i = 0; i < 5; ++i)
        test_write(0xE000, 1);
    // Only the fifth bit is 1, so chr0 becomes 0x10.
    for (int i = 0; i < 5; ++i)
        test_write(0xA000, i == 4);
    cyc_cart.prg_ram[9] = 0x99;
    std::vector<uint8_t> section(sizeof(CycCartState));
    cyc_cart_state_save(section.data());
    const CycCartState* saved = reinterpret_cast<const CycCartState*>(section.data());
    EXPECT_EQ(saved->prg, nullptr);
    EXPECT_EQ(saved->chr, nullptr);
    std::string d = dump();
    uint64_t h = cyc_cart_hash_state(7);

    // Registers and memory are disturbed first, so that the checks after the apply cannot pass on
    // leftovers.
    cyc_cart_power_on();
    test_write(0x8F00, 0x80);
    cyc_cart.prg_ram[9] = 0;
    EXPECT_NE(cyc_cart_hash_state(7), h);

    ASSERT_TRUE(cyc_cart_state_valid(section.data(), section.size()));
    // The saved pointers are null, so the apply has to keep the loaded cartridge's own PRG pointer
    // and set the live page pointers from the restored offsets.
    uint8_t* prg = cyc_cart.prg;
    cyc_cart_state_apply(section.data());
    EXPECT_EQ(cyc_cart.prg, prg);
    EXPECT_EQ(dump(), d);
    EXPECT_EQ(cyc_cart_hash_state(7), h);
    EXPECT_EQ(cyc_cart.prg_ram[9], 0x99);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(cyc_cart_link_live_page_at(w), cyc_cart.prg + cyc_cart.prg_off[w]);
}

TEST(CartState, SectionOfAnotherCartridgeOrPastItsBuffersIsRefused)
{
    ASSERT_TRUE(test_load(mmc1_battery()));
    std::vector<uint8_t> good(sizeof(CycCartState));
    cyc_cart_state_save(good.data());
    EXPECT_FALSE(cyc_cart_state_valid(good.data(), good.size() - 1));
    EXPECT_FALSE(cyc_cart_state_valid(nullptr, good.size()));

    struct Corruption {
        const char* what;
        void (*apply)(CycCartState&);
    };
    // Each row spoils a fresh copy in one respect, so a refusal can come from that alone. With 256
    // KB of PRG, offset 256 KB is the first one outside, while 256 KB - 16 begins inside but its 4
    // KB page would run 4080 bytes past the end.
    const Corruption rows[] = {
        {"PRG page past the buffer", [](CycCartState& s) { s.prg_off[3] = 256 * 1024; }},
        {"PRG page not page aligned near the end", [](CycCartState& s) { s.prg_off[3] = 256 * 1024 - 16; }},
        {"CHR page past the buffer", [](CycCartState& s) {
             // CHR-RAM offsets wrap when read, so the RAM flag is cleared to make the 9 KB offset
             // a real overrun.
             s.chr_is_ram = 0;
             s.chr_off[0] = 9 * 1024;
         }},
        {"CIRAM page past nametable RAM", [](CycCartState& s) {
             // Mask bit 0 turns window 0 over to nametable RAM, whose 2 KB end at offset 2047.
             s.ciram_chr_mask = 1;
             s.chr_off[0] = 2048;
         }},
        {"mirroring code", [](CycCartState& s) { s.mirroring = 4; }},
        {"other mapper", [](CycCartState& s) { s.mapper = 2; }},
        {"other PRG size", [](CycCartState& s) { s.prg_pages = 128; }},
        {"other header", [](CycCartState& s) { s.header.battery ^= 1; }},
        {"PRG-RAM size", [](CycCartState& s) { s.prg_ram_total = 200000; }},
        {"EEPROM size", [](CycCartState& s) { s.eeprom[0].size = 256; }},
        {"barcode length", [](CycCartState& s) { s.datach.count = 193; }},
    };
    for (const Corruption& c : rows) {
        std::vector<uint8_t> bad = good;
        c.apply(*reinterpret_cast<CycCartState*>(bad.data()));
        EXPECT_FALSE(cyc_cart_state_valid(bad.data(), bad.size())) << c.what;
    }
    // Open-bus and PRG-RAM pages are always inside their space.
    std::vector<uint8_t> ok = good;
    reinterpret_cast<CycCartState*>(ok.data())->prg_off[1] = CYC_PRG_OPEN_BUS;
    // 0x1F000 is the last 4 KB page of a 128 KB space. It is accepted even though this cartridge
    // has 16 KB of PRG-RAM.
    reinterpret_cast<CycCartState*>(ok.data())->prg_off[2] = CYC_PRG_IS_RAM | 0x1F000;
    EXPECT_TRUE(cyc_cart_state_valid(ok.data(), ok.size()));
}

}  // namespace
