// The battery-backed memory of the loaded board, in battery-file order.
#include "machine/cart.h"
#include "machine/rom.h"

// Finds the parts of the loaded cartridge that a battery file holds and returns them as up to
// three pointer and length pairs. The pointers lead to live memory, not copies. Boards with
// EEPROMs return early; for the rest, the header sizes decide.
CycBatteryRegions cyc_battery_regions(int set)
{
    CycBatteryRegions r{};
    CycCartState& c = cyc_cart;
    const CycRomHeader& h = c.header;
    if (!c.prg)
        return r;

    if (c.mapper == 157) {
        // Set 0 is the cartridge's own EEPROM, set 1 the reader's shared 256 bytes.
        CycEeprom& e = set == 0 ? c.eeprom[1] : c.eeprom[0];
        if (set == 0 || set == 1) {
            r.first = e.data;
            r.first_length = e.size;
        }
        return r;
    }
    if (set != 0)
        return r;
    if (c.mapper == 16 || c.mapper == 159) {
        r.first = c.eeprom[0].data;
        r.first_length = c.eeprom[0].size;
        return r;
    }

    // Battery RAM lies after the volatile RAM: with 8192 bytes of each, the region starts at 8192.
    // The 64-bit sum cannot wrap past the size check.
    if (h.prg_nvram_size && uint64_t(h.prg_ram_size) + h.prg_nvram_size <= sizeof c.prg_ram) {
        r.first = c.prg_ram + h.prg_ram_size;
        r.first_length = h.prg_nvram_size;
    }
    uint64_t chr_ram_end = uint64_t(c.chr_ram_offset) + h.chr_ram_size + h.chr_nvram_size;
    // CHR RAM counts as extra room only when it sits at a non-zero offset behind the CHR pages.
    uint64_t chr_buffer = uint64_t(c.chr_pages) * 1024 + (c.chr_ram_offset ? c.chr_ram_length : 0);
    if (h.chr_nvram_size && c.chr && chr_ram_end <= chr_buffer) {
        r.second = c.chr + c.chr_ram_offset + h.chr_ram_size;
        r.second_length = h.chr_nvram_size;
    }
    if (c.mapper == 5 && (h.battery || h.prg_nvram_size)) {
        r.third = c.exram;
        r.third_length = 1024;
    } else if (c.mapper == 19 && (h.battery || h.submapper == 1)) {
        r.third = c.exram;  // the wavetable chip's internal RAM
        r.third_length = 128;
    }
    return r;
}
