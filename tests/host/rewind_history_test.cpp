// The rewind history on a fake machine: when snapshots fall, the depth and
// byte limits with their eviction, the settings' clamps and resets, resuming
// from an entry, and the refusals with their messages.
#include "states_support.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
namespace fm = fake_machine;

// Drives the history over a fake machine whose state is a short text naming its frame, such as
// "frame 9", so a test can tell which snapshot was stored or loaded. run() plays the window loop's
// part and history() reads back what was kept.
class RewindHistory : public StatesTest {
protected:
    // Runs frames first..last as the window loop does after each frame.
    std::vector<int> run(int first, int last)
    {
        std::vector<int> taken;
        for (int f = first; f <= last; f++) {
            fm::frame = f;
            fm::next_state = "frame " + std::to_string(f);
            // A snapshot is recognised by the fake's serialise counter moving during the capture
            // call.
            const int before = fm::serialized;
            // The picture is taken only on due frames and before the capture, so the new entry has
            // a thumbnail of its own frame to keep.
            if (host_rewind_due(f))
                host_thumbnail_capture(&pixel, 1, 1);
            host_rewind_capture(f);
            if (fm::serialized != before)
                taken.push_back(f);
        }
        return taken;
    }
    // Lists the kept frames by history index, oldest first.
    std::vector<uint32_t> history()
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < host_states.history_count; i++)
            out.push_back(host_history_at(i)->frame);
        return out;
    }
    uint32_t pixel = 0x123456;
};

TEST_F(RewindHistory, WithTheDefaultIntervalSnapshotsFallEveryFourthFrame)
{
    // An empty history takes the first frame at once, then one falls every four frames: 1, 5, 9,
    // 13. The next would be 17, past the end of the run.
    EXPECT_EQ(run(1, 14), (std::vector<int>{1, 5, 9, 13}));
    EXPECT_EQ(history(), (std::vector<uint32_t>{1, 5, 9, 13}));
    EXPECT_EQ(host_states.last_snapshot_frame, 13);
    const RewindHistoryEntry *e = host_history_at(3);
    EXPECT_EQ(e->frame_taken, 13);
    EXPECT_EQ(e->state_size, std::string("frame 13").size());
    EXPECT_TRUE(e->thumbnail.valid);
    // Row 54, column 96 of the thumbnail. The one-pixel picture has been stretched to reach it,
    // and the alpha byte, zero in the source, has become 0xFF.
    EXPECT_EQ(e->thumbnail.pixels[54 * HOST_THUMB_W + 96], 0xFF123456u);
}

TEST_F(RewindHistory, TheDepthKeepsTheNewestEntriesAndTheStoreHoldsExactlyTheirStates)
{
    host_rewind_configure(true, 4, 1);
    run(1, 10);
    EXPECT_EQ(history(), (std::vector<uint32_t>{7, 8, 9, 10}));
    // The history list and the store are separate, so evicting an entry must also release its
    // state; the loop then checks that the four remaining states are the right ones.
    EXPECT_EQ(host_states.store->used, 4u);
    for (uint32_t f : history()) {
        size_t size = 0;
        EXPECT_NE(host_rewind_find(host_states.store, int(f), &size), nullptr) << f;
    }
}

TEST_F(RewindHistory, TheByteLimitEvictsBeforeTheNewStateIsKept)
{
    host_rewind_configure(true, 10, 1);
    fm::next_size = 50u << 20;
    run(1, 3);
    EXPECT_EQ(history(), (std::vector<uint32_t>{2, 3})); // three times 50 MiB exceed 128 MiB
    fm::next_size = HOST_STATE_MAX_SIZE;
    // Frame 4 finds 50 + 50 MiB and drops frame 2, leaving 50 + 64 = 114. Frame 5 would make 178,
    // so frame 3 goes and the total is exactly 128, which is allowed. Frame 6 pushes out frame 4
    // in the same way.
    run(4, 6);
    EXPECT_EQ(history(), (std::vector<uint32_t>{5, 6})); // two of 64 MiB fit together
    uint64_t total = 0;
    for (int i = 0; i < host_states.history_count; i++)
        total += host_history_at(i)->state_size;
    EXPECT_LE(total, HOST_REWIND_MAX_TOTAL);
    CaptureStdout();
    // One byte over the limit for a single state is refused outright, and no older entry is
    // evicted to make room.
    fm::next_size = HOST_STATE_MAX_SIZE + 1;
    run(7, 7);
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=7 Rewind snapshot exceeds the memory limit\n");
    EXPECT_EQ(history(), (std::vector<uint32_t>{5, 6}));
}

