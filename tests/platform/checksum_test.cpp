/*
 * Checks the SHA-1, SHA-256, CRC-32 and FNV-1a functions against known answers, and the other
 * entry points to the same algorithms against those answers too. The digest tests share small
 * helpers that hash a text and turn the raw bytes into lower-case hex. The last test writes
 * pseudo-random files to a scratch folder, hashes them with sha1sum and sha256sum, and compares
 * these digests with those computed in memory. It therefore needs a shell with both tools and
 * gzip, and fails if one of them gives no usable output.
 */
#include "platform/checksum.h"

#include "tests/platform/scratch_dir.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

std::string hex(const uint8_t *d, size_t n)
{
    // One character more than the digits is allocated and then cut off again, so the result
    // compares equal to a plain literal: for n = 20 the buffer has 41 characters and the string
    // 40.
    std::string s(2 * n + 1, '\0');
    plat_hex_lower(d, n, s.data());
    s.resize(2 * n);
    return s;
}

std::string sha1_text(const std::string &m)
{
    uint8_t d[20];
    plat_sha1(m.data(), m.size(), d);
    return hex(d, 20);
}

std::string sha256_text(const std::string &m)
{
    uint8_t d[32];
    plat_sha256(m.data(), m.size(), d);
    return hex(d, 32);
}

// Deterministic bytes that are not a simple pattern (xorshift).
std::string noise(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    // Xorshift never leaves a zero state, so the lowest bit is forced on. Neighbouring seeds can
    // therefore share a stream: 62 and 63 both start from 63.
    uint32_t x = seed | 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x >> 24);
    }
    return s;
}

std::string run(const std::string &cmd)
{
    // A command that cannot be started gives an empty string and its exit status is dropped, so
    // callers have to judge success by the output.
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes, which gzip's binary output may contain.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Runs a `sha1sum`-style tool over the files and maps each file to its digest.
std::map<std::string, std::string> tool_digests(const std::string &tool,
                                                const std::vector<std::string> &files)
{
    std::string cmd = tool;
    // The quotes hold for the shell only while a path contains no single quote itself.
    for (const auto &f : files)
        cmd += " '" + f + "'";
    std::map<std::string, std::string> out;
    std::istringstream lines(run(cmd + " 2>/dev/null"));
    std::string digest, file;
    // Each output line is split at white space into digest and name, so a path with a space would
    // break the pairing.
    while (lines >> digest >> file)
        out[file] = digest;
    return out;
}

} // namespace

