// A powered-on machine with a small cartridge of our own, and helpers that put
// the clock at a chosen CPU cycle so register accesses land on known dots.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "units/ppu_internal.h"

namespace ppu_test {

// An iNES image: `banks` 16 KB PRG banks that loop on the spot at $C000, no CHR
// ROM (8 KB CHR-RAM), vertical mirroring.
inline std::vector<uint8_t> make_image(unsigned mapper = 0, unsigned banks = 1)
{
    std::vector<uint8_t> image(16 + banks * 16384, 0xEA);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, (uint8_t)banks, 0, (uint8_t)(((mapper & 15) << 4) | 1),
                                (uint8_t)(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(header, header + 16, image.begin());
    uint8_t* last = &image[16 + (banks - 1) * 16384];
    last[0] = 0x4C;  // JMP $C000
    last[1] = 0x00;
    last[2] = 0xC0;
    for (unsigned v = 0x3FFA; v < 0x4000; v += 2) {
        last[v] = 0x00;
        last[v + 1] = 0xC0;
    }
    return image;
}

class Ppu : public ::testing::Test {
public:
    void power_on(unsigned seed = 0, unsigned mapper = 0, unsigned banks = 1)
    {
        image = make_image(mapper, banks);
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(seed);
        cyc_exec_power_on();
    }

    void SetUp() override { power_on(); }

    // The clock stands at the bus access of CPU cycle c.
    static void at_cycle(uint64_t c)
    {
        cyc_hw.cycles = c;
        cyc_hw.tick = 0;
    }

    // The dot at which an access in CPU cycle c lands.
    static uint64_t access_dot(uint64_t c) { return cyc_ppu_dot_at(cyc_ticks_per_cycle() * (c + 1)); }

    // The first CPU cycle whose access lands on dot d or later.
    static uint64_t cycle_at_or_after(uint64_t d)
    {
        uint64_t c = d / 3 > 2 ? d / 3 - 2 : 0;
        while (access_dot(c) < d)
            c++;
        return c;
    }

    static uint8_t read(uint64_t c, uint16_t addr)
    {
        at_cycle(c);
        return cyc_ppu_read_register(addr);
    }

    static void write(uint64_t c, uint16_t addr, uint8_t value)
    {
        at_cycle(c);
        cyc_ppu_write_register(addr, value);
    }

    // Brings the PPU to dot d (all delayed effects before it landed).
    static void run_to(uint64_t d) { cyc_ppu_native_sync(d); }

    static CycPpuRegisters& regs() { return cyc_ppu.regs; }
    static CycPpuNative& nat() { return cyc_ppu.regs.nat; }

    // Frame-relative dot of a line and dot of the current frame.
    static uint64_t dot_of(unsigned line, unsigned dot) { return nat().frame_start + 341ull * line + dot; }

    std::vector<uint8_t> image;
};

}  // namespace ppu_test
