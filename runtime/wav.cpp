// WAV output: a 44-byte RIFF header and 16-bit mono samples.
#include "runtime/runtime.h"

// Fills a local buffer byte by byte, low byte first whatever the machine's byte order, then writes
// it over the start of the file.
static void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

static void put_le16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool cyc_wav_write_header(FILE *file, int rate, int samples)
{
    uint8_t h[44];
    uint32_t data_bytes = 2u * uint32_t(samples);
    h[0] = 'R', h[1] = 'I', h[2] = 'F', h[3] = 'F';
    // The RIFF size leaves out its own tag and size field, 44 - 8 = 36: 1000 samples give 2000
    // data bytes and 2036 here.
    put_le32(h + 4, 36 + data_bytes);
    h[8] = 'W', h[9] = 'A', h[10] = 'V', h[11] = 'E';
    h[12] = 'f', h[13] = 'm', h[14] = 't', h[15] = ' ';
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);  // PCM
    put_le16(h + 22, 1);  // mono
    put_le32(h + 24, uint32_t(rate));
    put_le32(h + 28, uint32_t(rate) * 2);
    put_le16(h + 32, 2);
    put_le16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    put_le32(h + 40, data_bytes);
    bool ok = std::fseek(file, 0, SEEK_SET) == 0;
    ok = ok && std::fwrite(h, 1, sizeof h, file) == sizeof h;
    // Runs even after a failed write, leaving the position at the end for appending samples.
    return std::fseek(file, 0, SEEK_END) == 0 && ok;
}
