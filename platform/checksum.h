// Checksums and digests: CRC-32, SHA-1, SHA-256 and FNV-1a, one implementation each,
// plus the names under which the machine, the host, the launcher and the mod system
// call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-32 of zip, PNG and zlib (reflected polynomial 0xEDB88320). The register starts
// at ~seed and the result is complemented, so seed 0 gives the standard CRC-32 and a
// previous result as seed continues it over the following bytes.
uint32_t plat_crc32(uint32_t seed, const void *data, size_t len);

// SHA-1 and SHA-256 of FIPS 180-4 over a whole buffer (data may be null when len is 0).
void plat_sha1(const void *data, size_t len, uint8_t digest[20]);
void plat_sha256(const void *data, size_t len, uint8_t digest[32]);

// One compression of a 64-byte block into the chaining words.
void plat_sha1_block(uint32_t state[5], const uint8_t block[64]);
void plat_sha256_block(uint32_t state[8], const uint8_t block[64]);

// The standard initial chaining words.
extern const uint32_t plat_sha1_initial[5];
extern const uint32_t plat_sha256_initial[8];

// Bytes as lower-case hexadecimal digits with a terminating NUL (out: 2 * len + 1).
void plat_hex_lower(const uint8_t *bytes, size_t len, char *out);

// FNV-1a. `hash` is the offset basis for a fresh hash, or a previous result to go on.
constexpr uint32_t PLAT_FNV1A32_BASIS = 0x811C9DC5u;
constexpr uint32_t PLAT_FNV1A32_PRIME = 16777619u;
constexpr uint64_t PLAT_FNV1A64_BASIS = 0xCBF29CE484222325ull;
constexpr uint64_t PLAT_FNV1A64_PRIME = 0x100000001B3ull;
uint32_t plat_fnv1a32(const void *data, size_t len, uint32_t hash = PLAT_FNV1A32_BASIS);
uint64_t plat_fnv1a64(const void *data, size_t len, uint64_t hash = PLAT_FNV1A64_BASIS);

// --- The names the libraries use ----------------------------------------------------
// Machine core: CRC-32 with a seed (0 for the standard CRC-32).
uint32_t cyc_crc32(uint32_t seed, const uint8_t *bytes, size_t length);

// Game host: one-shot CRC-32 and SHA-1.
uint32_t host_crc32(const uint8_t *data, size_t len);
void host_sha1(const void *data, size_t len, uint8_t digest[20]);

// Launcher: SHA-256, SHA-1, the SHA-1 as 40 lower-case digits, and the compressions.
void qui_sha256(const void *data, size_t size, uint8_t out[32]);
void qui_sha1(const void *data, size_t size, uint8_t out[20]);
void qui_sha1_hex(const uint8_t digest[20], char out[41]);
void qui_sha256_block(uint32_t state[8], const uint8_t block[64]);
void qui_sha1_block(uint32_t state[5], const uint8_t block[64]);

// Mod system: SHA-1 as 40 lower-case digits, and CRC-32 for its files and ZIP entries.
std::string sha1_hex(const std::vector<uint8_t> &bytes);
uint32_t quarn_mods_crc32(const void *data, size_t length);
uint32_t zip_crc32(const void *data, size_t length);
