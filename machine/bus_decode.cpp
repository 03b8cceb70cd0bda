// The CPU's address decoder: console RAM, the PPU registers, the 2A03's own
// registers and the cartridge, with the open-bus data latch. Used by the CPU
// cycles and by the DMA units.
#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "units/units.h"

namespace {

inline void note_access(uint16_t addr, uint8_t value, bool write)
{
    cyc_cycle_now.addr = addr;
    cyc_cycle_now.value = value;
    cyc_cycle_now.write = write ? 1 : 0;
    if (cyc_trace_switch)
        cyc_trace_hooks.bus_access(addr, value, write);
}

// $4016/$4017: the port's bit with the upper bits from the open bus, or the
// Zapper's light and trigger bits when it is plugged into that port.
uint8_t read_port(int port)
{
    uint8_t bits = cyc_apu_read_controller(port);
    if (cyc_machine.zapper_port == port + 1) {
        if (cyc_ppu_native_mode) {
            // The light sense looks at what the PPU has drawn up to the end
            // of this CPU cycle.
            cyc_ppu_service(cyc_hw.cycles * cyc_ticks_per_cycle() + cyc_hw.tick + cyc_ticks_per_cycle());
        }
        uint8_t v = uint8_t(cyc_hw.data_bus & 0xE0);
        if (cyc_machine.light_counter >= cyc_machine.light_until)
            v |= 8; // no light seen
        if (cyc_machine.trigger)
            v |= 16;
        return v;
    }
    return uint8_t(bits | (cyc_hw.data_bus & 0xE0));
}

} // namespace

uint8_t cyc_bus_read(uint16_t addr)
{
    const uint8_t driven_before = cyc_hw.data_driven;
    cyc_hw.data_driven = 0;
    if (addr >= 0x8000) {
        uint32_t entry = cyc_cart.prg_off[(addr >> 12) & 7];
        uint8_t v;
        if (entry & CYC_PRG_OPEN_BUS) {
            v = cyc_hw.data_bus;
        } else if (entry & CYC_PRG_IS_RAM) {
            v = cyc_cart.prg_ram[((entry | (addr & 0xFFF)) & 0x1FFFF)];
            cyc_hw.data_driven = 1;
        } else {
            v = cyc_prg_read_cheat(addr, cyc_cart.prg[entry | (addr & 0xFFF)]);
            cyc_hw.data_driven = 1;
        }
        cyc_hw.data_bus = v;
        cyc_cart_prg_read_snoop(addr, v);
    } else if (addr < 0x2000) {
        cyc_hw.data_bus = cyc_hw.ram[addr & 0x7FF];
        cyc_hw.data_driven = 1;
    } else if (addr < 0x4000) {
        cyc_hw.data_bus = cyc_ppu_read_register(addr);
        cyc_hw.data_driven = 1;
    } else if (addr >= 0x4020) {
        uint8_t v = cyc_hw.data_bus;
        if (cyc_cart_read(addr, &v)) {
            cyc_hw.data_bus = v;
            cyc_hw.data_driven = 1;
        }
    }

    // The 2A03's registers answer when the CPU's own address is in
    // $4000-$401F, whatever drives the address lines now: a DMA read made
    // while the CPU is halted on an I/O address reaches them too.
    if (cyc_hw.cpu_addr >= 0x4000 && cyc_hw.cpu_addr <= 0x401F && (addr < 0x2000 || addr >= 0x4000)) {
        switch (addr & 0x1F) {
        case 0x15: {
            // $4015 is internal: the external bus keeps its value and its
            // driven state; the status read stores itself as the CPU's
            // internal bus.
            if (addr >= 0x4000 && addr <= 0x401F)
                cyc_hw.data_driven = driven_before;
            uint8_t v = cyc_apu_read_status();
            note_access(addr, v, false);
            return v;
        }
        case 0x16:
        case 0x17: {
            uint8_t v = read_port((addr & 0x1F) - 0x16);
            if (cyc_apu_oam_dma_active() && cyc_hw.data_driven) {
                // The DMA's own read drove the bus; its value stands.
                note_access(addr, cyc_hw.data_bus, false);
                return cyc_hw.data_bus;
            }
            cyc_hw.data_bus = v;
            break;
        }
        default:
            break;
        }
    }

    cyc_hw.internal_bus = cyc_hw.data_bus;
    note_access(addr, cyc_hw.data_bus, false);
    return cyc_hw.data_bus;
}

void cyc_bus_write_decode(uint16_t addr, uint8_t value, bool store_ram)
{
    note_access(addr, value, true);
    // MMC5 watches every CPU write, $2000/$2001 included.
    const bool mmc5 = cyc_cart.mapper == 5;
    if (mmc5 && addr < 0x4020)
        cyc_cart_write(addr, value);
    if (addr < 0x2000) {
        unsigned off = addr & 0x7FF;
        if (cyc_write_watch[off] && cyc_hw.ram[off] != value)
            cyc_write_watch_fn(off, value);
        if (store_ram)
            cyc_hw.ram[off] = value;
    } else if (addr < 0x4000) {
        cyc_ppu_write_register(addr, value);
    } else if (addr < 0x4018) {
        cyc_apu_write_register(addr, value);
    } else if (addr >= 0x4020) {
        // The native PPU catches up before a board write that can change
        // what it fetches, and drops its deadline after it.
        cyc_ppu_cart_write_sync(addr, false);
        cyc_cart_write(addr, value);
        cyc_ppu_cart_write_sync(addr, true);
    }
    cyc_hw.data_bus = value;
    cyc_hw.internal_bus = value;
}

void cyc_bus_write(uint16_t addr, uint8_t value)
{
    cyc_bus_write_decode(addr, value, true);
}

void cyc_bus_write_dma(uint16_t addr, uint8_t value)
{
    cyc_bus_write_decode(addr, value, true);
}

void cyc_zapper_sense(int x, int y, uint16_t pixel)
{
    if (!cyc_machine.zapper_port || cyc_machine.aim_x < 0)
        return;
    int dx = x - cyc_machine.aim_x, dy = y - cyc_machine.aim_y;
    if (dx < -4 || dx > 4 || dy < -4 || dy > 4)
        return;
    uint32_t rgb = cyc_ppu_rgb_palette()[pixel & 0x1FF];
    unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // A luma of at least 85 on a 0-255 scale is light; the photodiode then
    // reports it for the next 20 scanlines.
    if (77 * r + 150 * g + 29 * b > 21759)
        cyc_machine.light_until = cyc_machine.light_counter + 6820;
}