TEST_F(RewindHistory, SettingsAreClampedAndAChangeStartsAfresh)
{
    run(1, 9);
    ASSERT_EQ(host_states.history_count, 3);
    // Only the depth differs from what was in effect, and that alone empties the history.
    host_rewind_configure(true, 101, 4);
    EXPECT_EQ(host_states.history_count, 0);
    // The emptied history takes frame 10 at once, then 14 and 18, which gives the three entries
    // counted below.
    run(10, 18);
    host_rewind_configure(true, 101, 4); // the same values: nothing happens
    EXPECT_EQ(host_states.history_count, 3);
    // Depth is held to 4 to 240 and interval to 1 to 60. The last row already sits on both upper
    // limits and passes unchanged.
    struct {
        int depth, interval, want_depth, want_interval;
    } cases[] = {{3, 0, 4, 1}, {500, 100, 240, 60}, {240, 60, 240, 60}};
    for (auto c : cases) {
        host_rewind_configure(true, c.depth, c.interval);
        EXPECT_EQ(host_states.rewind_depth, c.want_depth);
        EXPECT_EQ(host_states.rewind_interval, c.want_interval);
        EXPECT_EQ(host_states.store->capacity, uint32_t(c.want_depth));
    }
    host_rewind_configure(false, 240, 60);
    EXPECT_TRUE(run(1, 20).empty());
    host_rewind_configure(true, 240, 60);
    // Switching rewind back on starts empty, so frame 21 is taken without waiting out the interval
    // of 60.
    EXPECT_EQ(run(21, 21), std::vector<int>{21});
}

TEST_F(RewindHistory, AFrameCounterThatWentBackStartsANewHistory)
{
    run(1, 13);
    // Frame 3 lies before the last snapshot at 13, so the old entries belong to a future that may
    // not happen; keeping them would also delay the next snapshot until 17.
    run(3, 3);
    EXPECT_EQ(history(), (std::vector<uint32_t>{3}));
}

TEST_F(RewindHistory, ResumingLoadsTheEntryAndForgetsLaterOnes)
{
    run(1, 17); // 1, 5, 9, 13, 17
    ASSERT_TRUE(host_browser_open(true));
    // The browser opens on the newest of the five entries, index 4; moving by -10 then stops at 0
    // instead of wrapping round.
    EXPECT_EQ(host_states.selected_entry, 4);
    EXPECT_TRUE(host_rewind_due(18) == false); // never while the browser is open
    host_browser_move(-10);
    EXPECT_EQ(host_states.selected_entry, 0);
    CaptureStdout();
    host_rewind_resume();
    // The message carries frame 17, where the player was, not frame 1, where the machine now
    // stands.
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=17 Resumed from rewind\n");
    ASSERT_EQ(fm::loaded.size(), 1u);
    EXPECT_EQ(fm::loaded[0], "frame 1");
    EXPECT_EQ(history(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(host_states.store->used, 1u);
    EXPECT_FALSE(host_browser_is_open());
    // The loader set the counter back to the entry's frame; the next
    // snapshot falls an interval after it.
    EXPECT_EQ(run(2, 6), std::vector<int>{5});
}

TEST_F(RewindHistory, RefusalsKeepTheHistory)
{
    run(1, 9);
    host_browser_open(true);
    fm::load_refuses = true;
    CaptureStdout();
    host_rewind_resume();
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=9 save state sections do not match this machine\n");
    EXPECT_TRUE(host_browser_is_open());
    EXPECT_EQ(host_states.history_count, 3);
    // Takes the state out of the store but leaves the history entry, so resuming finds an entry
    // with nothing to load.
    host_rewind_remove(host_states.store, 9);
    CaptureStdout();
    host_rewind_resume();
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=9 History entry unavailable\n");
    // No snapshot is due while the browser is open, so it must be closed before the capture at
    // frame 13 can be tried.
    host_browser_close();

    fm::load_refuses = false;
    fm::serialize_fails = true;
    CaptureStdout();
    run(13, 13);
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=13 out of memory\n");
    EXPECT_EQ(host_states.history_count, 3);

    fm::serialize_fails = false;
    fm::allowed = false; // states forbidden: the history empties and stays empty
    // Frame 17 is past the interval since the last kept entry at 9, so only the ban on states
    // makes it not due.
    EXPECT_FALSE(host_rewind_due(17));
    run(17, 30);
    EXPECT_EQ(host_states.history_count, 0);
}

} // namespace
