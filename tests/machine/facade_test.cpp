// The machine facade: loading and refusing images, power-on state, the
// settings with ranges, battery memory, the Zapper and peeking.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "units/units.h"

using namespace machine_test;

namespace {

// All three vectors name $8000, so the low byte of the reset vector is $00, which the
// refused-image test relies on to tell this cartridge from the refused ones.
std::vector<uint8_t> nrom()
{
    Prg32 prg;
    prg.vectors(0x8000, 0x8000, 0x8000);
    return ines_image(prg.bytes, 0, false);
}

// MMC1 with 8 KB of battery-backed PRG-RAM.
std::vector<uint8_t> mmc1_battery()
{
    std::vector<uint8_t> prg(0x20000, 0);
    std::vector<uint8_t> img = ines_image(prg, 1, true);
    // In the iNES header bit 1 of byte 6 marks battery-backed memory and byte 8 counts PRG-RAM in
    // 8 KB units, so the 1 gives the 8192 bytes expected below.
    img[6] |= 0x02;
    img[8] = 1;
    return img;
}

} // namespace

TEST(Facade, PowerOnFillsRamWithThePatternOrAsAsked)
{
    ASSERT_TRUE(boot(nrom()));
    const uint8_t* ram = cyc_machine_ram();
    // The default fill switches between $F0 and $0F every two bytes, and the samples at $10-$13
    // show the order swapped from that at $00-$03.
    EXPECT_EQ(ram[0x00], 0xF0);
    EXPECT_EQ(ram[0x01], 0xF0);
    EXPECT_EQ(ram[0x02], 0x0F);
    EXPECT_EQ(ram[0x03], 0x0F);
    EXPECT_EQ(ram[0x10], 0x0F);
    EXPECT_EQ(ram[0x11], 0x0F);
    EXPECT_EQ(ram[0x12], 0xF0);
    EXPECT_EQ(ram[0x13], 0xF0);
    EXPECT_FALSE(cyc_set_ram_fill(3));
    for (int fill : {1, 2}) {
        ASSERT_TRUE(cyc_set_ram_fill(fill));
        // A fill takes effect only at power-on. The pointer fetched before the loop is reused
        // here, so the RAM must keep its address across power-ons.
        cyc_machine_power_on(0);
        uint8_t want = fill == 1 ? 0x00 : 0xFF;
        for (unsigned i = 0; i < 2048; i++)
            ASSERT_EQ(ram[i], want) << i;
    }
    // The fill outlives a power-on, so it is put back to the default pattern for tests that run
    // later in the same process.
    cyc_set_ram_fill(0);
}

TEST(Facade, PowerOnPutsTheCpuAndClockInTheirStartState)
{
    ASSERT_TRUE(boot(nrom()));
    EXPECT_EQ(cyc_hw.cycles, 0u);
    EXPECT_EQ(cyc_hw.tick, 1);
    // Booting only leaves the reset owed: PC and S are still 0 because the reset sequence, which
    // loads the vector, has not run yet.
    EXPECT_EQ(cyc_cpu.reset_pending, 1);
    EXPECT_EQ(cyc_cpu.reset_not_run, 1);
    EXPECT_EQ(cyc_cpu.pc, 0);
    EXPECT_EQ(cyc_cpu.s, 0);
    EXPECT_EQ(cyc_cpu.i, 0);
    EXPECT_EQ(cyc_run.stop, 0);
    EXPECT_EQ(cyc_frame_number, 0);
    CycZapperState z;
    cyc_zapper_state(&z);
    EXPECT_EQ(z.port, 0u);
    EXPECT_EQ(z.x, -1);
}

