/*
 * Tests the PNG writer by decoding its files with Python's zlib and by inspecting the bytes
 * directly. For a round trip, a pattern picture is written to a scratch file, the script prints
 * its size, format, pixel checksum and chunk list, and that line is compared with one computed
 * here from the same pixels. Other tests cover refused arguments, failing write callbacks, the CRC
 * routine, and creating a file without replacing an existing name.
 */
#include "runtime/runtime.h"
#include "test_files.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

// A decoder that is not ours: Python's zlib inflates the stream and checks the
// chunk CRCs and the Adler-32; the script prints the decoded picture's checksum.
static const char *k_checker = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, chunks = 8, b'', []
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); kind = data[pos+4:pos+8]
    body = data[pos+8:pos+8+n]; crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc of ' + kind.decode()
    chunks.append(kind.decode()); pos += 12 + n
    if kind == b'IHDR': w, h, depth, colour, comp, filt, inter = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
assert chunks[0] == 'IHDR' and chunks[-1] == 'IEND', chunks
raw = zlib.decompress(idat)
row = 3 * w + 1
assert len(raw) == row * h, 'raw size'
assert all(raw[y * row] == 0 for y in range(h)), 'filter bytes'
pixels = b''.join(raw[y * row + 1:(y + 1) * row] for y in range(h))
print(w, h, depth, colour, zlib.crc32(pixels) & 0xffffffff, ','.join(chunks))
)PY";

static std::string decode_with_python(const std::string &png)
{
    std::string script = write_text_file("check.py", k_checker);
    // Standard error is merged in, so a failed assertion in the script ends up in the returned
    // string and shows in the test's mismatch message.
    std::string cmd = "python3 " + script + " " + png + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

static uint32_t pattern_pixel(int x, int y)
{
    // Each channel mixes the coordinates differently, so swapped channels or axes change the
    // checksum. For x=3, y=2: red 21+2=23, green 6, blue 3^2=1, giving 0x170601.
    return uint32_t((x * 7 + y) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 | (uint32_t(x ^ y) & 0xFF);
}

static std::string expected_line(int w, int h, const std::vector<uint32_t> &px, int stride)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stride apart but only w pixels of each count. In the 5x3 case with stride
            // 9, row 1 starts at px[9] and px[5] to px[8] are skipped.
            uint32_t v = px[size_t(y) * size_t(stride) + size_t(x)];
            rgb.push_back(uint8_t(v >> 16));
            rgb.push_back(uint8_t(v >> 8));
            rgb.push_back(uint8_t(v));
        }
    // The routine works on the raw CRC register, so the caller supplies the all-ones start value
    // and inverts the result to match zlib.crc32.
    uint32_t crc = ~cyc_png_crc32(0xFFFFFFFFu, rgb.data(), rgb.size());
    return std::to_string(w) + " " + std::to_string(h) + " 8 2 " + std::to_string(crc) +
           " IHDR,IDAT,IEND\n";
}

static std::string write_png(const std::string &name, const std::vector<uint32_t> &px, int w,
                             int h, int stride)
{
    std::string path = scratch_path(name);
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(cyc_png_write_rgb(cyc_png_fwrite, f, px.data(), w, h, stride), 0);
    // Closing flushes the buffered bytes; the file must be complete before a caller reads it back.
    std::fclose(f);
    return path;
}

TEST(PngWriter, PicturesDecodeWithAnIndependentInflater)
{
    struct Case {
        // The sizes cover several stored blocks, a single pixel, and a stride wider than the
        // picture.
        int w, h, stride;
    } cases[] = {{256, 240, 256}, {1, 1, 1}, {5, 3, 9}, {300, 260, 300}};
    for (const Case &c : cases) {
        std::vector<uint32_t> px(size_t(c.stride) * size_t(c.h));
        // The padding is filled too, and the top byte is set to 0xAB, so either one leaking into
        // the file would spoil the checksum.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.stride; ++x)
                px[size_t(y) * size_t(c.stride) + size_t(x)] = 0xAB000000u | pattern_pixel(x, y);
        std::string path = write_png("pic.png", px, c.w, c.h, c.stride);
        EXPECT_EQ(decode_with_python(path), expected_line(c.w, c.h, px, c.stride))
            << c.w << "x" << c.h << " stride " << c.stride;
    }
}

