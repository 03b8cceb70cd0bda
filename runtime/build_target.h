// The values this build's native code was generated from. A build with no
// translated code has no program name: the ROM checks are skipped and any
// cartridge runs.
#pragma once
#include <cstdint>

struct CycBuildTarget {
    const char *program_name;  // null without translated code
    uint32_t meta_hash;        // cartridge metadata hash of the target ROM
    uint32_t prg_hash;         // FNV-1a 32 of the target ROM's program data
    uint32_t crc32;            // CRC-32 of the target ROM, the mod catalog's key
    const char *title;         // window title
    // SHA-256 of the target image after its header, 64 hex digits; entries
    // separated by commas or spaces. Null without translated code: the
    // launcher then accepts any image that loads as a cartridge.
    const char *sha256_list;
};

extern const CycBuildTarget cyc_build_target;
