// Tengen RAMBO-1 (mapper 64) and the 800037 board (158, nametables from CHR
// bit 7): sixteen bank registers, a 1 KB CHR mode, and an IRQ counter clocked
// either by filtered PPU A12 rises or by every fourth CPU cycle, whose output
// follows the counter by one or two M2 cycles.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

// Register writes land in the shared board and RAMBO blocks, and those that affect banks or
// mirroring rebuild the whole map from them. Two clock sources feed one counter routine: PPU
// address changes while cpu_mode is 0, and the M2 step's prescaler while it is 1. The counter
// routine only starts irq_delay; the M2 step runs it down and raises irq_out, so M2 must be
// stepped in both modes.
void cyc_rambo1_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    CycRamboBlock& r = cyc_rambo();
    if (b.bank_select & 0x40) {
        cyc_cart_prg_8k(0, r.r[15]);
        cyc_cart_prg_8k(2, r.r[6]);
    } else {
        cyc_cart_prg_8k(0, r.r[6]);
        cyc_cart_prg_8k(2, r.r[15]);
    }
    cyc_cart_prg_8k(1, r.r[7]);
    cyc_cart_prg_8k(3, -1);

    // Bit 7 moves the R0/R1 group to slots 4-7; base ^ 4 then puts R2-R5 in the other half.
    unsigned base = (b.bank_select & 0x80) ? 4 : 0;
    uint8_t v[8];
    if (b.bank_select & 0x20) {
        v[base + 0] = r.r[0];
        v[base + 1] = r.r[8];
        v[base + 2] = r.r[1];
        v[base + 3] = r.r[9];
    } else {
        // Without 1 KB mode each register covers an even/odd pair: 5 gives banks 4 and 5.
        v[base + 0] = r.r[0] & 0xFE;
        v[base + 1] = r.r[0] | 1;
        v[base + 2] = r.r[1] & 0xFE;
        v[base + 3] = r.r[1] | 1;
    }
    for (unsigned i = 0; i < 4; ++i)
        v[(base ^ 4) + i] = r.r[2 + i];
    for (unsigned i = 0; i < 8; ++i) {
        cyc_cart_chr_1k(int(i), v[i]);
        r.nt_page[i] = v[i] >> 7;
    }
    if (c.mapper == 64)
        c.mirroring = (b.mirror_reg & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
}

void cyc_rambo1_power_on()
{
    cyc_rambo1_apply();
}

void cyc_rambo1_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    CycRamboBlock& r = cyc_rambo();
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr & 0xE001) {
    case 0x8000:
        b.bank_select = value;
        cyc_rambo1_apply();
        break;
    case 0x8001:
        r.r[b.bank_select & 15] = value;
        cyc_rambo1_apply();
        break;
    case 0xA000:
        b.mirror_reg = value;
        cyc_rambo1_apply();
        break;
    case 0xC000:
        b.irq_latch = value;
        break;
    case 0xC001:
        // The reload waits for the next counter clock; a zeroed prescaler puts the first CPU-mode
        // clock on the fourth M2 step.
        b.irq_reload = 1;
        r.cpu_mode = value & 1;
        r.prescaler = 0;
        break;
    case 0xE000:
        b.irq_enable = 0;
        b.irq_out = 0;
        // Also cancels a request still waiting out its delay.
        r.irq_delay = 0;
        break;
    default:  // $E001
        b.irq_enable = 1;
        break;
    }
}

// A forced reload sets bit 0 of a nonzero latch, so 4 loads 5, while a reload from zero takes the
// latch unchanged. A request already delayed or raised is not restarted.
void cyc_board_irq_count(uint8_t delay)
{
    CycCartBoardBlock& b = cyc_cart.board;
    CycRamboBlock& r = cyc_rambo();
    if (b.irq_reload)
        b.irq_counter = b.irq_latch ? uint8_t(b.irq_latch | 1) : 0;
    else if (b.irq_counter == 0)
        b.irq_counter = b.irq_latch;
    else
        b.irq_counter--;
    b.irq_reload = 0;
    if (b.irq_counter == 0 && b.irq_enable && r.irq_delay == 0 && !b.irq_out)
        r.irq_delay = delay;
}

void cyc_rambo1_ppu_addr(uint16_t addr)
{
    CycCartBoardBlock& b = cyc_cart.board;
    unsigned level = (addr >> 12) & 1;
    uint64_t now = cyc_cart_link_cycle();
    if (level && !b.a12) {
        b.a12 = 1;
        // A rise counts only after A12 has been low for three cycles: low at 100, a rise at 102 is
        // ignored, one at 103 counts.
        if (!cyc_rambo().cpu_mode && now - b.a12_low_cycle >= 3)
            cyc_board_irq_count(2);
    } else if (!level && b.a12) {
        b.a12 = 0;
        b.a12_low_cycle = now;
    }
}

void cyc_rambo1_m2()
{
    CycRamboBlock& r = cyc_rambo();
    // Runs before the prescaler, so a delay of 1 set below expires on the next step, not this one.
    if (r.irq_delay && --r.irq_delay == 0)
        cyc_cart.board.irq_out = 1;
    if (r.cpu_mode) {
        uint8_t was = r.prescaler;
        r.prescaler = uint8_t((r.prescaler + 1) & 3);
        if (was == 3)
            cyc_board_irq_count(1);
    }
}

unsigned cyc_rambo1_nt_page(uint16_t addr)
{
    return cyc_rambo().nt_page[(addr >> 10) & 3] ? 1024 : 0;
}
