// Which described cartridges the machine can build.
#include "machine/rom.h"

namespace {

// Decides from a parsed header alone whether its sizes, submapper and flags fit the board.
// cyc_rom_header_valid applies the limits common to all boards, answers for the two boards that
// mix CHR ROM with CHR-RAM, requires exactly one kind of CHR from the rest, and then applies the
// rule of the board. It reads no image data and changes nothing, so it should see the header after
// the database fix-up.
constexpr uint32_t KB = 1024;

bool valid_mmc1(const CycRomHeader& h, uint32_t prg, uint32_t chr, uint32_t ram)
{
    if (h.four_screen || prg > 512 * KB || chr > 128 * KB || ram > 32 * KB)
        return false;
    if (prg > 256 * KB && chr > 8 * KB)  // the outer PRG bit and CHR banking share a line
        return false;
    // More than 8 KB of both RAM and CHR passes only as 16 KB RAM with up to 64 KB CHR. iNES
    // headers are exempt because the parser gives this board 32 KB when the size byte is zero,
    // which would fail here.
    if (h.nes2 && ram > 8 * KB && chr > 8 * KB && !(ram == 16 * KB && chr <= 64 * KB))
        return false;
    switch (h.submapper) {
    case 0: case 3: case 7: return true;
    case 1: return prg == 512 * KB && chr == 8 * KB && ram == 8 * KB;
    case 2: return prg <= 256 * KB && chr == 8 * KB && ram == 16 * KB;
    case 4: return chr == 8 * KB && ram == 32 * KB;
    case 5: return prg == 32 * KB;
    default: return false;
    }
}

bool valid_mmc5_ram(const CycRomHeader& h)
{
    uint32_t a = h.prg_ram_size, b = h.prg_nvram_size;
    // With both kinds present each must be 8 or 32 KB: 8 + 32 passes, but 16 + 16 fails, although
    // 32 KB of a single kind is accepted below.
    if (a && b)
        return (a == 8 * KB || a == 32 * KB) && (b == 8 * KB || b == 32 * KB);
    uint32_t t = a + b;
    return t == 0 || t == 8 * KB || t == 16 * KB || t == 32 * KB || t == 64 * KB || t == 128 * KB;
}

}  // namespace

bool cyc_rom_header_valid(const CycRomHeader* hp)
{
    const CycRomHeader& h = *hp;
    // Summed in 64 bits so that two large sizes cannot wrap around and slip under the limits.
    uint64_t ram = uint64_t(h.prg_ram_size) + h.prg_nvram_size;
    uint64_t chr_ram = uint64_t(h.chr_ram_size) + h.chr_nvram_size;
    if (h.console_type != 0 || (h.nes2 && h.timing == 3) || ram > 128 * KB || chr_ram > 1024 * KB)
        return false;

    unsigned sub = h.submapper;
    bool fs = h.four_screen;
    // These two boards must be answered first, because the check for a single kind of CHR below
    // would refuse them.
    switch (h.mapper) {
    case 119:  // TQROM: CHR-ROM and 8 KB CHR-RAM side by side
        return sub == 0 && !fs && h.chr_size >= 1 && h.chr_size <= 64 * KB && h.chr_ram_size == 8 * KB &&
               h.chr_nvram_size == 0;
    case 77:  // 2 KB CHR-ROM window, CHR-RAM and four-screen nametables
        return sub == 0 && fs && h.chr_size >= 1 && h.chr_size <= 32 * KB && h.chr_ram_size == 8 * KB &&
               h.chr_nvram_size == 0 && h.prg_size <= 512 * KB;
    default:
        break;
    }

    bool chr_rom_only = h.chr_size != 0 && chr_ram == 0;
    bool chr_ram_only = h.chr_size == 0 && chr_ram != 0;
    if (!chr_rom_only && !chr_ram_only)
        return false;

    uint32_t prg = h.prg_size;
    // One of the two terms is zero here, so chr is the size of whichever CHR the board has. The
    // limits above also keep both RAM totals within 32 bits.
    uint32_t chr = uint32_t(h.chr_size + chr_ram);
    uint32_t r = uint32_t(ram);
    switch (h.mapper) {
    case 1: case 155:
        return valid_mmc1(h, prg, chr, r);
    case 2: case 3: case 7: case 21: case 34: case 85:
        return sub < 3;
    case 5:
        return sub == 0 && !fs && prg <= 1024 * KB && h.chr_size <= 1024 * KB && valid_mmc5_ram(h);
    // Submapper 4 is accepted only without save memory; 0 and 5 may also have the 256-byte EEPROM.
    case 16:
        return (sub == 0 || sub == 4 || sub == 5) && h.prg_ram_size == 0 &&
               (h.prg_nvram_size == 0 || (h.prg_nvram_size == 256 && sub != 4)) && prg <= 256 * KB &&
               h.chr_size <= 256 * KB;
    case 18: case 80: case 82: case 207: case 552:
        return sub == 0 && !fs && r <= 8 * KB;
    case 19:
        return sub <= 5 && h.chr_size != 0 && !fs && r <= 8 * KB && (sub != 1 || r == 0);
    case 20:
        return !h.nes2 && sub == 0 && !fs && !h.battery && !h.trainer && prg == 8 * KB &&
               h.chr_ram_size == 8 * KB && h.prg_ram_size == 32 * KB && h.prg_nvram_size == 0;
    case 23: case 25:
        return sub < 4;
    case 32:
        return sub <= 1 && !fs;
    case 40:
        return sub == 0 && prg == 64 * KB && h.chr_size <= 8 * KB && r == 0 && !fs;
    case 68:
        return sub == 0 && !fs && h.chr_size != 0 && r <= 8 * KB;
    case 71: case 206: case 232:
        return sub < 2;
    case 78:
        return (sub == 0 || sub == 1 || sub == 3) && !fs;
    case 96:
        return h.chr_size == 0 && sub == 0 && h.chr_ram_size == 32 * KB && prg <= 128 * KB;
    case 118:
        return sub == 0 && !fs;
    case 153:
        return h.prg_ram_size == 0 && sub == 0 && h.prg_nvram_size == 8 * KB && h.chr_size == 0 &&
               h.chr_ram_size == 8 * KB && h.chr_nvram_size == 0 && prg <= 512 * KB;
    case 157:
        return h.prg_ram_size == 0 && sub == 0 && (h.prg_nvram_size == 0 || h.prg_nvram_size == 128) &&
               h.chr_size == 0 && h.chr_ram_size == 8 * KB && h.chr_nvram_size == 0 && prg <= 256 * KB;
    case 159:
        return h.prg_ram_size == 0 && sub == 0 && h.prg_nvram_size == 128 && prg <= 256 * KB &&
               h.chr_size <= 256 * KB;
    case 185:
        return (sub == 0 || (sub >= 4 && sub <= 7)) && h.chr_size == 8 * KB && prg <= 32 * KB && r == 0;
    // Submapper 0 is refused, so an iNES header, which parses with 0, passes only if the fix-up
    // has given it 1 or 2.
    case 210:
        return (sub == 1 || sub == 2) && h.chr_size != 0 && !fs && (sub == 1 ? r <= 8 * KB : r == 0);
    // A board with no rule of its own needs only submapper 0 and the common checks. An unknown
    // board number passes too, so support has to be asked separately, as cyc_rom_refusal does with
    // cyc_cart_supported.
    default:
        return sub == 0;
    }
}
