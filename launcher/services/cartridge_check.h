// The identity rule of a build with no accepted digest (no translated code).
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiModel;

// The host's machine can build a cartridge from this image (its cartridge check);
// false without a check. On false `reason` holds the host's reason, or is empty.
bool qui_image_loads_as_cartridge(const QuiModel *m, const uint8_t *bytes, size_t size, char *reason,
                                  size_t reason_size);
// Verdict 1 with a note for an image that loads as a cartridge, else 4.
void qui_model_identify_any_cartridge(QuiModel *m, const uint8_t *bytes, size_t size);
// The NES build names no accepted digest and its host checks cartridges: the
// cartridge check decides the verdict.
bool qui_model_identity_by_cartridge(const QuiModel *m);
