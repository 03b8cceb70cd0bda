// Whether the cartridge that runs is the game's own image: its play aids, its
// picture and its achievements read and write the game's RAM, which means
// something else on any other cartridge.
#include "runtime/game/game.h"

#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/rom.h"
#include "platform/checksum.h"

const CycGameDbEntry *(*vrt_game_row)() = cyc_game_db_game_row;

VrtImage vrt_image_of(const CycGameDbEntry *row)
{
    if (!row)
        return VRT_IMAGE_UNKNOWN;
    // The game's row names a board with CHR-RAM: its identity is the CRC-32 of PRG ROM.
    size_t size = 0;
    const uint8_t *prg = cyc_prg_pristine_image(&size);
    const CycRomHeader &h = cyc_cart.header;
    const bool same = prg && row->chr_size == 0 && h.chr_size == 0 && size == row->prg_size &&
                      (h.mapper == row->mapper || h.mapper == row->alt_mapper) &&
                      cyc_crc32(0, prg, size) == row->crc32;
    return same ? VRT_IMAGE_GAME : VRT_IMAGE_OTHER;
}

bool vrt_is_game()
{
    return vrt_module.image == VRT_IMAGE_GAME;
}
