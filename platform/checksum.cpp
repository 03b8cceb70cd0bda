/*
 * Turns byte buffers into checksums and digests, with one worker per algorithm and thin wrappers
 * that forward to it under other names. Both SHA digests run through one template, which cuts the
 * input into 64-byte blocks, pads the end and calls the block function it was instantiated with.
 * CRC-32 and FNV-1a go byte by byte and take their running value as a parameter, so data can be
 * fed in pieces; the SHA digests need the whole buffer at once. Nothing is kept between calls, and
 * the shared tables are constant.
 */
#include "platform/checksum.h"

#include <array>
#include <cstring>

// --- CRC-32 -------------------------------------------------------------------------

// Entry n is the register after shifting byte n through eight rounds of the reflected
// division. Built by the compiler, so no caller on any thread sees it half made.
static constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        // For n = 0x80, seven rounds only shift the bit down to 1, and the eighth gives
        // 0xEDB88320.
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
static constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

uint32_t plat_crc32(uint32_t seed, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Undoes the complement of an earlier return, which restores the register that call ended
    // with. With len 0 the two complements cancel and seed comes back unchanged.
    uint32_t c = ~seed;
    for (size_t i = 0; i < len; i++)
        c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// --- SHA-1 and SHA-256 --------------------------------------------------------------

const uint32_t plat_sha1_initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                       0xC3D2E1F0u};

const uint32_t plat_sha256_initial[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                         0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

static const uint32_t sha256_k[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u,
    0xAB1C5ED5u, 0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu,
    0x9BDC06A7u, 0xC19BF174u, 0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu,
    0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu, 0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u,
    0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u, 0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu,
    0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u, 0xA2BFE8A1u, 0xA81A664Bu,
    0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u, 0x19A4C116u,
    0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u,
    0xC67178F2u};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
static inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Same range for n as in rotl.
static inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Going byte by byte makes the result independent of alignment and host byte order. Each byte is
// widened before its shift, so a high bit never lands in the sign of an int.
static inline uint32_t load_be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

static inline void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void plat_sha1_block(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = load_be32(block + 4 * i);
    // Each word depends on earlier ones, so the order is fixed: w[16] mixes w[13], w[8], w[2] and
    // w[0].
    for (int i = 16; i < 80; i++)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            // Takes the bit of c where b has a 1, and of d where b has a 0.
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            // Majority: a bit is set when at least two of b, c and d have it.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Computed before the shuffle below, because it needs all five old values. Sums wrap
        // modulo 2^32, as the algorithm requires.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void plat_sha256_block(uint32_t state[8], const uint8_t block[64])
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // w[16] is built from w[0], w[1], w[9] and w[14].
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + sha256_k[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // The moves run from h up to a, so each variable is read before it is overwritten; e needs
        // the old d.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The Merkle-Damgard frame both digests share: every whole block of the input, then
// the rest with 0x80, zeros to 56 modulo 64 and the bit length as a big-endian
// 64-bit number: one tail block when the rest is at most 55 bytes, two otherwise.
template <int Words, void (*Compress)(uint32_t *, const uint8_t *)>
static void md_digest(const uint32_t *initial, const void *data, size_t len, uint8_t *digest)
{
    uint32_t state[Words];
    std::memcpy(state, initial, sizeof state);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // For len 130 this is 128, leaving a rest of 2.
    size_t whole = len - len % 64;
    for (size_t off = 0; off < whole; off += 64)
        Compress(state, p + off);

    uint8_t tail[128] = {};
    size_t rest = len - whole;
    // Skipped for an empty rest, so memcpy never gets the null pointer allowed with len 0.
    if (rest)
        std::memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    // 55 bytes, the 0x80 and the 8 length bytes fill exactly 64; a rest of 56 needs the second
    // block.
    size_t tail_len = rest <= 55 ? 64 : 128;
    uint64_t bits = uint64_t(len) * 8;
    // Writes from the last byte backwards: for len 3, bits is 24 and lands in tail[63].
    for (int i = 0; i < 8; i++)
        tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
    Compress(state, tail);
    if (tail_len == 128)
        Compress(state, tail + 64);

    for (int i = 0; i < Words; i++)
        store_be32(digest + 4 * i, state[i]);
}

void plat_sha1(const void *data, size_t len, uint8_t digest[20])
{
    md_digest<5, plat_sha1_block>(plat_sha1_initial, data, len, digest);
}

void plat_sha256(const void *data, size_t len, uint8_t digest[32])
{
    md_digest<8, plat_sha256_block>(plat_sha256_initial, data, len, digest);
}

// The high half of each byte comes first, so 0x3F becomes "3f". With len 0 only the NUL is
// written.
void plat_hex_lower(const uint8_t *bytes, size_t len, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * len] = '\0';
}

// --- FNV-1a -------------------------------------------------------------------------

uint32_t plat_fnv1a32(const void *data, size_t len, uint32_t hash)
{
    // The XOR comes before the multiplication, which wraps; empty input returns hash unchanged.
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; i++)
        hash = (hash ^ p[i]) * PLAT_FNV1A32_PRIME;
    return hash;
}

uint64_t plat_fnv1a64(const void *data, size_t len, uint64_t hash)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; i++)
        hash = (hash ^ p[i]) * PLAT_FNV1A64_PRIME;
    return hash;
}

// --- The libraries' names -------------------------------------------------------------

uint32_t cyc_crc32(uint32_t seed, const uint8_t *bytes, size_t length)
{
    return plat_crc32(seed, bytes, length);
}

uint32_t host_crc32(const uint8_t *data, size_t len)
{
    return plat_crc32(0, data, len);
}

void host_sha1(const void *data, size_t len, uint8_t digest[20])
{
    plat_sha1(data, len, digest);
}

void qui_sha256(const void *data, size_t size, uint8_t out[32])
{
    plat_sha256(data, size, out);
}

void qui_sha1(const void *data, size_t size, uint8_t out[20])
{
    plat_sha1(data, size, out);
}

// Expects a finished digest, not the data to be hashed.
void qui_sha1_hex(const uint8_t digest[20], char out[41])
{
    plat_hex_lower(digest, 20, out);
}

// Does no padding and adds no length; that is left to the caller.
void qui_sha256_block(uint32_t state[8], const uint8_t block[64])
{
    plat_sha256_block(state, block);
}

void qui_sha1_block(uint32_t state[5], const uint8_t block[64])
{
    plat_sha1_block(state, block);
}

std::string sha1_hex(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[20];
    // 40 digits and the NUL, which ends the returned string.
    char text[41];
    plat_sha1(bytes.data(), bytes.size(), digest);
    plat_hex_lower(digest, 20, text);
    return text;
}

uint32_t quarn_mods_crc32(const void *data, size_t length)
{
    return plat_crc32(0, data, length);
}

uint32_t zip_crc32(const void *data, size_t length)
{
    return plat_crc32(0, data, length);
}
