// The sound registers the boards decode for their sound chips (VRC6, VRC7,
// Sunsoft 5B, Namco 163). The board side stores what the CPU writes into the
// chip's register block of the cartridge record; the chips' synthesis reads
// those blocks (expansion_audio.cpp, vrc7_sound.cpp).
#include "machine/cart_internal.h"

void cyc_vrc6_sound_write(unsigned reg, uint8_t value)
{
    // reg 0-8: $9000-$9002, $A000-$A002, $B000-$B002; 9: $9003 (bits 2-0 only).
    uint8_t* s = cyc_cart.board.vrc6_sound;
    if (reg < 9)
        s[reg] = value;
    else if (reg == 9)
        s[9] = value & 7;
    // Disabling a channel restarts its waveform.
    if (reg == 2 || reg == 5) {
        if (!(value & 0x80))
            s[10 + reg / 3] = 15;
    } else if (reg == 8 && !(value & 0x80)) {
        s[12] = 0;
        s[13] = 0;
    }
}

bool cyc_vrc7_sound_register(uint8_t index)
{
    return index <= 0x07 || (index >= 0x0F && index <= 0x15) || (index >= 0x20 && index <= 0x25) ||
           (index >= 0x30 && index <= 0x35);
}

void cyc_vrc7_sound_data(uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    // Only the registers the chip implements take data.
    if (!cyc_vrc7_sound_register(b.vrc7_address))
        return;
    b.vrc7_regs[b.vrc7_address] = value;
    cyc_vrc7_core_write(b.vrc7_address, value);
}

void cyc_5b_write(uint8_t value)
{
    CycFme7Block& f = cyc_fme7();
    if (f.s5b_address >= 16)
        return;
    f.s5b_reg[f.s5b_address] = value;
    if (f.s5b_address == 13) {
        // A new envelope shape restarts the ramp.
        f.s5b_env_count = 0;
        f.s5b_env_hold = 0;
        f.s5b_env_rising = (value >> 2) & 1;
        f.s5b_env_level = f.s5b_env_rising ? 0 : 31;
    }
}