TEST(Facade, RegionAndClockRates)
{
    EXPECT_FALSE(cyc_set_region(2));
    EXPECT_FALSE(cyc_set_region(-1));
    // The region is chosen before the boot because a power-on is what applies it.
    ASSERT_TRUE(cyc_set_region(1));
    ASSERT_TRUE(boot(nrom()));
    EXPECT_EQ(cyc_region(), 1);
    EXPECT_DOUBLE_EQ(cyc_cpu_clock_hz(), 1662607.03125);
    // A PAL frame is 312 lines of 341 dots at 3.2 dots per CPU cycle, or 33247.5 cycles; divided
    // by 1662607.03125 Hz this gives the period.
    EXPECT_DOUBLE_EQ(cyc_frame_period(), 0.019997208826311463);
    ASSERT_TRUE(cyc_set_region(0));
    EXPECT_EQ(cyc_region(), 1); // only the next power-on applies it
    cyc_machine_power_on(0);
    EXPECT_EQ(cyc_region(), 0);
    EXPECT_DOUBLE_EQ(cyc_cpu_clock_hz(), 1789772.6666666667);
    EXPECT_DOUBLE_EQ(cyc_frame_period(), 0.016639267339780495);
    EXPECT_STREQ(cyc_runtime_id(), "vurudove");
}

TEST(Facade, ExtraScanlinesOnlyOnBoardsThatCanTakeThem)
{
    ASSERT_TRUE(boot(nrom()));
    // A board that cannot take extra lines still accepts 0, since that asks for no change.
    EXPECT_FALSE(cyc_set_extra_scanlines(10));
    EXPECT_TRUE(cyc_set_extra_scanlines(0));
    std::vector<uint8_t> uxrom = ines_image(std::vector<uint8_t>(0x20000, 0), 2, true);
    ASSERT_TRUE(boot(uxrom));
    EXPECT_TRUE(cyc_extra_scanlines_supported());
    // A refused count must leave the current setting alone, which the 0 read back on the next line
    // confirms.
    EXPECT_FALSE(cyc_set_extra_scanlines(263));
    EXPECT_EQ(cyc_extra_scanlines(), 0);
    // A recognisable nonzero deadline is planted so that the accepted setting can be seen to clear
    // it.
    cyc_ppu_deadline = 12345;
    EXPECT_TRUE(cyc_set_extra_scanlines(10));
    EXPECT_EQ(cyc_extra_scanlines(), 10);
    EXPECT_EQ(cyc_ppu_deadline, 0u); // recomputed at the next check
    // Unlike the region and the RAM fill, this setting does not survive a power-on.
    cyc_machine_power_on(0);
    EXPECT_EQ(cyc_extra_scanlines(), 0);
}

TEST(Facade, ZapperSettings)
{
    ASSERT_TRUE(boot(nrom()));
    EXPECT_FALSE(cyc_zapper_set_port(3));
    ASSERT_TRUE(cyc_zapper_set_port(1));
    // Column 256 is one past the last, so both coordinates become -1 although row 0 is valid; the
    // trigger is still taken.
    cyc_zapper_set(256, 0, true);
    CycZapperState z;
    cyc_zapper_state(&z);
    EXPECT_EQ(z.port, 1u);
    EXPECT_EQ(z.x, -1);
    EXPECT_EQ(z.y, -1);
    EXPECT_EQ(z.trigger, 1);
    // Row 239 is the last one on the picture, so this aim is kept and the 240 further down is not.
    cyc_zapper_set(10, 239, false);
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, 10);
    EXPECT_EQ(z.y, 239);
    EXPECT_EQ(z.trigger, 0);
    EXPECT_EQ(z.light, 0);
    cyc_zapper_set(10, 240, false);
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, -1);
}

