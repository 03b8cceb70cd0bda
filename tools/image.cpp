// The image the translation is made from, loaded by the machine's own loader
// so that the header correction, the metadata hash and the program-data hash
// are the ones the runtime computes when it checks the player's image.
#include <cstdio>

#include "machine/machine.h"
#include "machine/rom.h"
#include "platform/checksum.h"
#include "tools/translator.h"

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

bool xl_image_load(const std::string& path, XlImage* out, std::string* err)
{
    out->path = path;
    out->file.clear();
    if (!read_file(path, &out->file)) {
        *err = "cannot read " + path;
        return false;
    }
    const uint8_t* data = out->file.data();
    const size_t size = out->file.size();
    if (!cyc_rom_parse(data, size, &out->header) || !cyc_machine_load_rom(data, size)) {
        *err = path + ": not a cartridge image the machine can load";
        return false;
    }
    size_t prg_size = 0;
    const uint8_t* prg = cyc_prg_pristine_image(&prg_size);
    if (!prg || prg_size < 4096) {
        *err = path + ": the image has no program ROM";
        return false;
    }
    out->prg.assign(prg, prg + prg_size);
    out->banks = unsigned(prg_size / 4096);
    out->prg_hash = cyc_prg_hash();
    // The one value the runtime compares against; it accepts the same
    // cartridge as iNES or NES 2.0, single- or multi-region.
    const CycRomHeader& h = out->header;
    const uint32_t nes2 = h.nes2 ? 1 : 0;
    const uint32_t timing = h.nes2 && h.timing == 2 ? 2 : h.nes2 ? h.timing : 0;
    out->meta_hash = cyc_cart_meta_hash(&h, nes2, timing);
    if (!cyc_cart_meta_matches(&h, out->meta_hash, false) && !cyc_cart_meta_matches(&h, out->meta_hash, true)) {
        *err = path + ": the runtime's metadata check would refuse this image's own header";
        return false;
    }
    out->crc32 = size > 16 ? cyc_crc32(0, data + 16, size - 16) : 0;
    return true;
}

XlBoard xl_board(const XlImage& image)
{
    XlBoard b;
    const unsigned banks = image.banks;
    for (int& f : b.fixed)
        f = -1;
    switch (image.header.mapper) {
    case 0:   // NROM, and the boards that switch only CHR: the image mirrors
    case 3:   // through all of $8000-$FFFF
    case 185:
        for (unsigned w = 0; w < 8; w++)
            b.fixed[w] = int(w % banks);
        break;
    case 2:   // UxROM and UN1ROM: the last 16 KB stay at $C000
    case 94:
        for (unsigned w = 4; w < 8 && banks >= 4; w++)
            b.fixed[w] = int(banks - 8 + w);
        break;
    case 4:   // MMC3: the last 8 KB stay at $E000
    case 118:
    case 119:
        if (banks >= 2) {
            b.fixed[6] = int(banks - 2);
            b.fixed[7] = int(banks - 1);
        }
        break;
    default:
        break;
    }
    // Boards whose PRG bank registers all lie at $8000 and above; any other
    // board may switch banks with a write below (mapper 34 at $7FFD, 79 at
    // $4100, MMC5 at $5113 ...), so every write from $4020 ends a page.
    switch (image.header.mapper) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 9: case 10: case 11: case 66: case 71: case 94:
    case 118: case 119: case 155: case 180: case 185: case 206:
        b.switch_floor = 0x8000;
        break;
    default:
        b.switch_floor = 0x4020;
        break;
    }
    return b;
}
