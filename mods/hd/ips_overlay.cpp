// The strict IPS applier that builds the HD overlay image.
#include "mods/mods.h"

#include <algorithm>

static uint32_t be16(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) << 8 | b[at + 1];
}

static uint32_t be24(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) << 16 | uint32_t(b[at + 1]) << 8 | b[at + 2];
}

static bool is_eof_marker(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] == 'E' && b[at + 1] == 'O' && b[at + 2] == 'F';
}

bool apply_hd_ips_patch(const std::vector<uint8_t> &patch, std::vector<uint8_t> &image, uint64_t lowest_writable,
                        std::string *error)
{
    const size_t n = patch.size();
    const uint64_t s = image.size();
    auto refuse = [&] {
        set_error_text(error, "Invalid or incompatible HD pack IPS patch");
        return false;
    };
    if (n < 8 || patch[0] != 'P' || patch[1] != 'A' || patch[2] != 'T' || patch[3] != 'C' || patch[4] != 'H')
        return refuse();
    size_t p = 5;
    // Every step below keeps at least three bytes ahead of p, so the marker test is in bounds.
    while (!is_eof_marker(patch, p)) {
        if (n - p < 5)
            return refuse();
        uint32_t data_size = be16(patch, p + 3);
        uint64_t count;
        size_t record_size;
        if (data_size > 0) {
            count = data_size;
            record_size = 5 + size_t(data_size);
        } else {
            if (n - p < 8)
                return refuse();
            count = be16(patch, p + 5);
            if (count == 0)
                return refuse();
            record_size = 8;
        }
        uint64_t offset = be24(patch, p);
        // The header and trainer stay as they are, and the image never grows.
        if (offset < lowest_writable || offset > s || count > s - offset)
            return refuse();
        if (record_size > n - p)
            return refuse();
        if (data_size > 0) {
            std::copy(patch.begin() + ptrdiff_t(p + 5), patch.begin() + ptrdiff_t(p + record_size),
                      image.begin() + ptrdiff_t(offset));
        } else {
            std::fill(image.begin() + ptrdiff_t(offset), image.begin() + ptrdiff_t(offset + count), patch[p + 7]);
        }
        p += record_size;
        if (n - p < 3)
            return refuse();
    }
    size_t rest = n - (p + 3);
    if (rest == 0)
        return true;
    // The optional length trailer is checked against the image, never applied.
    if (rest == 3 && be24(patch, p + 3) == s)
        return true;
    return refuse();
}