TEST(Facade, BatteryCopiesOnlyWithTheExactSize)
{
    ASSERT_TRUE(boot(mmc1_battery()));
    size_t n = cyc_battery_size(0);
    ASSERT_EQ(n, 8192u);
    EXPECT_EQ(cyc_battery_size(1), 0u);
    // The $CC filler differs from the first source byte, 0, so a refused read that copied anyway
    // would show.
    std::vector<uint8_t> src(n), dst(n, 0xCC);
    for (size_t i = 0; i < n; i++)
        src[i] = uint8_t(i * 7);
    // The source holds only n bytes, so a size of n + 1 has to be refused before anything is read
    // from it.
    EXPECT_FALSE(cyc_battery_write(0, src.data(), n + 1));
    EXPECT_TRUE(cyc_battery_write(0, src.data(), n));
    EXPECT_FALSE(cyc_battery_read(0, dst.data(), n - 1));
    EXPECT_EQ(dst[0], 0xCC); // nothing copied
    EXPECT_FALSE(cyc_battery_read(0, nullptr, n));
    EXPECT_TRUE(cyc_battery_read(0, dst.data(), n));
    EXPECT_EQ(dst, src);
    // Index 1 has no memory, so 0 is its exact size, and a null pointer is accepted because there
    // is nothing to copy.
    EXPECT_TRUE(cyc_battery_read(1, nullptr, 0));
    // The battery-backed part survives a power-on.
    cyc_machine_power_on(0);
    EXPECT_TRUE(cyc_battery_read(0, dst.data(), n));
    EXPECT_EQ(dst, src);
    size_t ram_size = 0;
    EXPECT_NE(cyc_cart_prg_ram(&ram_size), nullptr);
    EXPECT_EQ(ram_size, 8192u);
    size_t chr_size = 0;
    EXPECT_NE(cyc_cart_chr_ram(&chr_size), nullptr);
    EXPECT_EQ(chr_size, 8192u);
}

TEST(Facade, LoadCountsClearsOverlaysAndKeepsAPristineCopy)
{
    ASSERT_TRUE(boot(nrom()));
    uint64_t loads = cyc_run.rom_loads;
    // The flags are raised by hand so that the load can be seen to drop them.
    cyc_run.data_overlay = cyc_run.code_overlay = cyc_run.cheats_active = 1;
    // 24 KB of PRG: a 32 KB buffer, the copy holds the 24 KB only.
    std::vector<uint8_t> prg(0x6000);
    // Each byte holds its own 256-byte page number, $00 to $5F, so a copy shifted by a page or
    // more would not compare equal.
    for (size_t i = 0; i < prg.size(); i++)
        prg[i] = uint8_t(i >> 8);
    // An NES 2.0 header: PRG size in the exponent form, 2^13 x 3 = 24 KB.
    std::vector<uint8_t> img(16, 0);
    std::memcpy(img.data(), "NES\x1a", 4);
    img[7] = 0x08;
    // A low nibble of $F in byte 9 switches the PRG size to exponent form, where byte 4 holds the
    // exponent in bits 7-2 and a multiplier code m in bits 1-0. Here m = 1 stands for 2 x 1 + 1 =
    // 3.
    img[9] = 0x0F;
    img[4] = uint8_t((13 << 2) | 1);
    img[5] = 1;
    img.resize(16 + prg.size() + 8192, 0);
    std::memcpy(img.data() + 16, prg.data(), prg.size());
    ASSERT_TRUE(cyc_machine_load_rom(img.data(), img.size()));
    EXPECT_EQ(cyc_run.rom_loads, loads + 1);
    EXPECT_EQ(cyc_run.data_overlay, 0);
    EXPECT_EQ(cyc_run.code_overlay, 0);
    EXPECT_EQ(cyc_run.cheats_active, 0);
    // The count covers the whole 32 KB buffer in 4 KB pages, not the 24 KB of the image.
    EXPECT_EQ(cyc_cart.prg_pages, 8u);
    size_t size = 0;
    const uint8_t* copy = cyc_prg_pristine_image(&size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 0x6000u);
    EXPECT_EQ(std::memcmp(copy, prg.data(), size), 0);
}

