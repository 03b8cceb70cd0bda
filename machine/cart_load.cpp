// Filling the cartridge record from a parsed image.
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/cart_internal.h"

uint64_t cyc_cart_generation;
const char* cyc_cart_load_error;

namespace {

uint32_t buffer_size(uint64_t n)
{
    uint64_t size = 4096;
    while (size < n)
        size <<= 1;
    return uint32_t(size);
}

}  // namespace

bool cyc_cart_load(const CycRomHeader* hp, const uint8_t* image, size_t size)
{
    const CycRomHeader& h = *hp;
    // The same refusals as the machine's load, so no caller can build a board
    // from a header that asks for more than the image holds.
    if (!cyc_cart_supported(h.mapper) || h.mapper == 20 || !cyc_rom_header_valid(&h))
        return false;
    if (!image || h.data_offset > size || size - h.data_offset < uint64_t(h.prg_size) + h.chr_size)
        return false;
    cyc_cart_load_error = nullptr;
    // The VRC7's sound core must exist before the old cartridge is replaced.
    if (h.mapper == 85 && !cyc_vrc7_core_ready()) {
        cyc_cart_load_error = "Unable to allocate VRC7 sound core";
        return false;
    }

    bool chr_rom = h.chr_size != 0;
    bool chr_both = chr_rom && h.chr_ram_size != 0;  // CHR-ROM with CHR-RAM beside it (boards 77, 119)
    uint32_t prg_bytes = buffer_size(h.prg_size);
    uint64_t chr_n = chr_rom ? h.chr_size : uint64_t(h.chr_ram_size) + h.chr_nvram_size;
    uint32_t chr_rom_bytes = buffer_size(chr_n);
    uint32_t chr_bytes = chr_rom_bytes + (chr_both ? h.chr_ram_size : 0);

    uint8_t* prg = static_cast<uint8_t*>(std::calloc(prg_bytes, 1));
    uint8_t* chr = static_cast<uint8_t*>(std::calloc(chr_bytes, 1));
    if (!prg || !chr) {
        std::free(prg);
        std::free(chr);
        return false;
    }
    const uint8_t* data = image + h.data_offset;
    std::memcpy(prg, data, h.prg_size);
    // An image that is not a power of two (80 KB, 24 KB) still has its fixed last
    // bank at the highest bank numbers: the buffer beyond the image repeats the
    // image's tail so that the buffer ends with the image's last bytes.
    for (uint32_t o = h.prg_size; o < prg_bytes; ++o)
        prg[o] = prg[o - (prg_bytes - h.prg_size)];
    if (chr_rom)
        std::memcpy(chr, data + h.prg_size, h.chr_size);

    std::free(cyc_cart.prg);
    std::free(cyc_cart.chr);
    std::memset(&cyc_cart, 0, sizeof cyc_cart);
    CycCartState& c = cyc_cart;
    c.header = h;
    ++cyc_cart_generation;

    c.prg = prg;
    c.prg_rom_size = h.prg_size;
    c.prg_pages = prg_bytes / 4096;

    c.chr = chr;
    c.chr_data_size = uint32_t(chr_n);
    // Bank numbers are masked with the page count, so it counts the power-of-two
    // ROM part only; the CHR-RAM beside CHR-ROM is reached through chr_ram_offset.
    c.chr_pages = chr_rom_bytes / 1024;
    c.chr_is_ram = !chr_rom;
    c.chr_ram_offset = chr_both ? chr_rom_bytes : 0;
    c.chr_ram_length = chr_both ? h.chr_ram_size : chr_rom ? 0 : uint32_t(chr_n);

    c.mapper = h.mapper;
    if (c.mapper == 153)
        std::memset(c.prg_ram, 0xFF, 8192);
    uint16_t e0 = (c.mapper == 16 || c.mapper == 159) ? uint16_t(h.prg_nvram_size) : c.mapper == 157 ? 256 : 0;
    uint16_t e1 = c.mapper == 157 ? uint16_t(h.prg_nvram_size) : 0;
    cyc_eeprom_reset(&c.eeprom[0], e0);
    cyc_eeprom_reset(&c.eeprom[1], e1);

    c.prg_ram_total = h.prg_ram_size + h.prg_nvram_size;
    c.mirroring = h.vertical_mirroring ? CYC_MIRROR_VERTICAL : CYC_MIRROR_HORIZONTAL;
    cyc_cart_power_on();
    return true;
}
