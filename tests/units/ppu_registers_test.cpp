// The PPU registers at given CPU cycles: the vblank flag and its suppression,
// OAM access during rendering, the delayed $2006 load, palette reads through
// $2007 and the open bus with its per-bit decay.
#include <cstdlib>
#include <string>

#include "ppu_fixture.h"

using ppu_test::Ppu;

namespace {

constexpr uint64_t k_vblank_dot = 82182;  // line 241 dot 1 of the first frame

}  // namespace

TEST_F(Ppu, PowerOnState)
{
    const CycPpuRegisters& r = regs();
    const uint8_t stripe[16] = {0xF0, 0xF0, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F,
                                0xF0, 0xF0, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(r.ciram[i], stripe[i]) << i;
        EXPECT_EQ(r.ciram[16 + i], (uint8_t)~stripe[i]) << i;
    }
    for (int i = 2048; i < 4096; i++)
        ASSERT_EQ(r.ciram[i], 0) << i;
    EXPECT_EQ(r.palette_ram[2], 0x28);
    EXPECT_EQ(r.palette_ram[22], 0x21);
    EXPECT_EQ(r.oam2[31], 0xFF);
    EXPECT_EQ(r.odd_frame, 1);
    EXPECT_EQ(r.nat.dot_clock, 1u);
    EXPECT_EQ(r.nat.s0_hit_at, CYC_PPU_NONE);
    EXPECT_EQ(cyc_ppu_native_mode, 1);
    EXPECT_STREQ(cyc_ppu_engine_name(), "NATIVE");
    // The first deadline is the start of vblank.
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), k_vblank_dot);
    EXPECT_EQ(cyc_ppu_deadline, cyc_ppu_tick_of_dot(k_vblank_dot) + 1);
}

TEST_F(Ppu, TimeConversionsAgreeAtEveryAlignment)
{
    for (unsigned align = 0; align < 4; align++) {
        power_on(align);
        for (uint64_t d = 1; d < 40; d++) {
            uint64_t t = cyc_ppu_tick_of_dot(d);
            EXPECT_EQ(t, (d - 1) * 4 + 4 - align);
            EXPECT_EQ(cyc_ppu_dot_at(t), d) << "the dot starting at T has not run at T";
            EXPECT_EQ(cyc_ppu_dot_at(t + 1), d + 1);
            EXPECT_EQ(cyc_ppu_cycle_of_dot(d), t / 12);
        }
    }
}

TEST_F(Ppu, ReadingStatusOnTheVblankDotSuppressesTheFlagForTheFrame)
{
    struct Case {
        int64_t offset;   // access dot minus the vblank dot
        bool seen;        // bit 7 of this read
        bool later;       // bit 7 of a read a few lines later
    };
    const Case cases[] = {
        {-3, false, true},   // before: the flag is set after the read
        {0, false, false},   // on the dot: never set, no NMI
        {3, true, false},    // after: seen, and the read clears it
    };
    for (const Case& c : cases) {
        power_on(0);
        write(10, 0x2000, 0x80);  // NMI enabled
        uint64_t cycle = cycle_at_or_after(k_vblank_dot + c.offset);
        ASSERT_EQ(access_dot(cycle), k_vblank_dot + c.offset);
        EXPECT_EQ((read(cycle, 0x2002) & 0x80) != 0, c.seen) << c.offset;
        EXPECT_EQ((read(cycle + 1000, 0x2002) & 0x80) != 0, c.later) << c.offset;
    }
    // A suppressed frame never raises NMI.
    power_on(0);
    write(10, 0x2000, 0x80);
    read(cycle_at_or_after(k_vblank_dot), 0x2002);
    for (uint64_t c = cycle_at_or_after(k_vblank_dot) + 1; c < cycle_at_or_after(k_vblank_dot + 6000); c += 50) {
        at_cycle(c);
        cyc_ppu_sync_now();
        ASSERT_FALSE(cyc_ppu_nmi_output());
    }
}

TEST_F(Ppu, VblankEndsAtPreRenderDotOne)
{
    uint64_t end = 261ull * 341 + 1;
    run_to(end);
    EXPECT_EQ(regs().vblank, 1);
    run_to(end + 1);
    EXPECT_EQ(regs().vblank, 0);
    EXPECT_EQ(cyc_run.frame_done, 1);
}