TEST(Facade, RefusedImagesLeaveTheLoadedCartridge)
{
    ASSERT_TRUE(boot(nrom()));
    uint8_t before = 0;
    ASSERT_TRUE(cyc_machine_peek(0xFFFC, &before));
    uint64_t loads = cyc_run.rom_loads;
    // The $11 filling also covers the vectors, so if a refused image were installed the peek at
    // $FFFC would no longer return the old byte.
    std::vector<uint8_t> img = ines_image(std::vector<uint8_t>(0x8000, 0x11), 2, true);
    std::vector<uint8_t> truncated(img.begin(), img.end() - 1);
    EXPECT_FALSE(cyc_machine_load_rom(truncated.data(), truncated.size()));
    // Fifteen bytes cannot hold the 16-byte header.
    EXPECT_FALSE(cyc_machine_load_rom(img.data(), 15));
    EXPECT_FALSE(cyc_machine_load_rom(nullptr, 0));
    std::vector<uint8_t> disk = ines_image(std::vector<uint8_t>(0x8000, 0), 20, true);
    EXPECT_FALSE(cyc_machine_load_rom(disk.data(), disk.size()));
    EXPECT_EQ(cyc_run.rom_loads, loads);
    EXPECT_EQ(cyc_cart.mapper, 0);
    uint8_t after = 0;
    ASSERT_TRUE(cyc_machine_peek(0xFFFC, &after));
    EXPECT_EQ(after, before);
}

TEST(Facade, PeekTouchesNoDevice)
{
    ASSERT_TRUE(boot(mmc1_battery()));
    cyc_cpu_reset_kick();
    uint8_t v = 0;
    cyc_hw.ram[0x123] = 0x77;
    // Work RAM repeats every 2 KB up to $1FFF: $1923 & $07FF = $0123.
    EXPECT_TRUE(cyc_machine_peek(0x1923, &v)); // mirror
    EXPECT_EQ(v, 0x77);
    // On the console, reading $2002 or $4015 changes device flags, so a peek there is refused
    // instead of answered.
    EXPECT_FALSE(cyc_machine_peek(0x2002, &v));
    EXPECT_FALSE(cyc_machine_peek(0x4015, &v));
    EXPECT_FALSE(cyc_machine_peek(0x5000, &v));
    cyc_cart.prg_ram[0x10] = 0x42;
    EXPECT_TRUE(cyc_machine_peek(0x6010, &v));
    EXPECT_EQ(v, 0x42);
    EXPECT_TRUE(cyc_machine_peek(0xC000, &v));
    uint64_t cycles = cyc_cpu_cycles();
    cyc_machine_peek(0x8000, &v);
    EXPECT_EQ(cyc_cpu_cycles(), cycles);
    ASSERT_TRUE(boot(nrom()));
    EXPECT_FALSE(cyc_machine_peek(0x6000, &v)); // no PRG-RAM on this board
}

TEST(Facade, PictureAccessorsAndOutputStageNames)
{
    ASSERT_TRUE(boot(nrom()));
    size_t len = 0;
    EXPECT_NE(cyc_machine_ciram(&len), nullptr);
    EXPECT_EQ(len, 2048u);
    const uint32_t* rgb = cyc_frame_rgb();
    const uint16_t* idx = cyc_frame_indices();
    const uint32_t* pal = cyc_ppu_rgb_palette();
    // The step of 997 samples 62 of the 61440 pixels in varying columns. Only the low nine bits of
    // an index select a palette entry.
    for (unsigned i = 0; i < 256 * 240; i += 997)
        EXPECT_EQ(rgb[i], pal[idx[i] & 0x1FF]);
    EXPECT_STREQ(cyc_output_stage_name(1), "nes");
    EXPECT_STREQ(cyc_output_stage_name(2), "famicom");
    EXPECT_STREQ(cyc_output_stage_name(0), "default");
    EXPECT_STREQ(cyc_output_stage_name(7), "default");
    EXPECT_FALSE(cyc_audio_start(0));
}
