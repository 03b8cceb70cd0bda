// The two controller ports: strobe, shift registers and the two-step delay
// between a read and its shift.
#include "units/apu_internal.h"

void cyc_apu_set_buttons(int port, uint8_t buttons)
{
    cyc_apu_flush();
    cyc_apu.buttons[port & 1] = buttons;
}

uint8_t cyc_apu_read_controller(int port)
{
    cyc_apu_flush();
    CycApuState& a = cyc_apu;
    port &= 1;
    uint8_t bit = a.shift[port] >> 7;
    a.shift_delay[port] = 2;
    a.strobed = 0;
    return bit;
}

void cyc_apu_controller_strobe(uint8_t value)
{
    CycApuState& a = cyc_apu;
    a.strobe = value & 1;
    if (!a.strobe)
        a.strobed = 0;
}

void cyc_apu_controller_shift_step()
{
    CycApuState& a = cyc_apu;
    for (int p = 0; p < 2; ++p) {
        if (a.strobe) {
            a.shift_delay[p] = 0;
        } else if (a.shift_delay[p] && --a.shift_delay[p] == 0) {
            // Once all eight buttons are out, the serial input reads 1.
            a.shift[p] = uint8_t((a.shift[p] << 1) | 1);
        }
    }
}

void cyc_apu_controller_reload_step()
{
    CycApuState& a = cyc_apu;
    if (!a.strobe) {
        a.strobed = 0;
    } else if (!a.strobed) {
        a.shift[0] = a.buttons[0];
        a.shift[1] = a.buttons[1];
        a.strobed = 1;
    }
}
