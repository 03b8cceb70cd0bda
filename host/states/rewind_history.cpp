// The rewind history: every few frames a snapshot of the machine goes into
// the store with a thumbnail, within the depth and a byte limit, oldest
// first out; resuming loads an entry and forgets everything after it.
#include "host/host.h"
#include "host/states/states_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps two structures in step: a ring of entries in host_states with frame numbers and pictures,
// and m.store with the serialised bytes under the same frame numbers. A capture evicts from the
// front, hands its bytes to the store and appends an entry. A resume finds the bytes by frame,
// loads them and trims both structures from the back. The pop functions touch only the ring, so
// their callers must drop the matching bytes.
int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void drop_entry(RewindHistoryEntry *e)
{
    host_thumbnail_release(&e->thumbnail);
    host_rewind_picture_release(&e->picture);
    std::free(e);
}

// The ring must not be empty, because drop_entry dereferences whatever the head slot holds.
void pop_front()
{
    HostStatesModule &m = host_states;
    RewindHistoryEntry *e = m.history[m.history_head];
    m.history[m.history_head] = nullptr;
    m.history_head = (m.history_head + 1) % HOST_REWIND_MAX_DEPTH;
    m.history_count -= 1;
    drop_entry(e);
}

void pop_back()
{
    HostStatesModule &m = host_states;
    const int at = (m.history_head + m.history_count - 1) % HOST_REWIND_MAX_DEPTH;
    RewindHistoryEntry *e = m.history[at];
    m.history[at] = nullptr;
    m.history_count -= 1;
    drop_entry(e);
}

} // namespace

// Tries one byte per pixel with a palette first, then falls back to a full copy at four bytes per
// pixel. The old contents of out are released at the start, so it must be zeroed or hold an
// earlier picture.
bool host_rewind_picture_keep(RewindPicture *out, const uint32_t *pixels, int width, int height)
{
    host_rewind_picture_release(out);
    if (!pixels || width < 1 || height < 1 || width > 8192 || height > 8192)
        return false;
    const size_t count = size_t(width) * size_t(height);
    uint8_t *indices = static_cast<uint8_t *>(std::malloc(count));
    if (indices) {
        // A small open-addressed table from colour to palette index.
        int32_t slot_index[512];
        uint32_t slot_colour[512];
        for (int32_t &v : slot_index)
            v = -1;
        int colours = 0;
        size_t i = 0;
        for (; i < count; i++) {
            const uint32_t c = pixels[i] | 0xFF000000u;
            // The shift keeps the top 9 bits of the 32-bit product, a slot from 0 to 511. At most
            // 256 slots are filled, so the probe below ends at a match or a free slot.
            uint32_t h = (c * 2654435761u) >> 23;
            while (slot_index[h] >= 0 && slot_colour[h] != c)
                h = (h + 1) & 511;
            if (slot_index[h] < 0) {
                // A 257th colour does not fit a byte index; breaking here leaves i below count,
                // which selects the full copy.
                if (colours == 256)
                    break;
                slot_index[h] = colours;
                slot_colour[h] = c;
                out->palette[colours++] = c;
            }
            indices[i] = uint8_t(slot_index[h]);
        }
        if (i == count) {
            out->indices = indices;
            out->colours = colours;
            out->width = width;
            out->height = height;
            return true;
        }
        std::free(indices);
    }
    uint32_t *copy = static_cast<uint32_t *>(std::malloc(count * 4));
    if (!copy)
        return false;
    for (size_t i = 0; i < count; i++)
        copy[i] = pixels[i] | 0xFF000000u;
    out->pixels = copy;
    out->colours = 0;
    out->width = width;
    out->height = height;
    return true;
}

void host_rewind_picture_release(RewindPicture *p)
{
    std::free(p->indices);
    std::free(p->pixels);
    p->indices = nullptr;
    p->pixels = nullptr;
    p->width = p->height = p->colours = 0;
}

void host_rewind_picture_pixels(const RewindPicture *p, uint32_t *out)
{
    const size_t count = size_t(p->width) * size_t(p->height);
    if (p->indices) {
        for (size_t i = 0; i < count; i++)
            out[i] = p->palette[p->indices[i]];
    } else if (p->pixels) {
        std::memcpy(out, p->pixels, count * 4);
    }
}

// Repeats 0 to 7 give a step of 1, 8 to 15 give 2, and from 56 on it stays at 8.
int host_rewind_step(int repeats)
{
    // About a third of a second at each pace with the usual key repeat.
    const int step = 1 + (repeats < 0 ? 0 : repeats) / 8;
    return step < 8 ? step : 8;
}

RewindHistoryEntry *host_history_at(int i)
{
    HostStatesModule &m = host_states;
    if (i < 0 || i >= m.history_count)
        return nullptr;
    return m.history[(m.history_head + i) % HOST_REWIND_MAX_DEPTH];
}

void host_rewind_history_reset()
{
    HostStatesModule &m = host_states;
    while (m.history_count > 0)
        pop_front();
    m.history_head = 0;
    host_rewind_clear(m.store);
    m.selected_entry = 0;
    m.last_snapshot_frame = -1;
}

