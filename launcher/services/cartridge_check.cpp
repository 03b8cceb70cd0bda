// A build without translated code names no target image: its host hands the
// launcher no accepted digest, and any image the machine can load as an NES
// cartridge plays. The machine belongs to the host, so the host's cartridge
// check answers; the verdict and its note say which rule accepted the file.
#include "launcher/model/model.h"
#include "launcher/services/cartridge_check.h"
#include "launcher/services/services.h"

#include <cstdio>
#include <cstring>

bool qui_image_loads_as_cartridge(const QuiModel *m, const uint8_t *bytes, size_t size, char *reason,
                                  size_t reason_size)
{
    if (reason && reason_size)
        reason[0] = '\0';
    if (!m || !m->cartridge_check_fn || !bytes)
        return false;
    char text[256] = "";
    bool loads = m->cartridge_check_fn(m->cartridge_check_user, bytes, size, text, int32_t(sizeof text)) != 0;
    text[sizeof text - 1] = '\0';
    if (!loads && reason && reason_size)
        std::snprintf(reason, reason_size, "%s", text);
    return loads;
}

bool qui_model_identity_by_cartridge(const QuiModel *m)
{
    return m && !qui_model_has_identity(m) && m->cartridge_check_fn && m->console && m->console->id &&
           std::strcmp(m->console->id, "nes") == 0;
}

void qui_model_identify_any_cartridge(QuiModel *m, const uint8_t *bytes, size_t size)
{
    char reason[256];
    if (qui_image_loads_as_cartridge(m, bytes, size, reason, sizeof reason)) {
        m->image_status = 1;
        std::snprintf(m->image_message, sizeof m->image_message, "%s",
                      "This build has no translated game code, so it plays any image that loads as an NES cartridge; "
                      "this one does.");
    } else if (reason[0]) {
        m->image_status = 4;
        std::snprintf(m->image_message, sizeof m->image_message,
                      "This build has no translated game code and plays any image that loads as an NES cartridge, "
                      "but this file does not: %s.",
                      reason);
    } else {
        m->image_status = 4;
        std::snprintf(m->image_message, sizeof m->image_message, "%s",
                      "This build has no translated game code and plays any image that loads as an NES cartridge, "
                      "but this file does not: its header is not an iNES or NES 2.0 header of a supported board, or "
                      "the file is shorter than its header says.");
    }
}
