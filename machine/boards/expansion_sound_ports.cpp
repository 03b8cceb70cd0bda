// The sound registers the boards decode for their sound chips (VRC6, VRC7,
// Sunsoft 5B, Namco 163). The board side stores what the CPU writes into the
// chip's register block of the cartridge record; the chips' synthesis reads
// those blocks and joins here and in cyc_cart_m2_clock.
#include "machine/cart_internal.h"

void cyc_vrc6_sound_write(unsigned reg, uint8_t value)
{
    // reg 0-8: $9000-$9002, $A000-$A002, $B000-$B002; 9: $9003 (bits 2-0 only).
    uint8_t* s = cyc_cart.board.vrc6_sound;
    if (reg < 9)
        s[reg] = value;
    else if (reg == 9)
        s[9] = value & 7;
}

bool cyc_vrc7_sound_register(uint8_t index)
{
    return index <= 0x07 || (index >= 0x0F && index <= 0x15) || (index >= 0x20 && index <= 0x25) ||
           (index >= 0x30 && index <= 0x35);
}

void cyc_vrc7_sound_data(uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    // Only the registers the chip implements take data; the FM core hears the
    // same write once it is part of the machine.
    if (cyc_vrc7_sound_register(b.vrc7_address))
        b.vrc7_regs[b.vrc7_address] = value;
}

void cyc_5b_write(uint8_t value)
{
    CycFme7Block& f = cyc_fme7();
    if (f.s5b_address < 16)
        f.s5b_reg[f.s5b_address] = value;
}
