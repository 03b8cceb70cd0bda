// Bank mapping shared by every board, the bus-conflict partner byte and the
// generic PRG-RAM window at $6000-$7FFF.
#include "machine/cart.h"
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

// Turns bank numbers into byte offsets for eight 4 KB PRG windows, starting at $8000, and eight 1
// KB CHR windows. The PRG helpers go through cyc_cart_set_prg_page so that the offset word and the
// live pointer change together, while the CHR helpers write chr_off directly. Bank numbers wrap by
// masking with the page count minus one, which works because cyc_cart_load rounds its buffers up
// to a power of two.
void cyc_cart_set_prg_page(int window, uint32_t word)
{
    CycCartState& c = cyc_cart;
    window &= 7;
    c.prg_off[window] = word;
    // Translated code and the span fast path read ROM through these pointers.
    const uint8_t* live = nullptr;
    // A RAM word selects one 4 KB page of the 128 KB that the mask can reach; an open-bus word
    // leaves the pointer null.
    if (word & CYC_PRG_IS_RAM)
        live = c.prg_ram + (word & 0x1F000);
    else if (!(word & CYC_PRG_OPEN_BUS) && c.prg)
        live = c.prg + word;
    cyc_cart_link_live_page(window, live);
}

void cyc_cart_prg_16k(int half, int bank)
{
    uint32_t mask = cyc_cart.prg_pages ? cyc_cart.prg_pages - 1 : 0;
    // A negative bank means the last 16 KB: with 32 pages the mask is 31, first becomes 28, and
    // pages 28 to 31 are mapped.
    uint32_t first = bank < 0 ? (mask & ~3u) : uint32_t(bank) * 4;
    for (int i = 0; i < 4; ++i)
        cyc_cart_set_prg_page((half & 1) * 4 + i, ((first + i) & mask) * 4096);
}

void cyc_cart_prg_32k(int bank)
{
    uint32_t mask = cyc_cart.prg_pages ? cyc_cart.prg_pages - 1 : 0;
    for (int i = 0; i < 8; ++i)
        cyc_cart_set_prg_page(i, ((uint32_t(bank) * 8 + i) & mask) * 4096);
}

void cyc_cart_chr_4k(int half, int bank)
{
    uint32_t mask = cyc_cart.chr_pages ? cyc_cart.chr_pages - 1 : 0;
    for (int i = 0; i < 4; ++i)
        cyc_cart.chr_off[(half & 1) * 4 + i] = ((uint32_t(bank) * 4 + i) & mask) * 1024;
}

void cyc_cart_chr_8k(int bank)
{
    uint32_t mask = cyc_cart.chr_pages ? cyc_cart.chr_pages - 1 : 0;
    for (int i = 0; i < 8; ++i)
        cyc_cart.chr_off[i] = ((uint32_t(bank) * 8 + i) & mask) * 1024;
}

void cyc_cart_default_layout()
{
    cyc_cart_prg_32k(0);
    cyc_cart_chr_8k(0);
}

void cyc_cart_uxrom_layout()
{
    cyc_cart_prg_16k(0, 0);
    cyc_cart_prg_16k(1, -1);
    cyc_cart_chr_8k(0);
}

uint8_t cyc_cart_bus_byte(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    // For $C123 the shift gives 12 and the mask 4, the first window of the upper 16 KB.
    uint32_t word = c.prg_off[(addr >> 12) & 7];
    if (word & CYC_PRG_OPEN_BUS)
        return cyc_cart_link_data_bus();
    if (word & CYC_PRG_IS_RAM)
        return c.prg_ram[(word | (addr & 0xFFF)) & 0x1FFFF];
    return c.prg ? c.prg[word | (addr & 0xFFF)] : cyc_cart_link_data_bus();
}

bool cyc_cart_window_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    // The zero test on the total matters because the total is the divisor of the wrap below.
    if (addr < 0x6000 || addr > 0x7FFF || !c.prg_ram_present || !c.wram_readable || c.prg_ram_total == 0)
        return false;
    *value = c.prg_ram[((addr & 0x1FFF) + c.prg_ram_offset) % c.prg_ram_total];
    return true;
}

void cyc_cart_window_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (addr < 0x6000 || addr > 0x7FFF || !c.prg_ram_present || !c.wram_writable || c.prg_ram_total == 0)
        return;
    // RAM smaller than the window repeats in it: with 2048 bytes in total and no offset, $6800
    // gives 2048 % 2048 and reaches index 0 again.
    uint32_t index = ((addr & 0x1FFF) + c.prg_ram_offset) % c.prg_ram_total;
    // A RAM view that folded this byte must hear that it changed before it does.
    if (cyc_cart_window_watch && cyc_cart_window_watch_fn && index < 32768 && cyc_cart_window_watch[index] &&
        c.prg_ram[index] != value)
        cyc_cart_window_watch_fn(index + 2048, value, c.mapper);
    c.prg_ram[index] = value;
}

void cyc_cart_prg_8k(int slot, int bank)
{
    uint32_t p = cyc_cart.prg_pages ? cyc_cart.prg_pages - 1 : 0;
    uint32_t first, second;
    if (bank == -1) {          // the last 8 KB
        first = p & ~1u;
        second = p;
    } else if (bank == -2) {   // the second-last 8 KB
        // With 32 pages p is 31, so the masks give pages 28 and 29, just below the last pair 30
        // and 31.
        first = p & ~3u;
        second = p & ~2u;
    } else {
        first = (uint32_t(bank) * 2) & p;
        second = (uint32_t(bank) * 2 + 1) & p;
    }
    cyc_cart_set_prg_page((slot & 3) * 2, first * 4096);
    cyc_cart_set_prg_page((slot & 3) * 2 + 1, second * 4096);
}

void cyc_cart_chr_1k(int page, int bank)
{
    uint32_t mask = cyc_cart.chr_pages ? cyc_cart.chr_pages - 1 : 0;
    cyc_cart.chr_off[page & 7] = (uint32_t(bank) & mask) * 1024;
}

void cyc_cart_chr_2k(int slot, int bank)
{
    cyc_cart_chr_1k((slot & 3) * 2, bank * 2);
    cyc_cart_chr_1k((slot & 3) * 2 + 1, bank * 2 + 1);
}

void cyc_cart_set_mirroring_vh(uint8_t bits)
{
    static const uint8_t modes[4] = {CYC_MIRROR_VERTICAL, CYC_MIRROR_HORIZONTAL, CYC_MIRROR_SCREEN0,
                                     CYC_MIRROR_SCREEN1};
    cyc_cart.mirroring = modes[bits & 3];
}
