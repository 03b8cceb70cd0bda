// A build without translated code names no target image: its host hands the
// launcher no accepted digest, and any image the machine can load as an NES
// cartridge plays. The verdict and its note say which rule accepted the file.
#include "launcher/launcher.h"
#include "launcher/services/cartridge_check.h"

#include "machine/rom.h"

#include <cstdio>
#include <cstring>

bool qui_image_loads_as_cartridge(const uint8_t *bytes, size_t size)
{
    return bytes && !cyc_rom_refusal(bytes, size, nullptr, 0);
}

bool qui_model_identity_by_cartridge(const QuiModel *m)
{
    return m && !qui_model_has_identity(m) && m->console && m->console->id &&
           std::strcmp(m->console->id, "nes") == 0;
}

void qui_model_identify_any_cartridge(QuiModel *m, const uint8_t *bytes, size_t size)
{
    char why[256];
    if (bytes && !cyc_rom_refusal(bytes, size, why, sizeof why)) {
        m->image_status = 1;
        std::snprintf(m->image_message, sizeof m->image_message, "%s",
                      "This build has no translated game code, so it plays any image that loads as an NES cartridge; "
                      "this one does.");
    } else {
        m->image_status = 4;
        // The reason is the one the runtime prints when it refuses the same file.
        std::snprintf(m->image_message, sizeof m->image_message,
                      "This build has no translated game code and plays any image that loads as an NES cartridge, "
                      "but this file does not: %s.",
                      bytes ? why : "not an NES image");
    }
}
