// Stand-in for the machine facade's dumps and hashes until the facade provides
// them: the state and memory text dumps and their hashes, over the machine's
// records, the cartridge, the PPU and the APU.
#include "machine/cart.h"
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "units/units.h"

// MMC5's expansion RAM, or Namco 163's internal RAM, which the dumps and hashes add.
static size_t extra_ram_length()
{
    // Zero for any other mapper, which turns the exram loops of the dump and the hash into no-ops.
    return cyc_cart.mapper == 5 ? 1024 : cyc_cart.mapper == 19 ? 128 : 0;
}

void cyc_machine_dump_state(FILE *f)
{
    // The sync precedes every read, so that the records printed here and the PPU's own dump
    // describe the same moment.
    cyc_ppu_sync_now();
    std::fprintf(f,
                 "hw.tick %02X\nhw.align %02X\nhw.cycles %llu\nhw.cpu_addr %04X\nhw.cpu_reading %02X\n"
                 "hw.data_bus %02X\nhw.internal_bus %02X\nhw.data_driven %02X\nhw.irq_line %02X\n",
                 unsigned(cyc_hw.tick), unsigned(cyc_hw.align), (unsigned long long)cyc_hw.cycles,
                 unsigned(cyc_hw.cpu_addr), unsigned(cyc_hw.cpu_reading), unsigned(cyc_hw.data_bus),
                 unsigned(cyc_hw.internal_bus), unsigned(cyc_hw.data_driven), unsigned(cyc_hw.irq_line));
    // Printed only for a non-zero region, just as the hash mixes the region in only then. The
    // extra-scanline lines below are printed even when unused.
    if (cyc_machine.region)
        std::fprintf(f, "region.pal 1\nregion.phase %u\n", unsigned(cyc_machine.pal_phase));
    cyc_cart_dump_state(f);
    std::fprintf(f, "extra.scanlines %u\nextra.line %u\nextra.active %u\n",
                 unsigned(cyc_machine.extra_scanlines), unsigned(cyc_machine.extra_line),
                 unsigned(cyc_machine.extra_active));
    cyc_ppu_dump_state(f);
    cyc_apu_dump_state(f);
}

uint64_t cyc_machine_hash_state()
{
    cyc_ppu_sync_now();
    const CycHwState &hw = cyc_hw;
    // Packs scanline from bit 0, dot from bit 16, tick from bit 32 and align from bit 40. Tick 3,
    // align 1, scanline 10 and dot 20 give 0x1030014000A.
    uint64_t seed = (uint64_t(hw.tick) | uint64_t(hw.align) << 8) << 32 | cyc_ppu_scanline() |
                    uint32_t(cyc_ppu_dot()) << 16;
    uint64_t v = hw.cpu_addr;
    v = v * 131 + hw.cpu_reading;
    v = v * 131 + hw.data_bus;
    v = v * 131 + hw.internal_bus;
    v = v * 131 + hw.data_driven;
    v = v * 131 + hw.irq_line;
    uint64_t h = cyc_hash_combine(seed, v);
    const CycMachineSettings &m = cyc_machine;
    // Optional features are mixed in only while in use, so a machine without them gets the same
    // hash as if these steps did not exist. A leftover extra_line alone does not count.
    if (m.extra_scanlines || m.extra_active)
        h = cyc_hash_combine(h, uint64_t(m.extra_scanlines) | uint64_t(m.extra_line) << 16 |
                                    uint64_t(m.extra_active) << 32);
    if (m.zapper_port) {
        h = cyc_hash_combine(h, m.light_counter);
        h = cyc_hash_combine(h, m.light_until);
        // The aim goes through uint16_t so that a negative coordinate stays in its 16 bits: -1
        // becomes 0xFFFF and does not spill into the port and trigger bits.
        h = cyc_hash_combine(h, uint64_t(uint16_t(m.aim_x)) | uint64_t(uint16_t(m.aim_y)) << 16 |
                                    uint64_t(m.zapper_port) << 32 | uint64_t(m.trigger) << 40);
    }
    if (m.region)
        h = cyc_hash_combine(h, uint64_t(m.region) | uint64_t(m.pal_phase) << 8);
    // Runs from the inside out: cartridge, then PPU, then APU, each taking the previous hash as
    // its seed. Another order would change the result.
    return cyc_apu_hash_state(cyc_ppu_hash_state(cyc_cart_hash_state(h)));
}

// Borrowed pointers with their lengths, valid only as long as the machine keeps the memory. The
// chr and prg pointers may be null, which the dump and hash functions check for.
struct MemoryBlocks {
    const uint8_t *ciram, *chr, *prg;
    size_t ciram_len, chr_len, prg_len;
};

static MemoryBlocks memory_blocks()
{
    MemoryBlocks b;
    b.ciram = cyc_machine_ciram(&b.ciram_len);
    b.chr = cyc_cart_chr_ram(&b.chr_len);
    b.prg = cyc_cart_prg_ram(&b.prg_len);
    return b;
}

void cyc_machine_dump_memory(FILE *f)
{
    cyc_ppu_sync_now();
    MemoryBlocks b = memory_blocks();
    cyc_dump_memory(f, cyc_cpu_cycles(), cyc_machine_ram(), b.ciram, b.ciram_len, cyc_machine_oam(),
                    cyc_machine_palette_ram(), b.chr, b.chr_len, b.prg, b.prg_len, cyc_frame_indices());
    size_t n = extra_ram_length();
    for (size_t i = 0; i < n; ++i) {
        // A new row starts every 32 bytes, and its prefix ends the previous row, so 128 bytes make
        // four rows. Unlike the other blocks, these rows carry no offset.
        if (i % 32 == 0)
            std::fputs(i == 0 ? "exram " : "\nexram ", f);
        else
            std::fputc(' ', f);
        std::fprintf(f, "%02X", unsigned(cyc_cart.exram[i]));
    }
    // Ends the last row; without extra RAM no stray blank line appears.
    if (n)
        std::fputc('\n', f);
}

uint64_t cyc_machine_hash_memory()
{
    cyc_ppu_sync_now();
    MemoryBlocks b = memory_blocks();
    // The cycle count is the seed, so equal memories at different times hash differently.
    uint64_t h = cyc_hash_memory(cyc_cpu_cycles(), cyc_machine_ram(), b.ciram, b.ciram_len,
                                 cyc_machine_oam(), cyc_machine_palette_ram(), b.chr, b.chr_len, b.prg,
                                 b.prg_len, cyc_frame_indices());
    // EEPROM bytes count in the hash although the memory dump does not print them. Both bounds
    // apply: size limits the bytes in use and sizeof keeps the index inside the array.
    for (const CycEeprom &e : cyc_cart.eeprom)
        for (unsigned i = 0; i < e.size && i < sizeof e.data; ++i)
            h = cyc_hash_combine(h, e.data[i]);
    size_t n = extra_ram_length();
    for (size_t i = 0; i < n; ++i)
        h = cyc_hash_combine(h, cyc_cart.exram[i]);
    return h;
}
