// TO BE REPLACED by cyc_crc32 of platform/checksum.h once it lands; private to the ROM loader.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t cyc_rom_crc32_private(uint32_t seed, const uint8_t* bytes, size_t length);