TEST_F(Ppu, OamDataDuringRenderingFollowsTheSpriteUnit)
{
    // Two sprites in range of line 10, then rendering on.
    const uint8_t sprites[8] = {5, 0x11, 0x02, 0x33, 8, 0x44, 0x41, 0x55};
    write(10, 0x2003, 0);
    for (int i = 0; i < 8; i++)
        write(11 + i, 0x2004, sprites[i]);
    for (int i = 8; i < 256; i++)
        write(11 + i, 0x2004, 0xF0);  // below the picture
    write(300, 0x2001, 0x18);

    uint64_t first = cycle_at_or_after(10 * 341);
    uint64_t last = cycle_at_or_after(11 * 341);
    unsigned seen_ff = 0, seen_oam2 = 0;
    for (uint64_t c = first; c < last; c++) {
        at_cycle(c);
        uint8_t value = cyc_ppu_read_register(0x2004);
        if (regs().scanline != 10)
            continue;  // the read's own 7 ticks carried it into the next line
        unsigned dot = regs().dot;
        if (dot >= 1 && dot <= 64) {
            EXPECT_EQ(value, 0xFF) << dot;
            seen_ff++;
        } else if (dot >= 257 && dot <= 320) {
            unsigned slot = (dot - 257) / 8, byte = std::min((dot - 1) & 7, 3u);
            uint8_t expect = slot < 2 ? sprites[slot * 4 + byte] : 0xFF;
            EXPECT_EQ(value, expect) << dot;
            seen_oam2++;
        }
    }
    EXPECT_GT(seen_ff, 15u);
    EXPECT_GT(seen_oam2, 15u);
}

TEST_F(Ppu, OamDataWritesDuringRenderingOnlyBumpTheAddress)
{
    write(10, 0x2001, 0x18);
    uint64_t c = cycle_at_or_after(20 * 341 + 100);
    write(c, 0x2003, 0x05);
    uint8_t before = regs().oam[5];
    write(c + 1, 0x2004, 0x77);
    EXPECT_EQ(regs().oam_addr, 0x08);
    EXPECT_EQ(regs().oam[5], before);

    // In vblank the write lands; byte 2 of a sprite keeps only bits $E3.
    c = cycle_at_or_after(k_vblank_dot + 100);
    write(c, 0x2003, 0x06);
    write(c + 1, 0x2004, 0xFF);
    write(c + 2, 0x2004, 0xFF);
    EXPECT_EQ(regs().oam[6], 0xE3);
    EXPECT_EQ(regs().oam[7], 0xFF);
    EXPECT_EQ(regs().oam_addr, 0x08);
}

TEST_F(Ppu, AddressPairLandsInVThreeDotsLaterOrFourAtAlignmentTwo)
{
    for (unsigned align : {0u, 1u, 2u, 3u}) {
        power_on(align);
        write(100, 0x2006, 0xFF);
        EXPECT_EQ(regs().t & 0x4000, 0) << "the first write clears bit 14 of t";
        EXPECT_EQ(regs().t & 0x3F00, 0x3F00);
        read(101, 0x2002);
        write(101, 0x2006, 0x21);
        write(102, 0x2006, 0x08);
        uint64_t at = nat().dot_clock;
        uint64_t delay = align == 2 ? 4 : 3;
        run_to(at + delay - 1);
        EXPECT_NE(regs().v, 0x2108) << align;
        run_to(at + delay);
        EXPECT_EQ(regs().v, 0x2108) << align;
    }
}

TEST_F(Ppu, PaletteReadsAnswerAtOnceAndFillTheBufferFromTheNametableBelow)
{
    // $2F00 and $3F00 share CIRAM under vertical mirroring.
    write(100, 0x2006, 0x2F);
    write(101, 0x2006, 0x00);
    write(110, 0x2007, 0xAB);
    write(111, 0x2006, 0x3F);
    write(112, 0x2006, 0x00);
    write(113, 0x2007, 0x2C);
    write(114, 0x2006, 0x3F);
    write(115, 0x2006, 0x00);
    write(120, 0x2000, 0xC0);  // io bus bits 6-7 set
    uint8_t value = read(121, 0x2007);
    EXPECT_EQ(value, 0x2C | 0xC0);
    EXPECT_EQ(regs().read_buffer, 0xAB);
    EXPECT_EQ(regs().v, 0x3F01);

    // Other addresses answer from the buffer, one read late.
    write(130, 0x2006, 0x2F);
    write(131, 0x2006, 0x00);
    read(132, 0x2007);
    EXPECT_EQ(read(133, 0x2007), 0xAB);

    // $3F10 mirrors $3F00; greyscale masks the palette read.
    write(140, 0x2006, 0x3F);
    write(141, 0x2006, 0x10);
    write(142, 0x2001, 0x01);
    EXPECT_EQ(read(150, 0x2007) & 0x3F, 0x20);
}

