// The launcher's cartridge check: the launcher serves several consoles and knows
// no NES machine, so the host, which owns the machine, answers for it.
#include "host/menu/launcher_handoff.h"

#include "machine/cart.h"
#include "machine/rom.h"

int32_t host_cartridge_check(void *user, const uint8_t *bytes, size_t size, char *reason, int32_t reason_size)
{
    if (reason && reason_size > 0)
        reason[0] = '\0';
    CycRomHeader h;
    return bytes && cyc_rom_parse(bytes, size, &h) && cyc_rom_header_valid(&h) && cyc_cart_supported(h.mapper);
}
