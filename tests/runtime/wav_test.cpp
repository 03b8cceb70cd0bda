/*
 * Writes a WAV header, appends samples, rewrites the header with a sample count and checks its
 * fields against the bytes in the file.
 */
#include "runtime/runtime.h"
#include "test_files.h"

static uint32_t le32(const std::string &s, size_t at)
{
    // Without the uint8_t casts a signed char of 0xFF would sign-extend and swamp the higher
    // bytes.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(WavHeader, RewrittenHeaderAgreesWithTheFileLength)
{
    std::string path = scratch_path("out.wav");
    FILE *f = std::fopen(path.c_str(), "wb+");
    ASSERT_TRUE(cyc_wav_write_header(f, 48000, 0));
    const int16_t samples[5] = {0, 1, -1, 32767, -32768};
    for (int round = 0; round < 3; ++round)
        std::fwrite(samples, 2, 5, f);
    // Fifteen 2-byte samples give a data size of 30; the one written afterwards brings the file to
    // 32 data bytes while the header still says 30.
    ASSERT_TRUE(cyc_wav_write_header(f, 48000, 15));
    std::fwrite(samples, 2, 1, f);  // the writer is back at the end
    std::fclose(f);

    std::string w = read_file(path);
    ASSERT_EQ(w.size(), 44u + 32u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(w, 4), 36u + 30u);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    EXPECT_EQ(le32(w, 20), 1u | 1u << 16);      // PCM, mono
    EXPECT_EQ(le32(w, 24), 48000u);
    EXPECT_EQ(le32(w, 28), 96000u);
    EXPECT_EQ(le32(w, 32), 2u | 16u << 16);     // block align, bits
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), 30u);
    // Offset 6 is the low byte of the fourth sample, 32767, stored as FF 7F.
    EXPECT_EQ(uint8_t(w[44 + 6]), 0xFF);          // -1 little-endian
}
