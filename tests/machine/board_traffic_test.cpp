// Random register traffic on every ASIC board: whatever the CPU writes and the
// PPU fetches, the maps stay inside the buffers and the board's state stays one
// that its own "CART" validation accepts (so a state saved at any moment loads).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"

namespace {

// The table fills this by position, so the field order must match its columns. The two _kb fields
// count kilobytes and the other three sizes count bytes.
struct Shape {
    unsigned mapper;
    unsigned submapper;
    uint32_t prg_kb, chr_kb, chr_ram, prg_ram, prg_nvram;
};

TestImage image(const Shape& s)
{
    TestImage t;
    t.mapper = s.mapper;
    t.submapper = s.submapper;
    t.nes2 = true;
    t.prg_kb = s.prg_kb;
    t.chr_kb = s.chr_kb;
    t.chr_ram = s.chr_ram;
    t.prg_ram = s.prg_ram;
    t.prg_nvram = s.prg_nvram;
    t.battery = s.prg_nvram != 0;
    return t;
}

// A 32-bit xorshift step that updates x in place, so a state of 1 becomes 270369. Zero would map
// to itself forever, so the seed must not be zero.
uint32_t next(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

TEST(BoardTraffic, RandomWritesKeepTheStateValid)
{
    const Shape shapes[] = {
        {4, 0, 256, 256, 0, 8192, 0},     {118, 0, 128, 128, 0, 8192, 0}, {119, 0, 128, 64, 8192, 0, 0},
        {206, 0, 128, 64, 0, 0, 0},       {88, 0, 128, 128, 0, 0, 0},     {95, 0, 128, 32, 0, 0, 0},
        {154, 0, 128, 128, 0, 0, 0},      {76, 0, 128, 128, 0, 0, 0},     {64, 0, 256, 256, 0, 0, 0},
        {158, 0, 256, 256, 0, 0, 0},      {9, 0, 128, 128, 0, 0, 0},      {10, 0, 256, 128, 0, 8192, 0},
        {75, 0, 128, 128, 0, 0, 0},       {21, 0, 256, 256, 0, 8192, 0},  {22, 0, 128, 128, 0, 0, 0},
        {23, 3, 128, 128, 0, 0, 0},       {23, 0, 256, 256, 0, 2048, 0},  {25, 0, 256, 256, 0, 8192, 0},
        {73, 0, 128, 0, 8192, 8192, 0},   {24, 0, 256, 256, 0, 8192, 0},  {26, 0, 256, 0, 8192, 8192, 0},
        {85, 0, 512, 128, 0, 8192, 0},    {33, 0, 256, 256, 0, 0, 0},     {48, 0, 256, 256, 0, 0, 0},
        {80, 0, 256, 256, 0, 8192, 0},    {207, 0, 256, 256, 0, 0, 0},    {82, 0, 256, 256, 0, 8192, 0},
        {552, 0, 512, 128, 0, 8192, 0},   {18, 0, 256, 256, 0, 8192, 0},  {32, 0, 256, 128, 0, 0, 0},
        {65, 0, 256, 256, 0, 0, 0},       {40, 0, 64, 8, 0, 0, 0},        {19, 0, 256, 256, 0, 8192, 0},
        {210, 1, 256, 256, 0, 8192, 0},   {210, 2, 256, 256, 0, 0, 0},    {67, 0, 128, 128, 0, 0, 0},
        {68, 0, 128, 256, 0, 8192, 0},    {69, 0, 256, 256, 0, 32768, 0}, {16, 0, 256, 256, 0, 0, 256},
        {16, 4, 256, 256, 0, 0, 0},       {159, 0, 256, 256, 0, 0, 128},  {157, 0, 256, 0, 8192, 0, 128},
        {153, 0, 512, 0, 8192, 0, 8192},
    };
    // The fixed seed makes a failure repeatable. The state carries over from board to board, so
    // adding or moving a row changes the traffic of those after it.
    uint32_t x = 0x2545F491;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.mapper);
        ASSERT_TRUE(test_load(image(s)));
        uint64_t cycle = 100;
        for (int i = 0; i < 4000; ++i) {
            // One draw serves several choices through separate bits: 0-1 the cycle step, 4-5 the
            // Taito branch, 8-11 its register and 28-31 the number of M2 clocks.
            uint32_t r = next(x);
            // Time moves on by 1 to 4 cycles and never stands still or runs back within a board.
            cyc_cart_link_set_cycle(cycle += 1 + (r & 3));
            uint16_t addr = uint16_t(0x4020 + next(x) % (0x10000 - 0x4020));
            // One write in four is redirected here. Uniform addresses would hit these 16 registers
            // only about once in 4000 writes.
            if ((r & 0x30) == 0)
                addr = uint16_t(0x7EF0 | (r >> 8 & 15));  // the Taito X1 registers
            cyc_cart_write(addr, uint8_t(next(x)));
            uint8_t v = 0;
            // The offset stays below 0x3FE0, so reads end at $7FFF, while writes reach $FFFF.
            cyc_cart_read(uint16_t(0x4020 + next(x) % 0x3FE0), &v);
            uint16_t ppu = uint16_t(next(x) & 0x2FFF);
            // The board hears the address before the fetch that uses it, as it may switch banks on
            // it.
            if (cyc_cart.watches_ppu_addr)
                cyc_cart_ppu_addr(ppu);
            if (ppu < 0x2000) {
                cyc_cart_chr_read(ppu);
                cyc_cart_tile_latch(false);
            } else {
                cyc_cart_nt_read(ppu, true, &v);
                cyc_cart_nt_write(ppu, v);
                // Pages are byte offsets into the 2 KB of CIRAM; with 1024 as the highest, a 1 KB
                // page ends at byte 2047.
                EXPECT_LE(cyc_cart_nt_page(ppu), 1024u);
            }
            if (cyc_cart.m2_clocked)
                for (int k = 0; k < int(r >> 28); ++k)
                    cyc_cart_m2_clock();
        }
        // Checked once per board, after all 4000 rounds.
        std::vector<uint8_t> st(sizeof(CycCartState));
        cyc_cart_state_save(st.data());
        EXPECT_TRUE(cyc_cart_state_valid(st.data(), st.size()));
    }
}

}  // namespace
