// Guest memory without bus side effects. A write still tells the RAM views
// that folded the byte, so translated code never runs on a stale copy.
#include "runtime/guest_memory.h"

#include "machine/cart.h"
#include "machine/cart_link.h"
#include "machine/machine.h"

uint8_t cyc_guest_peek(uint16_t addr)
{
    uint8_t v = 0;
    return cyc_machine_peek(addr, &v) ? v : 0;
}

bool cyc_guest_peek_into(uint16_t addr, uint8_t *out)
{
    return cyc_machine_peek(addr, out);
}

bool cyc_guest_poke(uint16_t addr, uint8_t value)
{
    if (addr < 0x2000) {
        uint16_t offset = addr & 0x7FF;
        if (cyc_write_watch[offset] && cyc_hw.ram[offset] != value && cyc_write_watch_fn)
            cyc_write_watch_fn(offset, value);
        cyc_hw.ram[offset] = value;
        return true;
    }
    CycCartState &c = cyc_cart;
    if (addr >= 0x6000 && addr < 0x8000 && c.prg_ram_present && c.prg_ram_total &&
        (c.wram_readable || c.wram_writable)) {
        uint32_t offset = ((addr & 0x1FFFu) + c.prg_ram_offset) % c.prg_ram_total;
        if (cyc_cart_window_watch && cyc_cart_window_watch_fn && offset < 0x8000 && cyc_cart_window_watch[offset] &&
            c.prg_ram[offset] != value)
            cyc_cart_window_watch_fn(0x800 + offset, value, c.mapper);
        c.prg_ram[offset] = value;
        return true;
    }
    return false;
}