TEST(PngWriter, StoredBlockLayoutAndIend)
{
    std::vector<uint32_t> px(256 * 240, 0x123456);
    std::string png = read_file(write_png("layout.png", px, 256, 240, 256));
    // Signature 8, IHDR chunk 25, then the IDAT length and type.
    size_t idat = 8 + 25;
    // PNG lengths are big-endian. The uint8_t casts stop a signed char from sign-extending into
    // the higher bytes.
    uint32_t len = uint32_t(uint8_t(png[idat])) << 24 | uint32_t(uint8_t(png[idat + 1])) << 16 |
                   uint32_t(uint8_t(png[idat + 2])) << 8 | uint8_t(png[idat + 3]);
    const uint32_t raw = 240 * (1 + 3 * 256);
    // 240 rows of 769 bytes make 184560. Three blocks add 5 header bytes each, and the zlib header
    // and Adler-32 add 2 + 4, for 184581 in total.
    EXPECT_EQ(len, raw + 5 * 3 + 6);  // three stored blocks
    const uint8_t *z = reinterpret_cast<const uint8_t *>(png.data()) + idat + 8;
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[2], 0);  // first block not final
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    // A stored block repeats its length as a complement, so 65535 is followed by 0.
    EXPECT_EQ(z[5] | z[6] << 8, 0);
    // Skips the 2-byte zlib header and two full blocks with their headers. The last block holds
    // the remainder, 184560 - 131070 = 53490 bytes.
    const uint8_t *b3 = z + 2 + 2 * (5 + 65535);
    EXPECT_EQ(b3[0], 1);
    EXPECT_EQ(uint32_t(b3[1] | b3[2] << 8), raw - 2 * 65535);
    // The IEND chunk closes the file with its standard CRC.
    EXPECT_EQ(png.substr(png.size() - 12),
              std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(PngWriter, RefusesBadArguments)
{
    std::vector<uint32_t> px(16, 0);
    int calls = 0;
    // Reports success on every call, so a -1 below must come from the argument checks and not from
    // a failed write.
    auto counting = [](void *ctx, const uint8_t *, size_t) -> int {
        ++*static_cast<int *>(ctx);
        return 1;
    };
    EXPECT_EQ(cyc_png_write_rgb(counting, &calls, px.data(), 4, 4, 3), -1);  // stride below width
    EXPECT_EQ(cyc_png_write_rgb(counting, &calls, px.data(), 0, 4, 4), -1);
    EXPECT_EQ(cyc_png_write_rgb(counting, &calls, nullptr, 4, 4, 4), -1);
    EXPECT_EQ(cyc_png_write_rgb(nullptr, &calls, px.data(), 4, 4, 4), -1);
    // Too large for one IDAT chunk: refused before any byte is written.
    EXPECT_EQ(cyc_png_write_rgb(counting, &calls, px.data(), 1 << 16, 1 << 15, 1 << 16), -1);
    EXPECT_EQ(calls, 0);
}

TEST(PngWriter, WriteFailureIsReported)
{
    std::vector<uint32_t> px(16, 0);
    int budget = 3;  // the signature and the IHDR chunk's head go out, then writes fail
    auto failing = [](void *ctx, const uint8_t *, size_t) -> int {
        int &left = *static_cast<int *>(ctx);
        // With a budget of 3, calls one to three succeed and each later one fails.
        return left-- > 0;
    };
    EXPECT_EQ(cyc_png_write_rgb(failing, &budget, px.data(), 4, 4, 4), -1);
}

TEST(PngWriter, Crc32MatchesTheStandardCheckValue)
{
    const char *s = "123456789";
    EXPECT_EQ(~cyc_png_crc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(s), 9), 0xCBF43926u);
}

// A file under a new name: written whole where nothing was; anything already under
// the name (a file, a link that leads nowhere yet) keeps it, and nothing is written.
TEST(PngWriter, ANewFileNeverTakesANameThatIsHeld)
{
    std::vector<uint32_t> px(16 * 8);
    for (int i = 0; i < 16 * 8; ++i)
        px[size_t(i)] = pattern_pixel(i % 16, i / 16);
    const std::string fresh = scratch_path("fresh.png");
    ASSERT_TRUE(cyc_png_write_new_file(fresh.c_str(), px.data(), 16, 8, 16));
    EXPECT_EQ(decode_with_python(fresh), expected_line(16, 8, px, 16));

    const std::string held = write_text_file("held.png", "kept");
    const std::string pointed = scratch_path("pointed.png");
    const std::string link = scratch_path("link.png");
    ASSERT_EQ(symlink(pointed.c_str(), link.c_str()), 0);
    for (const std::string &name : {fresh, held, link}) {
        SCOPED_TRACE(name);
        // Cleared on each pass, so EEXIST cannot be left over from the previous name.
        errno = 0;
        EXPECT_FALSE(cyc_png_write_new_file(name.c_str(), px.data(), 16, 8, 16));
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(decode_with_python(fresh), expected_line(16, 8, px, 16));
    std::ifstream kept(held);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    // The link's target must not appear: a writer that followed the dangling link would have
    // created it.
    EXPECT_FALSE(std::filesystem::exists(pointed));
    // Neither the successful write nor the refused ones may leave a temporary file in the
    // directory.
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(fresh).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}
