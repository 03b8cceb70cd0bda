// The patch appliers. Every number read from a patch is checked against the bytes
// that are really there before it is used, and nothing larger than
// QUI_PATCH_MAX_OUTPUT is ever allocated on a patch's word.
#include "launcher/services/patches.h"

#include "platform/checksum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a source ROM and a patch, both whole in memory, into a new malloc'd output. The entry
// point picks a format from the leading bytes and passes control to the BPS or the IPS applier.
// BPS builds its target from nothing by running copy actions and proves the result with checksums,
// while IPS starts from a copy of the source and overwrites ranges in it. Both walk the patch with
// one position that must stay within the bytes left, and both set the outputs only on success,
// freeing their buffer on failure.
const uint8_t kIps32Magic[5] = {'I', 'P', 'S', '3', '2'};

void refuse_size(const char *format, unsigned long long size)
{
    fprintf(stderr, "launcher: patch refused: %s of %llu bytes is over the limit of %llu bytes\n", format, size,
            static_cast<unsigned long long>(QUI_PATCH_MAX_OUTPUT));
}

uint32_t read_le32(const uint8_t *p)
{
    // Assembled byte by byte, so the result does not depend on the host's byte order or on the
    // alignment of p. Four readable bytes are required.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The BPS variable-length number at *pos (before `end`); false when it runs past
// the end or would not fit 64 bits.
bool bps_number(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value)
{
    // Seven bits come from each byte, lowest first, and bit 7 marks the last byte. For example 05
    // 81 gives 5, then shift becomes 128 and is added to make 133, then 1 * 128 brings it to 261.
    uint64_t v = 0, shift = 1;
    for (;;) {
        if (*pos >= end)
            return false;
        const uint8_t x = patch[(*pos)++];
        const uint64_t part = x & 0x7F;
        // Testing part first avoids a division by zero, and the division shows that part * shift
        // cannot wrap before it is computed below.
        if (part && shift > UINT64_MAX / part)
            return false;
        if (v > UINT64_MAX - part * shift)
            return false;
        v += part * shift;
        if (x & 0x80)
            break;
        if (shift > UINT64_MAX / 128)
            return false;
        shift *= 128;
        if (v > UINT64_MAX - shift)
            return false;
        // Adding shift here makes longer encodings begin where shorter ones stop: 00 80 means 128,
        // not a second spelling of 0.
        v += shift;
    }
    *value = v;
    return true;
}

// cursor += the signed offset encoded in `n` (bit 0 the sign), within 0..INT64_MAX.
bool bps_move(int64_t *cursor, uint64_t n)
{
    // n = 4 moves forward by 2 and n = 5 moves back by 2. A move back past zero is refused, so a
    // cursor at 1 given n = 5 fails and keeps its value.
    const uint64_t magnitude = n >> 1;
    if (magnitude > static_cast<uint64_t>(INT64_MAX))
        return false;
    const int64_t m = static_cast<int64_t>(magnitude);
    if (n & 1) {
        if (*cursor < m)
            return false;
        *cursor -= m;
    } else {
        if (*cursor > INT64_MAX - m)
            return false;
        *cursor += m;
    }
    return true;
}

bool starts_with(const uint8_t *p, size_t size, const void *magic, size_t n)
{
    // The size test comes first so that a patch shorter than the magic is not read past its end.
    return size >= n && memcmp(p, magic, n) == 0;
}

} // namespace

// Anything that is not BPS, including a null patch or unknown leading bytes, falls through to the
// IPS applier, whose own checks reject it.
bool qui_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out, size_t *out_size)
{
    const bool ips = patch && (starts_with(patch, patch_size, "PATCH", 5) ||
                               starts_with(patch, patch_size, kIps32Magic, 5));
    if (patch && !ips && starts_with(patch, patch_size, "BPS1", 4))
        return qui_patch_apply_bps(source, source_size, patch, patch_size, out, out_size);
    return qui_patch_apply_ips(source, source_size, patch, patch_size, out, out_size);
}

