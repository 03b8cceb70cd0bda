// The envelope generator shared by the pulses and the noise channel.
#include "units/apu_internal.h"

void cyc_apu_clock_envelope(uint8_t& start, uint8_t& divider, uint8_t& volume, uint8_t reg)
{
    if (start) {
        start = 0;
        divider = reg & 15;
        volume = 15;
    } else if (divider == 0) {
        divider = reg & 15;
        if (volume)
            --volume;
        else if (reg & 0x20)
            volume = 15;
    } else {
        --divider;
    }
}
