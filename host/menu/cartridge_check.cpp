// The launcher's cartridge check: the launcher serves several consoles and knows
// no NES machine, so the host, which owns the machine, answers for it.
#include "host/menu/launcher_handoff.h"

#include "machine/rom.h"

#include <cstdio>

int32_t host_cartridge_check(void *user, const uint8_t *bytes, size_t size, char *reason, int32_t reason_size)
{
    if (reason && reason_size > 0)
        reason[0] = '\0';
    if (!bytes) {
        if (reason && reason_size > 0)
            std::snprintf(reason, size_t(reason_size), "%s", "not an NES image");
        return 0;
    }
    // The reason is the one the runtime prints when it refuses the same file.
    return !cyc_rom_refusal(bytes, size, reason, reason && reason_size > 0 ? size_t(reason_size) : 0);
}
