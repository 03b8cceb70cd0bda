// A build without translated code names no target image: its host hands the
// launcher no accepted digest, and any image the machine can load as an NES
// cartridge plays. The verdict and its note say which rule accepted the file.
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/services/cartridge_check.h"

#include "machine/cart.h"
#include "machine/rom.h"

#include <cstdio>
#include <cstring>

bool qui_image_loads_as_cartridge(const uint8_t *bytes, size_t size)
{
    CycRomHeader h;
    return bytes && cyc_rom_parse(bytes, size, &h) && cyc_rom_header_valid(&h) && cyc_cart_supported(h.mapper);
}

bool qui_model_identity_by_cartridge(const QuiModel *m)
{
    return m && !qui_model_has_identity(m) && m->console && m->console->id &&
           std::strcmp(m->console->id, "nes") == 0;
}

void qui_model_identify_any_cartridge(QuiModel *m, const uint8_t *bytes, size_t size)
{
    if (qui_image_loads_as_cartridge(bytes, size)) {
        m->image_status = 1;
        std::snprintf(m->image_message, sizeof m->image_message, "%s",
                      "This build has no translated game code, so it plays any image that loads as an NES cartridge; "
                      "this one does.");
    } else {
        m->image_status = 4;
        std::snprintf(m->image_message, sizeof m->image_message, "%s",
                      "This build has no translated game code and plays any image that loads as an NES cartridge, "
                      "but this file does not: its header is not an iNES or NES 2.0 header of a supported board, or "
                      "the file is shorter than its header says.");
    }
}
