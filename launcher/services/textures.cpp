// Pictures for the pages: files decoded to RGBA by stb_image and uploaded as
// GL textures, optionally with the first pixel's colour keyed out.
#include "launcher/services/window.h"
#include "launcher/services/services.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <SDL_opengl.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Larger pictures are not ours: the loader refuses them before decoding.
constexpr long long kMaxPixels = 16777216;

int channel_distance(int a, int b) { return a > b ? a - b : b - a; }

// Needs a current GL context. A negative tolerance means no colour is keyed out. Each failure
// returns a zeroed texture, so callers test the id against 0.
QuiTexture texture_load_file(const char *path, int tolerance)
{
    QuiTexture t{};
    if (!path || !*path)
        return t;
    // One bounded read of a regular file: a picture is decoded from memory.
    std::vector<uint8_t> bytes;
    // stb_image takes the length as an int, hence the second limit on the size.
    if (plat_read_regular_file(path, QUI_PICTURE_FILE_MAX, bytes, nullptr, 0) != PLAT_READ_OK || bytes.empty() ||
        bytes.size() > size_t(INT32_MAX))
        return t;
    const int n = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    // Only the header is read here, so a small file that declares a huge picture is refused before
    // its pixels are allocated.
    int ok = stbi_info_from_memory(bytes.data(), n, &w, &h, &comp);
    // If the query leaves this at 0, the size check skips the side limit and applies the pixel
    // limit alone.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (!ok || !qui_image_size_ok(w, h, max_side))
        return t;
    int dw = 0, dh = 0;
    unsigned char *pixels = stbi_load_from_memory(bytes.data(), n, &dw, &dh, &comp, 4);
    // Keying and upload both use w and h, so the decoded picture must have exactly the size that
    // was checked.
    if (!pixels || dw != w || dh != h) {
        if (pixels)
            stbi_image_free(pixels);
        return t;
    }
    // Must come before the upload, as it edits the pixels in memory.
    if (tolerance >= 0)
        qui_image_key_first_pixel(pixels, w, h, tolerance);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL's default minifying filter expects mipmaps; with none uploaded, the texture would be
    // incomplete without this line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    t.id = name;
    t.width = w;
    t.height = h;
    return t;
}

} // namespace

bool qui_image_size_ok(int width, int height, int max_side)
{
    if (width <= 0 || height <= 0)
        return false;
    // Widened before multiplying: 65536 by 65536 would overflow an int. 4096 by 4096 is exactly
    // the limit and passes.
    if (static_cast<long long>(width) * height > kMaxPixels)
        return false;
    if (max_side > 0 && (width > max_side || height > max_side))
        return false;
    return true;
}

// Clears the alpha of each pixel whose red, green and blue all lie within the tolerance of the
// first pixel's. With key 255,0,255 and tolerance 8, 250,4,255 becomes transparent and 240,0,255
// stays. The colour bytes are kept.
void qui_image_key_first_pixel(unsigned char *rgba, int width, int height, int tolerance)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    if (tolerance < 0)
        tolerance = 0;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        unsigned char *p = rgba + i * 4;
        if (channel_distance(p[0], kr) <= tolerance && channel_distance(p[1], kg) <= tolerance &&
            channel_distance(p[2], kb) <= tolerance)
            p[3] = 0;
    }
}

QuiTexture qui_texture_load(const char *path) { return texture_load_file(path, -1); }

QuiTexture qui_texture_load_keyed(const char *path, int tolerance)
{
    // Raised to 0, an exact match, because a negative value would turn keying off in the loader.
    return texture_load_file(path, tolerance < 0 ? 0 : tolerance);
}

// The struct is zeroed after the delete, so a second call on it finds id 0 and deletes nothing.
void qui_texture_free(QuiTexture *texture)
{
    if (!texture)
        return;
    if (texture->id) {
        GLuint name = texture->id;
        glDeleteTextures(1, &name);
    }
    *texture = QuiTexture{};
}

// Gives the pixels to the caller in memory and makes no texture, so it needs no GL context. The
// sizes are zeroed first and set only on success; the caller owns the returned buffer.
unsigned char *qui_image_load_rgba(const char *path, int *width, int *height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!path || !*path)
        return nullptr;
    int w = 0, h = 0, comp = 0;
    unsigned char *pixels = stbi_load(path, &w, &h, &comp, 4);
    if (!pixels)
        return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    // Callers free with free(): hand them a copy from the C allocator.
    size_t bytes = size_t(w) * size_t(h) * 4;
    unsigned char *copy = static_cast<unsigned char *>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, pixels, bytes);
    stbi_image_free(pixels);
    if (!copy)
        return nullptr;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return copy;
}
