// PNG writer: RGB pictures in stored (uncompressed) deflate blocks, which every
// PNG reader accepts and which needs no compression library.
#include "runtime/runtime.h"
#include "runtime/states.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

uint32_t cyc_png_crc32(uint32_t crc, const uint8_t *data, size_t len)
{
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    for (size_t i = 0; i < len; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool cyc_png_write_chunk(CycPngWriteFn write, void *ctx, const char type[4], const uint8_t *data,
                         uint32_t size)
{
    uint8_t head[8];
    put_be32(head, size);
    std::memcpy(head + 4, type, 4);
    if (!write(ctx, head, 8))
        return false;
    if (size > 0 && !write(ctx, data, size))
        return false;
    uint32_t crc = cyc_png_crc32(0xFFFFFFFFu, head + 4, 4);
    if (size > 0)
        crc = cyc_png_crc32(crc, data, size);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    return write(ctx, tail, 4) != 0;
}

int cyc_png_fwrite(void *file, const uint8_t *data, size_t len)
{
    return std::fwrite(data, 1, len, static_cast<FILE *>(file)) == len;
}

int cyc_png_write_rgb(CycPngWriteFn write, void *ctx, const uint32_t *pixels, int width,
                      int height, int stride)
{
    if (!write || !pixels || width <= 0 || height <= 0 || stride < width)
        return -1;
    const uint64_t limit = 0xFFFFFFF9u;
    uint64_t row = 3 * uint64_t(width) + 1;
    uint64_t raw_size = row * uint64_t(height);
    if (raw_size > limit)
        return -1;
    uint64_t blocks = (raw_size + 65534) / 65535;
    if (raw_size + 5 * blocks > limit)
        return -1;
    uint64_t stream_size = raw_size + 5 * blocks + 6;
    if (stream_size > 0xFFFFFFFFu)
        return -1;

    uint8_t *raw = static_cast<uint8_t *>(std::malloc(size_t(raw_size)));
    uint8_t *stream = static_cast<uint8_t *>(std::malloc(size_t(stream_size)));
    int result = -1;
    if (raw && stream) {
        uint8_t *r = raw;
        for (int y = 0; y < height; ++y) {
            const uint32_t *src = pixels + size_t(y) * size_t(stride);
            *r++ = 0;  // filter type None
            for (int x = 0; x < width; ++x) {
                *r++ = uint8_t(src[x] >> 16);
                *r++ = uint8_t(src[x] >> 8);
                *r++ = uint8_t(src[x]);
            }
        }
        uint8_t *s = stream;
        *s++ = 0x78;  // deflate, 32 KB window
        *s++ = 0x01;  // no preset dictionary, lowest level; 0x7801 is a multiple of 31
        uint64_t left = raw_size;
        const uint8_t *src = raw;
        while (left > 0) {
            uint32_t len = left > 65535 ? 65535u : uint32_t(left);
            left -= len;
            *s++ = left == 0 ? 1 : 0;  // BFINAL on the last block, type 00 stored
            s[0] = uint8_t(len);
            s[1] = uint8_t(len >> 8);
            s[2] = uint8_t(~len);
            s[3] = uint8_t(~len >> 8);
            s += 4;
            std::memcpy(s, src, len);
            s += len;
            src += len;
        }
        uint32_t a = 1, b = 0;
        for (uint64_t i = 0; i < raw_size; ++i) {
            a = (a + raw[i]) % 65521;
            b = (b + a) % 65521;
        }
        put_be32(s, b << 16 | a);

        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        uint8_t ihdr[13];
        put_be32(ihdr, uint32_t(width));
        put_be32(ihdr + 4, uint32_t(height));
        ihdr[8] = 8;   // bit depth
        ihdr[9] = 2;   // truecolour RGB
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering
        ihdr[12] = 0;  // no interlace
        if (write(ctx, signature, 8) && cyc_png_write_chunk(write, ctx, "IHDR", ihdr, 13) &&
            cyc_png_write_chunk(write, ctx, "IDAT", stream, uint32_t(stream_size)) &&
            cyc_png_write_chunk(write, ctx, "IEND", nullptr, 0))
            result = 0;
    }
    std::free(raw);
    std::free(stream);
    return result;
}

namespace {
struct PngFile {
    const uint32_t *pixels;
    int width, height, stride;
};
bool fill_png(FILE *out, void *user)
{
    const PngFile *p = static_cast<const PngFile *>(user);
    return cyc_png_write_rgb(cyc_png_fwrite, out, p->pixels, p->width, p->height, p->stride) == 0;
}
}  // namespace

bool cyc_png_write_file(const char *path, const uint32_t *pixels, int width, int height, int stride)
{
    PngFile png = {pixels, width, height, stride};
    return cyc_atomic_write_with(path, fill_png, &png);
}

bool cyc_png_write_new_file(const char *path, const uint32_t *pixels, int width, int height, int stride)
{
    // Anything under the name (a file, a folder, a FIFO, a link of anyone's, dangling
    // or not) holds it.
    struct stat st;
    if (!path || lstat(path, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    char plain[4096];
    if (!plat_absolute_path(path, plain, sizeof plain)) {
        errno = ENAMETOOLONG;
        return false;
    }
    CycAtomicWriter *w = cyc_atomic_open(path, UINT64_MAX, CYC_ATOMIC_NO_REPLACE);
    if (!w) {
        // Refused for what appeared under the name since the look above (a FIFO,
        // another user's link): the name is taken.
        if (lstat(path, &st) == 0)
            errno = EEXIST;
        return false;
    }
    // A link put under the name since the look above would send the picture where it
    // points: the name is taken.
    if (std::strcmp(w->target, plain) != 0) {
        cyc_atomic_abort(w);
        errno = EEXIST;
        return false;
    }
    errno = 0;
    if (cyc_png_write_rgb(cyc_png_fwrite, w->stream, pixels, width, height, stride) != 0 || std::ferror(w->stream)) {
        if (!errno)
            errno = EIO;
        cyc_atomic_abort(w);
        return false;
    }
    // The rename refuses a name another writer took meanwhile (EEXIST), replacing nothing.
    return cyc_atomic_commit(w);
}
