// Why an image cannot be loaded, in words a player can act on. The checks are the
// loader's own (parse, size, board table, board rules), asked in the order the
// loader meets them, so the reason names the first thing that stops it.
#include "machine/cart.h"
#include "machine/rom.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool say(char* why, size_t why_size, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool say(char* why, size_t why_size, const char* format, ...)
{
    if (why && why_size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, why_size, format, args);
        va_end(args);
    }
    return true;
}

unsigned kb(uint64_t bytes) { return unsigned(bytes / 1024); }

}  // namespace

bool cyc_rom_refusal(const uint8_t* image, size_t size, char* why, size_t why_size)
{
    if (why && why_size)
        why[0] = 0;
    if (!image || size < 16 || std::memcmp(image, "NES\x1A", 4) != 0)
        return say(why, why_size, "not an NES image");
    if (size > CYC_ROM_FILE_MAX)
        return say(why, why_size, "too large: %zu bytes, larger than %zu", size,
                   size_t(CYC_ROM_FILE_MAX));
    CycRomHeader h;
    if (!cyc_rom_parse_header(image, size, &h))
        return say(why, why_size, "the header declares no valid PRG ROM size");
    CycRomHeader full;
    if (!cyc_rom_parse(image, size, &full)) {
        const uint64_t need = h.data_offset + uint64_t(h.prg_size) + h.chr_size;
        return say(why, why_size, "truncated: the header asks for %llu bytes, the file has %zu",
                   static_cast<unsigned long long>(need), size);
    }
    // The disk system (board 20) has a row but no provider in this system.
    if (!cyc_cart_supported(full.mapper) || full.mapper == 20)
        return say(why, why_size, "board %u is not supported", unsigned(full.mapper));
    const uint64_t chr_ram = uint64_t(full.chr_ram_size) + full.chr_nvram_size;
    if (full.nes2 && full.chr_size == 0 && chr_ram == 0)
        return say(why, why_size, "the NES 2.0 header declares no CHR at all (no CHR ROM and no CHR-RAM)");
    if (full.console_type != 0)
        return say(why, why_size, "the header is for another console (console type %u)", unsigned(full.console_type));
    if (full.nes2 && full.timing == 3)
        return say(why, why_size, "Dendy timing is not supported");
    if (!cyc_rom_header_valid(&full))
        return say(why, why_size,
                   "board %u (%s) does not come with this layout: submapper %u, PRG ROM %u KB, CHR ROM %u KB, "
                   "CHR-RAM %u KB, PRG-RAM %u KB",
                   unsigned(full.mapper), cyc_cart_name(full.mapper), unsigned(full.submapper), kb(full.prg_size),
                   kb(full.chr_size), kb(chr_ram), kb(uint64_t(full.prg_ram_size) + full.prg_nvram_size));
    return false;
}
