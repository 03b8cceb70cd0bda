// TO BE REPLACED by cyc_crc32 of platform/checksum.h once it lands.
// Reflected polynomial $EDB88320, initial value ~seed, final complement.
#include "machine/crc32_private.h"

uint32_t cyc_rom_crc32_private(uint32_t seed, const uint8_t* bytes, size_t length)
{
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t c = ~seed;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}
