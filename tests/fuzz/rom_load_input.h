// One input of the ROM loader fuzzer, shared with the corpus regression test:
// the image goes through both parses, the header rules and the cartridge load;
// a loaded board then takes register writes and reads made from the input's tail.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/cart.h"
#include "machine/rom.h"

inline void vorthune_rom_load_one(const uint8_t* data, size_t size)
{
    CycRomHeader a, b;
    bool parsed = cyc_rom_parse(data, size, &a);
    bool for_load = cyc_rom_parse_for_load(data, size, &b);
    if (parsed != for_load)
        __builtin_trap();  // the two copies of the database must agree
    if (!for_load)
        return;
    (void)cyc_cart_meta_matches(&b, 0, false);
    if (!cyc_cart_supported(b.mapper) || !cyc_rom_header_valid(&b) || b.mapper == 20)
        return;
    if (!cyc_cart_load(&b, data, size))
        return;
    (void)cyc_prg_hash();
    (void)cyc_battery_regions(0);
    (void)cyc_battery_regions(1);

    // The last bytes drive the board: (address high, address low, value) triples.
    size_t tail = size < 96 ? size : 96;
    const uint8_t* p = data + size - tail;
    for (size_t i = 0; i + 3 <= tail; i += 3) {
        uint16_t addr = uint16_t(0x4020 + (((p[i] << 8) | p[i + 1]) % (0x10000 - 0x4020)));
        cyc_cart_write(addr, p[i + 2]);
        uint8_t v = p[i + 2];
        (void)cyc_cart_read(uint16_t(0x4020 + (addr ^ 0x1234) % 0x3FE0), &v);
        cyc_cart_ppu_addr(uint16_t((addr * 7) & 0x3FFF));
        (void)cyc_cart_chr_read(uint16_t(addr & 0x1FFF));
        cyc_cart_count_ppu_read();
        // Every mapped page must stay inside its buffer.
        for (int w = 0; w < 8; ++w) {
            uint32_t word = cyc_cart.prg_off[w];
            if (!(word & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM)) && word >= cyc_cart.prg_pages * 4096u)
                __builtin_trap();
        }
    }
    cyc_cart_power_on();
}