bool qui_patch_apply_bps(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **out, size_t *out_size)
{
    // The smallest patch that can pass is 19 bytes: 4 of magic, at least one for each of the three
    // header numbers, and 12 of footer.
    if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 18)
        return false;
    if (memcmp(patch, "BPS1", 4) != 0)
        return false;
    // The footer holds three little-endian CRC-32 values: source, target, then the patch itself
    // without its last four bytes. The actions must end exactly where it starts.
    const size_t footer = patch_size - 12;
    if (host_crc32(patch, patch_size - 4) != read_le32(patch + patch_size - 4))
        return false;
    if (host_crc32(source, source_size) != read_le32(patch + footer))
        return false;
    const uint32_t target_crc = read_le32(patch + footer + 4);

    size_t pos = 4;
    uint64_t src_size = 0, target_size = 0, meta_size = 0;
    if (!bps_number(patch, footer, &pos, &src_size) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &meta_size))
        return false;
    if (src_size != source_size)
        return false;
    // bps_number leaves pos at or below footer, so this subtraction cannot wrap, whereas pos +
    // meta_size could.
    if (meta_size > footer - pos)
        return false;
    pos += static_cast<size_t>(meta_size);
    if (target_size > QUI_PATCH_MAX_OUTPUT) {
        refuse_size("a BPS target", target_size);
        return false;
    }
    const size_t tsize = static_cast<size_t>(target_size);
    // An empty target still asks for one byte, so a null result can be read as a failed
    // allocation.
    uint8_t *target = static_cast<uint8_t *>(malloc(tsize ? tsize : 1));
    if (!target)
        return false;

    size_t i = 0;
    int64_t source_cursor = 0, target_cursor = 0;
    bool ok = true;
    // Each accepted action writes at least one byte, so i keeps rising and the loop must end.
    while (ok && i < tsize) {
        uint64_t action = 0;
        if (!bps_number(patch, footer, &pos, &action)) {
            ok = false;
            break;
        }
        // The low two bits choose the action and the rest is the length minus one: 13 is action 1
        // with length 4.
        const uint64_t length = (action >> 2) + 1;
        if (length > tsize - i) {
            ok = false;
            break;
        }
        const size_t len = static_cast<size_t>(length);
        switch (action & 3) {
        case 0: // SourceRead: the source byte at the same position
            // The target may be longer than the source, so i is compared first; without that,
            // source_size - i could wrap.
            if (i > source_size || len > source_size - i) {
                ok = false;
                break;
            }
            memcpy(target + i, source + i, len);
            i += len;
            break;
        case 1: // TargetRead: bytes that follow in the patch
            if (len > footer - pos) {
                ok = false;
                break;
            }
            memcpy(target + i, patch + pos, len);
            pos += len;
            i += len;
            break;
        default: { // SourceCopy / TargetCopy, one byte at a time so runs may overlap
            const bool from_source = (action & 3) == 2;
            // Both cursors live across actions, and the encoded offset is relative to where the
            // previous copy of the same kind stopped.
            int64_t *cursor = from_source ? &source_cursor : &target_cursor;
            uint64_t offset = 0;
            if (!bps_number(patch, footer, &pos, &offset) || !bps_move(cursor, offset)) {
                ok = false;
                break;
            }
            for (size_t k = 0; k < len; ++k) {
                const uint64_t at = static_cast<uint64_t>(*cursor);
                // A target copy may read only bytes already written, but i grows with each one.
                // With i = 1, cursor 0 and length 4, the first byte is repeated four times, which
                // a single memcpy could not do.
                if (from_source ? at >= source_size : at >= i) {
                    ok = false;
                    break;
                }
                target[i++] = from_source ? source[at] : target[at];
                *cursor = static_cast<int64_t>(at) + 1;
            }
            break;
        }
        }
    }
    // Leftover action bytes are refused even when the target is complete, and the checksum then
    // covers the finished output.
    if (ok && (pos != footer || host_crc32(target, tsize) != target_crc))
        ok = false;
    if (!ok) {
        free(target);
        return false;
    }
    *out = target;
    *out_size = tsize;
    return true;
}

