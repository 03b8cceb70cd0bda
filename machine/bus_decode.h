// The memory paths of the read decode, inline in the CPU's own read cycles:
// program ROM and console RAM. Everything else (registers, PRG-RAM, open
// bus, MMC5's read snoop, any read while the CPU's address is in the 2A03's
// register block) takes the full decode of cyc_bus_read.
#pragma once

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"

inline uint8_t cyc_bus_read_inline(uint16_t addr)
{
    uint8_t v;
    if (addr >= 0x8000) {
        const uint32_t entry = cyc_cart.prg_off[(addr >> 12) & 7];
        if ((entry & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM)) || cyc_cart.mapper == 5)
            return cyc_bus_read(addr);
        v = cyc_prg_read_cheat(addr, cyc_cart.prg[entry | (addr & 0xFFF)]);
    } else if (addr < 0x2000) {
        v = cyc_hw.ram[addr & 0x7FF];
    } else {
        return cyc_bus_read(addr);
    }
    if (uint16_t(cyc_hw.cpu_addr - 0x4000) < 0x20)
        return cyc_bus_read(addr);
    cyc_hw.data_driven = 1;
    cyc_hw.data_bus = v;
    cyc_hw.internal_bus = v;
    cyc_cycle_now.addr = addr;
    cyc_cycle_now.value = v;
    cyc_cycle_now.write = 0;
    if (cyc_trace_switch)
        cyc_trace_hooks.bus_access(addr, v, false);
    return v;
}

// Console RAM writes inline (MMC5, which sees every write, and all other
// addresses take the full decode).
inline void cyc_bus_write_inline(uint16_t addr, uint8_t value)
{
    if (addr >= 0x2000 || cyc_cart.mapper == 5) {
        cyc_bus_write(addr, value);
        return;
    }
    cyc_cycle_now.addr = addr;
    cyc_cycle_now.value = value;
    cyc_cycle_now.write = 1;
    if (cyc_trace_switch)
        cyc_trace_hooks.bus_access(addr, value, true);
    const unsigned off = addr & 0x7FF;
    if (cyc_write_watch[off] && cyc_hw.ram[off] != value)
        cyc_write_watch_fn(off, value);
    cyc_hw.ram[off] = value;
    cyc_hw.data_bus = value;
    cyc_hw.internal_bus = value;
}
