// ROM patching: the BPS, IPS and IPS32 appliers over whole in-memory buffers, the
// patched-ROM cache prepared before launch, and the MSU-1 patched copy.
#pragma once
#include "launcher/model/model.h"

#include <stddef.h>
#include <stdint.h>

// The most output a patch may ask for. A patch's own numbers (a BPS target size, an
// IPS32 offset) could otherwise demand gigabytes; past this the patch is refused.
constexpr size_t QUI_PATCH_MAX_OUTPUT = 256u * 1024u * 1024u;

// Each returns a new malloc'd buffer in *out (the caller frees it) and its size, or
// false with nothing allocated. The source may be null only when its size is 0.
bool qui_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out, size_t *out_size);
bool qui_patch_apply_bps(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **out, size_t *out_size);
bool qui_patch_apply_ips(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **out, size_t *out_size);

// Before play: true when the game may start (patch off, or the patched ROM is ready
// in the cache), false with rom_patch_status saying why not.
bool qui_model_apply_rom_patch(QuiModel *model);

// Writes NAME.msu1.EXT beside the selected image, patched with the host's MSU-1 IPS
// patch, and selects it. Reports on stderr only.
void qui_model_apply_msu1_patch(QuiModel *model);
