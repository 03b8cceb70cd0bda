// The launcher's cartridge check: the launcher serves several consoles and knows
// no NES machine, so the host, which owns the machine, answers for it.
#include "host/menu/launcher_handoff.h"

#include "machine/rom.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Answers the launcher's questions about a cartridge image. host_cartridge_check returns 1 when
// cyc_rom_refusal accepts the bytes and otherwise 0, while host_image_read loads a file into a
// heap block that the launcher hands back through host_image_release. Both accept a missing or
// zero-sized text buffer and then give just the result.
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

int32_t host_image_read(void *, const char *path, uint8_t **data_out, size_t *size_out, char *error,
                        int32_t error_size)
{
    *data_out = nullptr;
    *size_out = 0;
    // The vector frees its own storage on return, so the bytes are copied below into a block that
    // can outlive this call.
    std::vector<uint8_t> bytes;
    char why[256];
    PlatReadResult r = plat_read_regular_file(path, CYC_ROM_FILE_MAX, bytes, why, sizeof why);
    const char *text = nullptr;
    if (r == PLAT_READ_MISSING)
        text = "This file could not be opened. It may have been moved or deleted.";
    else if (r == PLAT_READ_OK && bytes.empty())
        text = "This file is empty.";
    // An empty file is refused although the read succeeded, so a success has at least one byte.
    if (r != PLAT_READ_OK || bytes.empty()) {
        if (error && error_size > 0) {
            if (text)
                std::snprintf(error, size_t(error_size), "%s", text);
            else
                std::snprintf(error, size_t(error_size), "This file could not be read: %s.", why);
        }
        return 0;
    }
    // Must come from malloc, because host_image_release uses free.
    uint8_t *data = static_cast<uint8_t *>(std::malloc(bytes.size()));
    if (!data) {
        if (error && error_size > 0)
            std::snprintf(error, size_t(error_size), "This file could not be read: %s.", std::strerror(ENOMEM));
        return 0;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *data_out = data;
    *size_out = bytes.size();
    return 1;
}

void host_image_release(void *, uint8_t *data)
{
    std::free(data);
}
