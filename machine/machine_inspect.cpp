// The machine's text state dump, state hash, memory dump and memory hash:
// what testers compare runs by.
#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "units/units.h"

namespace {

// Prints or hashes the machine's state and its memories, so that two runs can be compared. Each of
// the four public functions first calls cyc_ppu_sync_now, because PPU values are read straight
// after it. The state pair takes the clock and bus fields from the globals and leaves the rest to
// the cartridge, PPU and APU functions. The memory pair takes its pointers and lengths from
// memories and board_ram; nothing here frees them.
struct Memories
{
    uint8_t* ciram;
    size_t ciram_len;
    uint8_t* chr_ram;
    size_t chr_ram_len;
    uint8_t* prg_ram;
    size_t prg_ram_len;
};

Memories memories()
{
    Memories m;
    m.ciram = cyc_machine_ciram(&m.ciram_len);
    m.chr_ram = cyc_cart_chr_ram(&m.chr_ram_len);
    m.prg_ram = cyc_cart_prg_ram(&m.prg_ram_len);
    return m;
}

// MMC5's expansion RAM or Namco 163's internal RAM, as the memory dump and
// hash add them; null for other boards.
const uint8_t* board_ram(size_t* len)
{
    // Both boards keep this RAM in the same exram array, so the length must come from the mapper
    // number: 1024 bytes or only the first 128.
    if (cyc_cart.mapper == 5) {
        *len = 1024;
        return cyc_cart.exram;
    }
    if (cyc_cart.mapper == 19) {
        *len = 128;
        return cyc_cart.exram;
    }
    *len = 0;
    return nullptr;
}

} // namespace

void cyc_machine_dump_state(FILE* f)
{
    cyc_ppu_sync_now();
    std::fprintf(f,
                 "hw.tick %02X\nhw.align %02X\nhw.cycles %llu\nhw.cpu_addr %04X\nhw.cpu_reading %02X\n"
                 "hw.data_bus %02X\nhw.internal_bus %02X\nhw.data_driven %02X\nhw.irq_line %02X\n",
                 cyc_hw.tick, cyc_hw.align, (unsigned long long)cyc_hw.cycles, cyc_hw.cpu_addr, cyc_hw.cpu_reading,
                 cyc_hw.data_bus, cyc_hw.internal_bus, cyc_hw.data_driven, cyc_hw.irq_line);
    if (cyc_machine.region)
        std::fprintf(f, "region.pal 1\nregion.phase %u\n", unsigned(cyc_machine.pal_phase));
    cyc_cart_dump_state(f);
    std::fprintf(f, "extra.scanlines %u\nextra.line %u\nextra.active %u\n", unsigned(cyc_machine.extra_scanlines),
                 unsigned(cyc_machine.extra_line), unsigned(cyc_machine.extra_active));
    cyc_ppu_dump_state(f);
    cyc_apu_dump_state(f);
}

uint64_t cyc_machine_hash_state()
{
    cyc_ppu_sync_now();
    uint64_t seed = uint64_t(cyc_hw.tick | cyc_hw.align << 8) << 32 | cyc_ppu_scanline() |
                    uint64_t(cyc_ppu_dot()) << 16;
    uint64_t bus = cyc_hw.cpu_addr;
    // Multiplying before each addition makes the position count: reading 1 with data bus 0 adds
    // 131 at the next step, the reverse only 1.
    bus = bus * 131 + cyc_hw.cpu_reading;
    bus = bus * 131 + cyc_hw.data_bus;
    bus = bus * 131 + cyc_hw.internal_bus;
    bus = bus * 131 + cyc_hw.data_driven;
    bus = bus * 131 + cyc_hw.irq_line;
    uint64_t h = cyc_hash_combine(seed, bus);
    if (cyc_machine.extra_scanlines || cyc_machine.extra_active)
        h = cyc_hash_combine(h, cyc_machine.extra_scanlines | uint64_t(cyc_machine.extra_line) << 16 |
                                    uint64_t(cyc_machine.extra_active) << 32);
    if (cyc_machine.zapper_port) {
        h = cyc_hash_combine(h, cyc_machine.light_counter);
        h = cyc_hash_combine(h, cyc_machine.light_until);
        // The aim goes through uint16_t first because it may be negative: -1 becomes 0xFFFF, while
        // a direct widening would set all the upper bits and swamp the port and trigger.
        h = cyc_hash_combine(h, uint64_t(uint16_t(cyc_machine.aim_x)) | uint64_t(uint16_t(cyc_machine.aim_y)) << 16 |
                                    uint64_t(cyc_machine.zapper_port) << 32 | uint64_t(cyc_machine.trigger) << 40);
    }
    if (cyc_machine.region)
        h = cyc_hash_combine(h, cyc_machine.region | uint64_t(cyc_machine.pal_phase) << 8);
    // Each part takes the hash so far as its seed, so the order cartridge, PPU, APU is part of the
    // result.
    return cyc_apu_hash_state(cyc_ppu_hash_state(cyc_cart_hash_state(h)));
}

void cyc_machine_dump_memory(FILE* f)
{
    cyc_ppu_sync_now();
    Memories m = memories();
    // cyc_cpu_cycles includes the cycles of an open native span: 1000 completed and 12 open give
    // 1012.
    cyc_dump_memory(f, cyc_cpu_cycles(), cyc_hw.ram, m.ciram, m.ciram_len, cyc_machine_oam(),
                    cyc_machine_palette_ram(), m.chr_ram, m.chr_ram_len, m.prg_ram, m.prg_ram_len,
                    cyc_frame_indices());
    size_t len = 0;
    const uint8_t* extra = board_ram(&len);
    if (!extra)
        return;
    for (size_t i = 0; i < len; i++) {
        // A new line starts at every 32nd byte; byte 0 gets no line break before it, and the last
        // line is ended after the loop.
        if (i % 32 == 0)
            std::fputs(i ? "\nexram " : "exram ", f);
        else
            std::fputc(' ', f);
        std::fprintf(f, "%02X", extra[i]);
    }
    std::fputc('\n', f);
}

uint64_t cyc_machine_hash_memory()
{
    cyc_ppu_sync_now();
    Memories m = memories();
    uint64_t h = cyc_hash_memory(cyc_cpu_cycles(), cyc_hw.ram, m.ciram, m.ciram_len, cyc_machine_oam(),
                                 cyc_machine_palette_ram(), m.chr_ram, m.chr_ram_len, m.prg_ram, m.prg_ram_len,
                                 cyc_frame_indices());
    for (const CycEeprom& e : cyc_cart.eeprom)
        for (unsigned i = 0; i < e.size && i < sizeof e.data; i++)
            h = cyc_hash_combine(h, e.data[i]);
    size_t len = 0;
    const uint8_t* extra = board_ram(&len);
    // Without board RAM the length is 0, so the null pointer is never read.
    for (size_t i = 0; i < len; i++)
        h = cyc_hash_combine(h, extra[i]);
    return h;
}