TEST_F(Ppu, OpenBusBitsDecayOnTheirOwnDeadlines)
{
    const uint64_t decay = 1786830;
    write(1000, 0x2000, 0x1F);  // bits 0-4, no NMI
    uint64_t written = nat().dot_clock;
    EXPECT_EQ(read(1001, 0x2005), 0x1F);

    // A status read in the fifth frame's vblank drives bit 7 (and refreshes 5-7).
    uint64_t c = cycle_at_or_after(5 * 89342ull + k_vblank_dot + 30);
    EXPECT_EQ(read(c, 0x2002), 0x9F);
    uint64_t refreshed = nat().dot_clock;
    ASSERT_GT(refreshed, written + 3 * 341);

    EXPECT_EQ(read(cycle_at_or_after(written + decay) - 2, 0x2001), 0x9F) << "still driven";
    EXPECT_EQ(read(cycle_at_or_after(written + decay + 3), 0x2001), 0x80) << "bits 0-4 gone";
    EXPECT_EQ(read(cycle_at_or_after(refreshed + decay - 6), 0x2003), 0x80);
    EXPECT_EQ(read(cycle_at_or_after(refreshed + decay + 3), 0x2003), 0x00);
}

TEST_F(Ppu, StatusReadResetsTheWriteToggle)
{
    write(100, 0x2006, 0x12);
    EXPECT_EQ(regs().addr_latch, 1);
    read(101, 0x2002);
    EXPECT_EQ(regs().addr_latch, 0);
    write(102, 0x2005, 0x7D);  // w = 0: fine X and coarse X land on the next dot
    EXPECT_EQ(regs().addr_latch, 1);
    run_to(nat().dot_clock + 1);
    EXPECT_EQ(regs().fine_x, 5);
    EXPECT_EQ(regs().t & 0x1F, 0x7D >> 3);
}

TEST_F(Ppu, CounterLinesOfTheExitReport)
{
    write(100, 0x2001, 0x08);
    read(200, 0x2002);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    FILE* saved = cyc_hr_out;
    cyc_hr_out = out;
    cyc_ppu_print_counters();
    cyc_hr_out = saved;
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    const char* prefixes[] = {"HR_ppu_frame calls=0 dots=0 rows=0\n", "HR_ppu_fullclock_dots unknown=",
                              "HR_ppu_interval_dots calls=", "HR_ppu_native on=1 fallback=none fallback_powerons="};
    size_t at = 0;
    for (const char* p : prefixes) {
        size_t found = text.find(p, at);
        ASSERT_EQ(found, at) << p << "\n" << text;
        at = text.find('\n', found) + 1;
    }
    EXPECT_EQ(at, text.size());
    EXPECT_NE(text.find(" hdpack_frames_unserved=0 "), std::string::npos);
    EXPECT_NE(text.find(" a12_prg_edges="), std::string::npos);
}

TEST_F(Ppu, ReferenceDecayClockClearsEachBitAtItsDeadline)
{
    const uint64_t decay = 1786830;
    CycPpuRegisters& r = regs();
    r.io_bus = 0xFF;
    cyc_ppu_decay_refresh(0xFF);
    EXPECT_EQ(r.io_decay_next, decay);
    cyc_ppu_decay_advance(1000);
    cyc_ppu_decay_refresh(0xF0);  // the high nibble driven again 1000 dots later
    EXPECT_EQ(r.io_decay_next, decay);
    cyc_ppu_decay_advance(decay - 1000 - 1);
    EXPECT_EQ(r.io_bus, 0xFF);
    cyc_ppu_decay_advance(1);
    EXPECT_EQ(r.io_bus, 0xF0);
    EXPECT_EQ(r.io_decay_next, decay + 1000);
    cyc_ppu_decay_advance(5000);  // crosses the second deadline inside one call
    EXPECT_EQ(r.io_bus, 0x00);
    EXPECT_EQ(r.io_decay_clock, decay + 1000) << "the clock stops once nothing is driven";
    EXPECT_EQ(r.io_decay_next, CYC_PPU_NONE);
}
