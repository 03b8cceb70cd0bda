// The rewind store: capacity limits, where new frames go, replacement and
// eviction of the oldest frame, lookups, removal and dropping later frames.
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Makes a malloc'd buffer, because the store takes ownership of what it accepts and releases it
// itself. The fill byte lets a test tell one buffer from another.
void *buffer(uint8_t fill, size_t size = 8)
{
    void *p = std::malloc(size);
    std::memset(p, fill, size);
    return p;
}

// Shows the store by index rather than by age, so tests can see where a frame landed. A free index
// reads as 0xFFFFFFFF, the same number as frame -1.
std::vector<uint32_t> frames_by_index(const RewindStore *s)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s->capacity; i++)
        out.push_back(s->entries[i].used ? s->entries[i].frame : 0xFFFFFFFFu);
    return out;
}

TEST(RewindStore, CapacityIsChosenWithinLimits)
{
    // Asking for 0 gives the default of 40, and anything above 512 is cut to 512.
    for (auto [asked, got] : {std::pair{0u, 40u}, {513u, 512u}, {1u, 1u}, {240u, 240u}, {0xFFFFFFFFu, 512u}}) {
        RewindStore *s = host_rewind_create(asked);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, got) << asked;
        EXPECT_EQ(s->used, 0u);
        host_rewind_destroy(s);
    }
}

TEST(RewindStore, FillsInOrderReplacesTheOldestAndReplacesEqualFrames)
{
    RewindStore *s = host_rewind_create(3);
    for (int f : {10, 20, 30})
        ASSERT_EQ(host_rewind_put(s, f, buffer(uint8_t(f)), 8), 1);
    EXPECT_EQ(frames_by_index(s), (std::vector<uint32_t>{10, 20, 30}));
    // After index 2 the cursor wraps round to 0.
    EXPECT_EQ(s->cursor, 0u);
    // The store is full, so the lowest frame, 10 at index 0, gives way to 40 and the cursor moves
    // on to the index after it.
    ASSERT_EQ(host_rewind_put(s, 40, buffer(40), 8), 1);
    EXPECT_EQ(frames_by_index(s), (std::vector<uint32_t>{40, 20, 30}));
    EXPECT_EQ(s->cursor, 1u);
    // Frame 20 is already stored, so its buffer is exchanged in place: neither cursor nor count
    // moves. The different size and fill byte prove that the lookup returns the new buffer.
    ASSERT_EQ(host_rewind_put(s, 20, buffer(21, 4), 4), 1);
    EXPECT_EQ(s->cursor, 1u);
    EXPECT_EQ(s->used, 3u);
    size_t size = 0;
    const uint8_t *p = static_cast<const uint8_t *>(host_rewind_find(s, 20, &size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(p[0], 21);
    host_rewind_destroy(s);
}

TEST(RewindStore, ANewFrameTakesTheFirstFreeIndexFromTheCursor)
{
    RewindStore *s = host_rewind_create(3);
    for (int f : {10, 20})
        host_rewind_put(s, f, buffer(1), 8);
    EXPECT_EQ(s->cursor, 2u);
    host_rewind_put(s, 30, buffer(1), 8);
    host_rewind_remove(s, 20); // index 1
    // Starting at index 2, the search passes the occupied 2 and 0 before it finds the hole at 1,
    // then leaves the cursor just after it, at 2.
    s->cursor = 2;
    host_rewind_put(s, 50, buffer(1), 8);
    EXPECT_EQ(frames_by_index(s), (std::vector<uint32_t>{10, 50, 30}));
    EXPECT_EQ(s->cursor, 2u);
    host_rewind_clear(s);
    EXPECT_EQ(s->used, 0u);
    host_rewind_put(s, 60, buffer(1), 8);
    EXPECT_EQ(s->entries[0].frame, 60u); // clear starts over at index 0
    host_rewind_destroy(s);
}

TEST(RewindStore, EvictionComparesFramesUnsigned)
{
    RewindStore *s = host_rewind_create(2);
    host_rewind_put(s, -1, buffer(1), 8); // 0xFFFFFFFF: the newest of all
    host_rewind_put(s, 5, buffer(1), 8);
    // Compared as signed numbers, -1 would be the oldest and go first; compared unsigned, frame 5
    // is the lowest, so 6 takes index 1.
    host_rewind_put(s, 6, buffer(1), 8);
    EXPECT_EQ(frames_by_index(s), (std::vector<uint32_t>{0xFFFFFFFFu, 6}));
    host_rewind_destroy(s);
}

TEST(RewindStore, RemovalDropAfterAndRefusals)
{
    RewindStore *s = host_rewind_create(8);
    for (int f : {10, 20, 30, 40})
        host_rewind_put(s, f, buffer(1), 8);
    // Only frames strictly later than the given one go: 30 and 40 here. The next call finds
    // nothing later than 40.
    EXPECT_EQ(host_rewind_drop_after(s, 25), 2);
    EXPECT_EQ(host_rewind_drop_after(s, 40), 0);
    EXPECT_EQ(s->used, 2u);
    EXPECT_EQ(host_rewind_remove(s, 10), 1);
    EXPECT_EQ(host_rewind_remove(s, 10), 0);
    // Starts at a wrong value to show that a failed lookup writes 0 to the size.
    size_t size = 99;
    EXPECT_EQ(host_rewind_find(s, 10, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // Kept to show that a refused put leaves both the count and the cursor alone.
    const uint32_t used = s->used, cursor = s->cursor;
    void *mine = buffer(7);
    EXPECT_EQ(host_rewind_put(s, 70, mine, 0), 0); // the buffer stays the caller's
    EXPECT_EQ(host_rewind_put(s, 70, nullptr, 8), 0);
    EXPECT_EQ(s->used, used);
    EXPECT_EQ(s->cursor, cursor);
    // Both puts were refused, so the store never took this buffer and the test must free it.
    std::free(mine);
    host_rewind_destroy(s);

    // Every operation takes a null store.
    EXPECT_EQ(host_rewind_put(nullptr, 1, nullptr, 0), 0);
    size = 5;
    EXPECT_EQ(host_rewind_find(nullptr, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(host_rewind_remove(nullptr, 1), 0);
    EXPECT_EQ(host_rewind_drop_after(nullptr, 1), 0);
    host_rewind_clear(nullptr);
    host_rewind_destroy(nullptr);
}

} // namespace
