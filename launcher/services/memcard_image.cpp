// A freshly formatted PlayStation memory card: 16 blocks of 8 KiB, block 0 holding
// the header, the directory of 15 free blocks and an empty broken-frame list.
#include "launcher/model/model.h"

#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr int kFrame = 128;
constexpr int kBlock = 8192;

void seal_frame(uint8_t *frame)
{
    uint8_t x = 0;
    for (int i = 0; i < kFrame - 1; ++i)
        x ^= frame[i];
    frame[kFrame - 1] = x;
}

} // namespace

void qui_memcard_blank_image(uint8_t *buf)
{
    if (!buf)
        return;
    memset(buf, 0, kBlock);
    memset(buf + kBlock, 0xFF, QUI_MEMCARD_IMAGE_SIZE - kBlock);
    buf[0] = 'M';
    buf[1] = 'C';
    seal_frame(buf);
    for (int f = 1; f <= 15; ++f) {
        uint8_t *p = buf + f * kFrame;
        p[0] = 0xA0;   // free block
        p[8] = 0xFF;   // no next block
        p[9] = 0xFF;
        seal_frame(p);
    }
    for (int f = 16; f <= 35; ++f) {
        uint8_t *p = buf + f * kFrame;
        memset(p, 0xFF, 4);   // no broken frame
        p[8] = 0xFF;
        p[9] = 0xFF;
        seal_frame(p);
    }
    memcpy(buf + 63 * kFrame, buf, kFrame);
}

int qui_memcard_create_blank_file(const char *path)
{
    if (!path || !*path)
        return -1;
    uint8_t *image = static_cast<uint8_t *>(malloc(QUI_MEMCARD_IMAGE_SIZE));
    if (!image)
        return -1;
    qui_memcard_blank_image(image);
    // Exclusive: a card that already exists is never overwritten. Saves are private.
    int fd = plat_file_open_write(path, PLAT_OPEN_NEW, 0600, nullptr, 0);
    bool ok = fd >= 0;
    if (ok) {
        ok = plat_file_write_all(fd, image, QUI_MEMCARD_IMAGE_SIZE);
        ok = plat_file_sync(fd) && ok;
        ok = plat_file_close(fd) && ok;
    }
    free(image);
    return ok ? 0 : -1;
}