bool qui_patch_apply_ips(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **out, size_t *out_size)
{
    if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 4)
        return false;
    bool wide = false;
    if (starts_with(patch, patch_size, kIps32Magic, 5))
        wide = true;
    else if (!starts_with(patch, patch_size, "PATCH", 5))
        return false;
    // Room for the 5-byte magic and the end marker: 8 bytes for IPS, 9 for IPS32.
    if (patch_size < (wide ? 9u : 8u))
        return false;
    const size_t offset_bytes = wide ? 4 : 3;
    const size_t marker_len = wide ? 4 : 3;
    const char *marker = wide ? "EEOF" : "EOF";
    if (source_size > QUI_PATCH_MAX_OUTPUT) {
        refuse_size("a source", source_size);
        return false;
    }

    // An empty source still gets a real buffer, and the non-zero capacity lets the doubling in
    // reach make progress.
    size_t capacity = source_size ? source_size : 4096;
    size_t length = source_size;
    uint8_t *buf = static_cast<uint8_t *>(malloc(capacity));
    if (!buf)
        return false;
    if (source_size)
        memcpy(buf, source, source_size);

    // Grows the output to hold `end` bytes, zero-filling past the old length.
    auto reach = [&](uint64_t end) -> bool {
        if (end > QUI_PATCH_MAX_OUTPUT) {
            refuse_size("an IPS output", end);
            return false;
        }
        const size_t e = static_cast<size_t>(end);
        if (e > capacity) {
            // Doubling keeps repeated small extensions cheap: from 4096, a need of 10000 goes to
            // 8192 and then 16384.
            size_t c = capacity;
            while (c < e)
                c = c > SIZE_MAX / 2 ? e : c * 2;
            uint8_t *grown = static_cast<uint8_t *>(realloc(buf, c));
            if (!grown)
                return false;
            // realloc may have moved the data, so the record code must compute buf + offset after
            // reach returns. When realloc fails, buf stays valid and is freed at the end.
            buf = grown;
            capacity = c;
        }
        if (e > length) {
            memset(buf + length, 0, e - length);
            length = e;
        }
        return true;
    };

    size_t pos = 5;
    bool ok = true;
    for (;;) {
        if (patch_size - pos < marker_len)
            break; // a missing end marker at the very end is accepted
        if (memcmp(patch + pos, marker, marker_len) == 0)
            break;
        if (patch_size - pos < offset_bytes + 2) {
            ok = false;
            break;
        }
        // Held in 64 bits so that an IPS32 offset near 4 GiB plus a size cannot wrap before reach
        // compares it with the limit.
        uint64_t offset = 0;
        for (size_t k = 0; k < offset_bytes; ++k)
            offset = offset << 8 | patch[pos + k];
        pos += offset_bytes;
        // Offsets, sizes and counts are big-endian. A size of zero marks a run record: 00 10 FF
        // after it fills 16 bytes with FF.
        const size_t size = size_t(patch[pos]) << 8 | patch[pos + 1];
        pos += 2;
        if (size) {
            // The data must be present in the patch before the output is grown for it.
            if (size > patch_size - pos || !reach(offset + size)) {
                ok = false;
                break;
            }
            memcpy(buf + offset, patch + pos, size);
            pos += size;
        } else {
            if (patch_size - pos < 3) {
                ok = false;
                break;
            }
            const size_t count = size_t(patch[pos]) << 8 | patch[pos + 1];
            const uint8_t value = patch[pos + 2];
            pos += 3;
            if (!reach(offset + count)) {
                ok = false;
                break;
            }
            memset(buf + offset, value, count);
        }
    }
    if (!ok) {
        free(buf);
        return false;
    }
    *out = buf;
    *out_size = length;
    return true;
}
