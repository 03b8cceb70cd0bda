// The rewind store: a fixed table of serialised states keyed by the frame
// each was taken at. Linear scans only; the table holds a few hundred
// entries at most.
#include "host/host.h"

#include <cstdlib>

namespace {

// Holds heap blocks in a table allocated once, with at most one entry per frame. A successful put
// takes ownership of the block, and a find only lends it until that entry is replaced, removed or
// cleared. Frames are compared as unsigned numbers. The store's used count must match the entries'
// used flags, so callers of free_entry adjust it themselves.
void free_entry(RewindEntry *e)
{
    std::free(e->data);
    e->used = 0;
    e->frame = 0;
    e->data = nullptr;
    e->size = 0;
}

} // namespace

RewindStore *host_rewind_create(unsigned capacity)
{
    // A capacity of 0 becomes 40 and 600 becomes 512.
    if (capacity == 0)
        capacity = 40;
    if (capacity > 512)
        capacity = 512;
    RewindStore *s = static_cast<RewindStore *>(std::calloc(1, sizeof(RewindStore)));
    if (!s)
        return nullptr;
    s->entries = static_cast<RewindEntry *>(std::calloc(capacity, sizeof(RewindEntry)));
    if (!s->entries) {
        std::free(s);
        return nullptr;
    }
    s->capacity = capacity;
    return s;
}

// Returns 1 once the store owns data, and 0 when the caller still does. A frame already present
// has its block swapped, with the used count unchanged.
int host_rewind_put(RewindStore *s, int frame, void *data, size_t size)
{
    if (!s || !data || size == 0)
        return 0;
    const uint32_t key = uint32_t(frame);
    for (uint32_t i = 0; i < s->capacity; i++) {
        RewindEntry &e = s->entries[i];
        if (e.used && e.frame == key) {
            std::free(e.data);
            e.data = data;
            e.size = size;
            return 1;
        }
    }
    if (s->used < s->capacity) {
        for (uint32_t i = 0; i < s->capacity; i++) {
            // The scan starts at the cursor and wraps: with capacity 4 and cursor 3 it tries 3, 0,
            // 1, 2.
            const uint32_t at = (s->cursor + i) % s->capacity;
            RewindEntry &e = s->entries[at];
            if (e.used)
                continue;
            e.used = 1;
            e.frame = key;
            e.data = data;
            e.size = size;
            s->used += 1;
            s->cursor = (at + 1) % s->capacity;
            return 1;
        }
    }
    // Full: the oldest frame gives way (the later of equal ones).
    int64_t best = -1;
    // With frames 30, 10, 20 held, the entry for 10 is chosen. The new frame is not compared, so
    // it goes in even if it is older than all of them.
    for (uint32_t i = 0; i < s->capacity; i++)
        if (s->entries[i].used && (best < 0 || s->entries[i].frame <= s->entries[best].frame))
            best = i;
    if (best < 0)
        return 0;
    RewindEntry &e = s->entries[best];
    std::free(e.data);
    e.frame = key;
    e.data = data;
    e.size = size;
    s->cursor = uint32_t((best + 1) % s->capacity);
    return 1;
}

const void *host_rewind_find(RewindStore *s, int frame, size_t *size_out)
{
    if (size_out)
        *size_out = 0;
    if (!s)
        return nullptr;
    for (uint32_t i = 0; i < s->capacity; i++) {
        const RewindEntry &e = s->entries[i];
        if (e.used && e.frame == uint32_t(frame)) {
            if (size_out)
                *size_out = size_t(e.size);
            return e.data;
        }
    }
    return nullptr;
}

int host_rewind_remove(RewindStore *s, int frame)
{
    if (!s)
        return 0;
    for (uint32_t i = 0; i < s->capacity; i++) {
        RewindEntry &e = s->entries[i];
        // Stopping at the first match is enough, since put never stores a frame twice.
        if (e.used && e.frame == uint32_t(frame)) {
            free_entry(&e);
            if (s->used > 0)
                s->used -= 1;
            return 1;
        }
    }
    return 0;
}

// The entry at frame itself stays, so a resumed snapshot can be loaded again.
int host_rewind_drop_after(RewindStore *s, unsigned frame)
{
    if (!s)
        return 0;
    int removed = 0;
    for (uint32_t i = 0; i < s->capacity; i++) {
        RewindEntry &e = s->entries[i];
        if (e.used && e.frame > frame) {
            free_entry(&e);
            if (s->used > 0)
                s->used -= 1;
            removed++;
        }
    }
    return removed;
}

void host_rewind_clear(RewindStore *s)
{
    if (!s)
        return;
    // Unused slots hold a null pointer, which free accepts, so no used test is needed.
    for (uint32_t i = 0; i < s->capacity; i++)
        free_entry(&s->entries[i]);
    s->used = 0;
    s->cursor = 0;
}

void host_rewind_destroy(RewindStore *s)
{
    if (!s)
        return;
    host_rewind_clear(s);
    std::free(s->entries);
    std::free(s);
}