TEST(PlatformChecksum, Sha1AndSha256PublishedVectors)
{
    const std::string million(1000000, 'a');
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        const std::string *msg;
        const char *sha1, *sha256;
    };
    const std::string empty, abc = "abc";
    const Case cases[] = {
        {&empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {&abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {&million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        // The length identifies the failing case without printing a million characters.
        SCOPED_TRACE(c.msg->size());
        EXPECT_EQ(sha1_text(*c.msg), c.sha1);
        EXPECT_EQ(sha256_text(*c.msg), c.sha256);
    }
    // The empty message may come without a buffer.
    uint8_t d[32];
    plat_sha1(nullptr, 0, d);
    EXPECT_EQ(hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    plat_sha256(nullptr, 0, d);
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PlatformChecksum, CompressionOfOnePaddedBlockGivesTheDigest)
{
    // "abc" padded by hand: 0x80 after the message, the bit length 24 at the end.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // Three bytes are 24 bits, which fits the last byte of the big-endian length field; the
    // initialiser has already zeroed the rest.
    block[63] = 24;

    uint32_t s1[5];
    // The block function updates the state in place, so it works on a copy of the initial values.
    std::memcpy(s1, plat_sha1_initial, sizeof s1);
    qui_sha1_block(s1, block);
    // State words are the digest read big-endian: a9 99 3e 36 becomes 0xa9993e36.
    EXPECT_EQ(s1[0], 0xa9993e36u);
    EXPECT_EQ(s1[4], 0x9cd0d89du);

    uint32_t s256[8];
    std::memcpy(s256, plat_sha256_initial, sizeof s256);
    qui_sha256_block(s256, block);
    EXPECT_EQ(s256[0], 0xba7816bfu);
    EXPECT_EQ(s256[7], 0xf20015adu);
}

TEST(PlatformChecksum, Crc32CheckValueSeedAndChaining)
{
    const char *digits = "123456789";
    const uint8_t *b = reinterpret_cast<const uint8_t *>(digits);
    // Every entry point must give the same CRC-32 for these nine digits.
    EXPECT_EQ(plat_crc32(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(cyc_crc32(0, b, 9), 0xCBF43926u);
    EXPECT_EQ(host_crc32(b, 9), 0xCBF43926u);
    EXPECT_EQ(quarn_mods_crc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(zip_crc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(plat_crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(host_crc32(nullptr, 0), 0u);

    // A result used as the seed goes on over the next bytes, at every split point.
    for (size_t split = 0; split <= 9; split++)
        EXPECT_EQ(cyc_crc32(cyc_crc32(0, b, split), b + split, 9 - split), 0xCBF43926u) << split;
    // A seed is not the same as no seed.
    EXPECT_NE(cyc_crc32(1, b, 9), 0xCBF43926u);
}

TEST(PlatformChecksum, Fnv1aVectorsAndContinuation)
{
    EXPECT_EQ(plat_fnv1a32("", 0), 0x811C9DC5u);
    EXPECT_EQ(plat_fnv1a32("a", 1), 0xE40C292Cu);
    EXPECT_EQ(plat_fnv1a32("foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(plat_fnv1a64("", 0), 0xCBF29CE484222325ull);
    EXPECT_EQ(plat_fnv1a64("a", 1), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(plat_fnv1a64("foobar", 6), 0x85944171F73967E8ull);
    // Values fed piece by piece hash like the bytes in one run.
    EXPECT_EQ(plat_fnv1a32("bar", 3, plat_fnv1a32("foo", 3)), 0xBF9CF968u);
    EXPECT_EQ(plat_fnv1a64("bar", 3, plat_fnv1a64("foo", 3)), 0x85944171F73967E8ull);
}

TEST(PlatformChecksum, HexFormsAndForwarders)
{
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(sha1_hex(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    uint8_t d[20];
    qui_sha1(abc.data(), abc.size(), d);
    char text[41];
    // With no zero byte beforehand, the comparison below passes only if the function ends its 40
    // digits itself.
    std::memset(text, 'x', sizeof text);
    qui_sha1_hex(d, text);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

    uint8_t h[20];
    host_sha1(abc.data(), abc.size(), h);
    EXPECT_EQ(0, std::memcmp(h, d, 20));

    uint8_t s[32];
    qui_sha256(abc.data(), abc.size(), s);
    EXPECT_EQ(hex(s, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Lengths around the padding boundary (one tail block up to 55 bytes of rest, two from
// 56) and a few MiB, against the system's own tools.
TEST(PlatformChecksum, AgreesWithSystemToolsAcrossPaddingBoundaries)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Padding adds at least nine bytes, 0x80 and an eight-byte length: 55 + 9 fills one block of
    // 64, while 56 needs a second. 119 and 120 repeat this one block later.
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, (3u << 20) + 13};
    std::vector<std::string> files;
    std::map<std::string, std::string> msgs;
    for (size_t len : lengths) {
        std::string f = dir.path(std::string(1, 'm').append(std::to_string(len)));
        msgs[f] = noise(len, uint32_t(len) + 7);
        write_bytes(f, msgs[f]);
        files.push_back(f);
    }

    auto sha1 = tool_digests("sha1sum", files);
    auto sha256 = tool_digests("sha256sum", files);
    // A missing digest must stop the test here, since the lookups below would quietly insert an
    // empty string for it.
    ASSERT_EQ(sha1.size(), files.size()) << "sha1sum did not run";
    ASSERT_EQ(sha256.size(), files.size()) << "sha256sum did not run";
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        EXPECT_EQ(sha1_text(msgs[f]), sha1[f]);
        EXPECT_EQ(sha256_text(msgs[f]), sha256[f]);
    }

    // gzip stores the CRC-32 of its input, little-endian, in the 8-byte trailer.
    for (const auto &f : {files.front(), files[2], files.back()}) {
        SCOPED_TRACE(f);
        std::string gz = run(std::string("gzip -1 -c '").append(f).append("'"));
        // A gzip header takes 10 bytes and the trailer 8, so shorter output is no gzip file; the
        // check also keeps the subtraction below from wrapping.
        ASSERT_GE(gz.size(), 18u) << "gzip did not run";
        const uint8_t *t = reinterpret_cast<const uint8_t *>(gz.data() + gz.size() - 8);
        // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an
        // int.
        uint32_t crc = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
        EXPECT_EQ(plat_crc32(0, msgs[f].data(), msgs[f].size()), crc);
    }
}
