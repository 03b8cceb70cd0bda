// The "CYCFRAME" frame log: the machine's memories and picture, one record per frame.
#include "machine/machine.h"
#include "runtime/headless.h"
#include "runtime/runtime.h"

static void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Returns false after the first short write and skips the blocks behind it, so a failure can leave
// a partial record at the end of the file.
bool cyc_frame_log_write(FILE *file, int frame)
{
    size_t ciram_len = 0, prg_len = 0, chr_len = 0;
    const uint8_t *ciram = cyc_machine_ciram(&ciram_len);
    const uint8_t *prg = cyc_cart_prg_ram(&prg_len);
    const uint8_t *chr = cyc_cart_chr_ram(&chr_len);
    // A missing memory counts as length 0, so the length in the head matches the bytes that
    // follow.
    if (!prg)
        prg_len = 0;
    if (!chr)
        chr_len = 0;
    uint64_t cycles = cyc_cpu_cycles();
    uint8_t head[36];
    put32(head + 0, uint32_t(frame));
    // The 64-bit cycle count is split in two, low half first.
    put32(head + 4, uint32_t(cycles));
    put32(head + 8, uint32_t(cycles >> 32));
    put32(head + 12, 2048);
    put32(head + 16, uint32_t(ciram_len));
    put32(head + 20, uint32_t(prg_len));
    put32(head + 24, uint32_t(chr_len));
    // This is the picture's size in bytes, 61440 * 2 = 122880, and must stay equal to sizeof
    // picture.
    put32(head + 28, 0x1E000);
    put32(head + 32, 0);  // no disk-system block
    // The picture goes out as little-endian 16-bit values whatever the host order.
    static uint8_t picture[61440 * 2];
    const uint16_t *px = cyc_frame_indices();
    for (int i = 0; i < 61440; ++i) {
        picture[2 * i] = uint8_t(px[i]);
        picture[2 * i + 1] = uint8_t(px[i] >> 8);
    }
    bool ok = std::fwrite(head, 1, 36, file) == 36;
    // The 32 palette bytes and 256 OAM bytes have no length in the head, so a reader has to know
    // these sizes.
    ok = ok && std::fwrite(cyc_machine_palette_ram(), 1, 32, file) == 32;
    ok = ok && std::fwrite(cyc_machine_oam(), 1, 256, file) == 256;
    ok = ok && std::fwrite(cyc_machine_ram(), 1, 2048, file) == 2048;
    ok = ok && std::fwrite(ciram, 1, ciram_len, file) == ciram_len;
    if (prg_len)
        ok = ok && std::fwrite(prg, 1, prg_len, file) == prg_len;
    if (chr_len)
        ok = ok && std::fwrite(chr, 1, chr_len, file) == chr_len;
    ok = ok && std::fwrite(picture, 1, sizeof picture, file) == sizeof picture;
    return ok;
}