void host_rewind_configure(bool enabled, int depth, int interval)
{
    HostStatesModule &m = host_states;
    // Clamping precedes the comparison, so asking again for depth 2, held as 4, counts as no
    // change and keeps the history.
    depth = clamp(depth, 4, HOST_REWIND_MAX_DEPTH);
    interval = clamp(interval, 1, 60);
    if (enabled == m.rewind_enabled && depth == m.rewind_depth && interval == m.rewind_interval)
        return;
    host_rewind_history_reset();
    m.rewind_enabled = enabled;
    m.rewind_depth = depth;
    m.rewind_interval = interval;
    // The store's capacity is fixed at creation, so a new depth needs a new store. If that fails,
    // m.store is null and no snapshots are taken.
    if (m.store) {
        host_rewind_destroy(m.store);
        m.store = host_rewind_create(unsigned(m.rewind_depth));
    }
}

bool host_rewind_due(int frame)
{
    const HostStatesModule &m = host_states;
    if (!m.rewind_enabled || !m.store || m.mode != HOST_BROWSER_CLOSED || !host_states_usable())
        return false;
    // With interval 10 and the last snapshot at frame 100, frame 109 is not due and 110 is.
    return m.last_snapshot_frame < 0 || frame < m.last_snapshot_frame ||
           int64_t(frame) - m.last_snapshot_frame >= m.rewind_interval;
}

void host_rewind_capture(int frame)
{
    HostStatesModule &m = host_states;
    // Tested before the enabled flag and the browser mode, so the history is dropped even while
    // the browser is open.
    if (!host_states_usable()) {
        host_rewind_history_reset(); // while states are forbidden the history stays empty
        return;
    }
    if (!m.rewind_enabled || !m.store || m.mode != HOST_BROWSER_CLOSED)
        return;
    if (m.last_snapshot_frame >= 0) {
        if (frame < m.last_snapshot_frame)
            host_rewind_history_reset(); // the counter went back: another timeline
        else if (int64_t(frame) - m.last_snapshot_frame < m.rewind_interval)
            return;
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256] = {};
    if (!m.serialize_state(&data, &size, err, sizeof err)) {
        host_states_report(err);
        return;
    }
    if (size == 0 || size > HOST_STATE_MAX_SIZE) {
        std::free(data);
        host_states_report("Rewind snapshot exceeds the memory limit");
        return;
    }
    // Eviction comes first, so the byte limit holds at every moment.
    uint64_t total = size;
    for (int i = 0; i < m.history_count; i++)
        total += host_history_at(i)->state_size;
    // With depth 4 and 4 entries held, one goes and the new one makes 4 again. The store is told
    // first, because pop_front frees the entry that holds the frame number.
    while (m.history_count > 0 && (total > HOST_REWIND_MAX_TOTAL || m.history_count >= m.rewind_depth)) {
        RewindHistoryEntry *oldest = host_history_at(0);
        host_rewind_remove(m.store, int(oldest->frame));
        total -= oldest->state_size;
        pop_front();
    }
    RewindHistoryEntry *e = static_cast<RewindHistoryEntry *>(std::calloc(1, sizeof(RewindHistoryEntry)));
    // A null e skips the put, and a failed put leaves the block with the caller, so both cases
    // free data here. After success the store owns it.
    if (!e || !host_rewind_put(m.store, frame, data, size)) {
        std::free(e);
        std::free(data);
        host_states_report("Could not retain rewind snapshot");
        return;
    }
    e->frame = uint32_t(frame);
    e->frame_taken = frame;
    e->state_size = size;
    std::memcpy(e->thumbnail.pixels, m.capture_pixels, sizeof e->thumbnail.pixels);
    e->thumbnail.valid = m.capture_ready;
    e->serial = ++m.next_serial;
    if (m.capture_ready)
        host_rewind_picture_keep(&e->picture, m.capture_picture, m.capture_picture_w, m.capture_picture_h);
    // The loop above left fewer entries than rewind_depth, so the slot after the newest is free.
    m.history[(m.history_head + m.history_count) % HOST_REWIND_MAX_DEPTH] = e;
    m.history_count += 1;
    m.last_snapshot_frame = frame;
}

// Loading comes before trimming, so a missing or refused snapshot leaves the history and the
// browser as they were.
void host_rewind_resume()
{
    HostStatesModule &m = host_states;
    if (!host_states_usable() || m.history_count == 0)
        return;
    const int index = m.selected_entry < 0 ? 0 : m.selected_entry >= m.history_count ? m.history_count - 1
                                                                                      : m.selected_entry;
    RewindHistoryEntry *entry = host_history_at(index);
    size_t size = 0;
    const void *data = host_rewind_find(m.store, int(entry->frame), &size);
    if (!data) {
        host_states_report("History entry unavailable");
        return;
    }
    char err[256] = {};
    if (!m.load_state(data, size, err, sizeof err)) {
        host_states_report(err);
        return;
    }
    const uint32_t frame = entry->frame;
    host_rewind_drop_after(m.store, frame);
    // The comparison is strict, so the loaded entry survives and its pointer stays valid below.
    while (m.history_count > 0 && host_history_at(m.history_count - 1)->frame > frame)
        pop_back();
    // The interval counts from the loaded entry: at interval 10, resuming at frame 100 makes the
    // next snapshot due at 110.
    m.last_snapshot_frame = entry->frame_taken;
    m.selected_entry = m.history_count > 0 ? m.history_count - 1 : 0;
    m.mode = HOST_BROWSER_CLOSED;
    host_states_report("Resumed from rewind");
}
