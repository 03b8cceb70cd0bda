// Identity hashes of a loaded image: the cartridge metadata hash over the
// corrected header and the program-data hash over PRG ROM (both FNV-1a 32).
#include "machine/cart.h"
#include "machine/cart_internal.h"
#include "machine/cart_link.h"
#include "machine/rom.h"

namespace {

constexpr uint32_t FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 16777619u;

uint32_t fnv_u32(uint32_t h, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= FNV_PRIME;
    }
    return h;
}

struct PrgHashCache {
    bool valid;
    uint64_t generation;
    uint32_t value;
} prg_cache;

}  // namespace

uint32_t cyc_cart_meta_hash(const CycRomHeader* h, uint32_t nes2, uint32_t timing)
{
    const uint32_t fields[15] = {h->prg_size,       h->chr_size,     h->prg_ram_size, h->prg_nvram_size,
                                 h->chr_ram_size,   h->chr_nvram_size, h->mapper,     h->submapper,
                                 nes2,              h->four_screen,  h->vertical_mirroring, h->battery,
                                 h->trainer,        timing,          h->console_type};
    uint32_t v = FNV_BASIS;
    for (uint32_t f : fields)
        v = fnv_u32(v, f);
    return v;
}

bool cyc_cart_meta_matches(const CycRomHeader* h, uint32_t expected, bool pal)
{
    if (pal ? (h->nes2 && h->timing != 1 && h->timing != 2) : (h->timing != 0 && h->timing != 2))
        return false;
    // The same cartridge matches as iNES or NES 2.0, single- or multi-region.
    static const uint32_t ntsc[3][2] = {{0, 0}, {1, 0}, {1, 2}};
    static const uint32_t pal_pairs[3][2] = {{0, 0}, {1, 1}, {1, 2}};
    const uint32_t(*pairs)[2] = pal ? pal_pairs : ntsc;
    for (int i = 0; i < 3; ++i) {
        if (h->mapper == 71 && pairs[i][0] != h->nes2)
            continue;
        if (cyc_cart_meta_hash(h, pairs[i][0], pairs[i][1]) == expected)
            return true;
    }
    return false;
}

uint32_t cyc_prg_hash()
{
    bool overlay = cyc_cart_link_overlay();
    if (!overlay && prg_cache.valid && prg_cache.generation == cyc_cart_generation)
        return prg_cache.value;
    uint32_t v = FNV_BASIS;
    if (cyc_cart.prg)
        for (uint32_t i = 0; i < cyc_cart.prg_rom_size; ++i) {
            v ^= cyc_cart.prg[i];
            v *= FNV_PRIME;
        }
    // Under an overlay the image may change between calls.
    if (!overlay)
        prg_cache = {true, cyc_cart_generation, v};
    return v;
}
