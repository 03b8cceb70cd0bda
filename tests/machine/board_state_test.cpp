// The "CART" section of the ASIC boards: a state taken mid-run loads back to the
// same dump and hash, and registers, counters and EEPROM states that no board
// could have produced are refused when the section is validated.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"

namespace {

// Collects the text of cyc_cart_dump_state in memory so that two states can be compared as
// strings. The test takes it before the reset, after it and after the load, and a mismatch prints
// both texts.
std::string dump()
{
    char* text = nullptr;
    size_t size = 0;
    // The stream grows a heap buffer and sets text and size only on a flush or close, so the
    // string may be built only after fclose. The buffer then belongs to the caller, hence the free
    // once it has been copied.
    FILE* f = open_memstream(&text, &size);
    cyc_cart_dump_state(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

TestImage img(unsigned mapper, uint32_t prg_kb = 128, uint32_t chr_kb = 128)
{
    TestImage t;
    t.mapper = mapper;
    t.prg_kb = prg_kb;
    t.chr_kb = chr_kb;
    return t;
}

// Sizes here are in bytes, unlike the kilobytes of img: 256 or 128 is the capacity of the serial
// chip. The battery flag goes with it, as the contents are non-volatile.
TestImage eeprom_board(unsigned mapper, uint32_t size)
{
    TestImage t = img(mapper, 256, 256);
    t.nes2 = true;
    t.prg_nvram = size;
    t.battery = true;
    return t;
}

// Returns a raw byte copy of the whole CycCartState. Changing the copy leaves the running board
// alone until cyc_cart_state_apply is called with it.
std::vector<uint8_t> saved()
{
    std::vector<uint8_t> s(sizeof(CycCartState));
    cyc_cart_state_save(s.data());
    return s;
}

// Views the saved bytes as the struct without copying, so writes go straight into the vector. The
// reference dies if the vector is resized or destroyed.
CycCartState& as_state(std::vector<uint8_t>& s) { return *reinterpret_cast<CycCartState*>(s.data()); }

TEST(BoardState, AStateTakenMidRunLoadsBackExactly)
{
    // The writes run in list order, which matters for boards with a select port and a data port.
    // On mapper 4, 0x46 to $8000 selects register 6 and the 9 sent to $8001 lands there; swapped,
    // the 9 would go to whichever register was selected before.
    struct Row {
        TestImage image;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const Row rows[] = {
        {img(4), {{0x8000, 0x46}, {0x8001, 9}, {0xC000, 7}, {0xC001, 0}, {0xE001, 0}}},
        {img(64), {{0x8000, 0x2F}, {0x8001, 9}, {0xC000, 7}, {0xC001, 1}, {0xE001, 0}}},
        {img(21, 256, 256), {{0xB000, 5}, {0xB002, 0x13}, {0xF000, 4}, {0xF004, 2}}},
        {img(18, 256, 256), {{0xA000, 7}, {0xE000, 9}, {0xF000, 0}, {0xF001, 1}}},
        {img(69, 256, 256), {{0x8000, 9}, {0xA000, 5}, {0x8000, 13}, {0xA000, 0x81}}},
        {img(19), {{0x8000, 0xE1}, {0xF800, 0x85}, {0x4800, 0x12}, {0x5800, 0x80}}},
        {eeprom_board(16, 256), {{0x8008, 3}, {0x800D, 0x60}, {0x800D, 0x40}, {0x800A, 1}}},
        {img(5), {{0x5114, 0x85}, {0x5015, 1}, {0x5000, 0xBF}, {0x5003, 0x08}, {0x520A, 1}, {0x5209, 0}}},
        {img(24, 256, 256), {{0x8000, 3}, {0x9000, 0x3F}, {0x9002, 0x80}, {0xB000, 9}, {0xB002, 0x80}}},
        {img(85, 256, 256), {{0x8000, 5}, {0x9010, 0x30}, {0x9030, 0x10}, {0x9010, 0x20}, {0x9030, 0x18}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.image.mapper);
        ASSERT_TRUE(test_load(r.image));
        for (auto [addr, value] : r.writes)
            test_write(addr, value);
        // Fifty CPU cycles let counters armed by the writes move off their starting values, so the
        // snapshot holds them part-way. The link cycle advances before each clock, and boards that
        // don't count M2 only see the time pass.
        for (int i = 0; i < 50; ++i) {
            cyc_cart_link_set_cycle(cyc_cart_link_cycle() + 1);
            if (cyc_cart.m2_clocked)
                cyc_cart_m2_clock();
        }
        std::vector<uint8_t> s = saved();
        // Validation comes before the load because cyc_cart_state_apply is given only a pointer,
        // with no size to check against.
        ASSERT_TRUE(cyc_cart_state_valid(s.data(), s.size()));
        std::string text = dump();
        // The argument 7 has to be the same in both hash calls, or the results could not be
        // compared.
        uint64_t hash = cyc_cart_hash_state(7);
        cyc_cart_power_on();
        // The reset must visibly change the dump. Otherwise the comparison after the load would
        // pass even if the load did nothing.
        ASSERT_NE(dump(), text);
        cyc_cart_state_apply(s.data());
        EXPECT_EQ(dump(), text);
        EXPECT_EQ(cyc_cart_hash_state(7), hash);
    }
}

// Each row damages one field of a state that was just accepted, so a refusal can only come from
// that field. A new range check in the validator needs a row here with a board that uses the
// field.
TEST(BoardState, OutOfRangeRegistersAndCountersAreRefused)
{
    struct Row {
        const char* what;
        TestImage image;
        std::function<void(CycCartState&)> spoil;
    };
    // The board-specific blocks are stored as raw bytes inside the common state, so these helpers
    // cast to the block type. They return references into the state passed in, which is the saved
    // copy and not the live board.
    auto rambo = [](CycCartState& s) -> CycRamboBlock& { return *reinterpret_cast<CycRamboBlock*>(s.board.rambo); };
    auto jaleco = [](CycCartState& s) -> CycJalecoBlock& {
        return *reinterpret_cast<CycJalecoBlock*>(s.board.jaleco);
    };
    auto namco = [](CycCartState& s) -> CycNamcoBlock& { return *reinterpret_cast<CycNamcoBlock*>(s.board.namco); };
    auto fme7 = [](CycCartState& s) -> CycFme7Block& { return *reinterpret_cast<CycFme7Block*>(s.board.fme7); };
    // Where a register is a few bits wide, the bad value is the first that no longer fits: 16 for
    // the four-bit FME-7 command, 0x200 for a nine-bit VRC4 CHR register. The VRC prescaler is
    // signed and is therefore tried on both sides, with 342 and -1. An address of 128 is one past
    // the last byte of a 128-byte EEPROM.
    const Row rows[] = {
        {"MMC3 reload flag", img(4), [](CycCartState& s) { s.board.irq_reload = 2; }},
        {"MMC3 IRQ output", img(4), [](CycCartState& s) { s.board.irq_out = 0x80; }},
        {"MMC3 A12 level", img(4), [](CycCartState& s) { s.board.a12 = 3; }},
        {"DxROM bank select", img(206), [](CycCartState& s) { s.board.bank_select = 8; }},
        {"DxROM PRG register", img(206), [](CycCartState& s) { s.board.reg[6] = 0x10; }},
        {"Namco 109 CHR register", img(76), [](CycCartState& s) { s.board.reg[2] = 0x40; }},
        {"RAMBO-1 prescaler", img(64), [&](CycCartState& s) { rambo(s).prescaler = 4; }},
        {"RAMBO-1 IRQ delay", img(64), [&](CycCartState& s) { rambo(s).irq_delay = 3; }},
        {"RAMBO-1 nametable page", img(158), [&](CycCartState& s) { rambo(s).nt_page[2] = 2; }},
        {"MMC2 latch", img(9), [](CycCartState& s) { s.board.chr0 = 2; }},
        {"MMC4 CHR register", img(10), [](CycCartState& s) { s.board.reg[3] = 0x20; }},
        {"MMC2 pending latch", img(9), [](CycCartState& s) { s.board.pattern_pending = 2; }},
        {"VRC prescaler above 341", img(21, 256, 256), [](CycCartState& s) { s.board.irq_prescaler = 342; }},
        {"VRC prescaler negative", img(24, 256, 256), [](CycCartState& s) { s.board.irq_prescaler = -1; }},
        {"VRC IRQ mode", img(85, 256, 256), [](CycCartState& s) { s.board.irq_mode = 8; }},
        {"VRC4 CHR register", img(25, 256, 256), [](CycCartState& s) { s.board.vrc_chr[5] = 0x200; }},
        {"VRC4 control", img(21, 256, 256), [](CycCartState& s) { s.board.ctrl = 4; }},
        {"VRC7 PRG register", img(85, 256, 256), [](CycCartState& s) { s.board.reg[2] = 0x40; }},
        {"VRC1 CHR register", img(75), [](CycCartState& s) { s.board.chr1 = 16; }},
        {"TC0690 IRQ delay", img(48, 256, 256), [](CycCartState& s) { s.board.latch = 23; }},
        {"SS88006 mirroring", img(18, 256, 256), [&](CycCartState& s) { jaleco(s).ss_mirror = 4; }},
        {"SS88006 reload nibble", img(18, 256, 256), [&](CycCartState& s) { jaleco(s).ss_reload[1] = 16; }},
        {"NTDEC 2722 counter", img(40, 64, 8), [](CycCartState& s) { s.board.irq_counter16 = 4097; }},
        {"Namco 163 sound address", img(19), [&](CycCartState& s) { namco(s).sound_addr = 128; }},
        {"Namco 163 sound channel", img(19), [&](CycCartState& s) { namco(s).sound_channel = 8; }},
        {"Sunsoft-3 write toggle", img(67), [](CycCartState& s) { s.board.irq_mode = 2; }},
        {"FME-7 command", img(69, 256, 256), [&](CycCartState& s) { fme7(s).command = 16; }},
        {"MMC5 PRG mode", img(5), [](CycCartState& s) { reinterpret_cast<CycMmc5Block*>(s.board.mmc5)->prg_mode = 4; }},
        {"MMC5 split position", img(5),
         [](CycCartState& s) { reinterpret_cast<CycMmc5Block*>(s.board.mmc5)->split_nt = 1024; }},
        {"MMC5 pulse duty step", img(5),
         [](CycCartState& s) { reinterpret_cast<CycMmc5Block*>(s.board.mmc5)->pulse[1].duty_step = 8; }},
        {"MMC5 CHR register", img(5),
         [](CycCartState& s) { reinterpret_cast<CycMmc5Block*>(s.board.mmc5)->chr_bank[3] = 0x400; }},
        {"FME-7 mirroring", img(69, 256, 256), [&](CycCartState& s) { fme7(s).reg[12] = 4; }},
        {"Bandai nametable quadrant", img(16, 256, 256), [](CycCartState& s) { s.board.bank_select = 4; }},
        {"EEPROM state", eeprom_board(16, 256), [](CycCartState& s) { s.eeprom[0].state = 7; }},
        {"EEPROM next state", eeprom_board(16, 256), [](CycCartState& s) { s.eeprom[0].next_state = 4; }},
        {"EEPROM bit count", eeprom_board(159, 128), [](CycCartState& s) { s.eeprom[0].bit_count = 9; }},
        {"EEPROM address past the chip", eeprom_board(159, 128), [](CycCartState& s) { s.eeprom[0].address = 128; }},
        {"EEPROM page not aligned", eeprom_board(16, 256), [](CycCartState& s) { s.eeprom[0].pending_page = 6; }},
        {"EEPROM busy with nothing to store", eeprom_board(16, 256),
         [](CycCartState& s) { s.eeprom[0].commit_cycle = 5000; }},
        {"EEPROM clock level", eeprom_board(16, 256), [](CycCartState& s) { s.eeprom[0].scl = 2; }},
        {"Datach second EEPROM", [] {
             // Built by a lambda called on the spot, because this board needs CHR-RAM in place of
             // CHR-ROM, which eeprom_board cannot express. The row spoils eeprom[1], so the check
             // has to cover the second chip as well as the first.
             TestImage t;
             t.mapper = 157;
             t.nes2 = true;
             t.prg_kb = 256;
             t.chr_kb = 0;
             t.chr_ram = 8192;
             t.prg_nvram = 128;
             return t;
         }(),
         [](CycCartState& s) { s.eeprom[1].ack_phase = 3; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(test_load(r.image));
        std::vector<uint8_t> s = saved();
        // Guards against a false pass: if the untouched state were already refused, the refusal
        // below would say nothing about the spoiled field.
        ASSERT_TRUE(cyc_cart_state_valid(s.data(), s.size()));
        r.spoil(as_state(s));
        EXPECT_FALSE(cyc_cart_state_valid(s.data(), s.size()));
    }
}

}  // namespace
