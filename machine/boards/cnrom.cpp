// CNROM (mapper 3) and CNROM with copy protection (185), whose CHR reads back
// as garbage unless the right key (or enough $2007 reads) enables it.
#include "machine/cart_internal.h"

void cyc_cnrom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (cyc_cart.header.submapper == 2)
        value = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = value;
    cyc_cart_chr_8k(value);
}

void cyc_cnrom_protect_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    cyc_cart.board.latch = cyc_cart_conflict(addr, value);  // CHR stays bank 0
}

uint8_t cyc_cnrom_protect_chr_read(uint16_t addr)
{
    unsigned sub = cyc_cart.header.submapper;
    bool enabled;
    if (sub >= 4 && sub <= 7)
        enabled = (cyc_cart.board.latch & 3) == sub - 4;
    else if (sub == 0)
        enabled = cyc_cart.board.ppu_read_count > 2;
    else
        enabled = false;
    // A disabled CHR chip leaves the PPU reading its own address byte.
    return enabled ? cyc_cart_chr_byte(addr) : uint8_t((addr & 0xFF) | 1);
}
