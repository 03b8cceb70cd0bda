// Save slots and thumbnails on a fake machine: the reduction of a picture,
// slot paths, saving and loading with their messages, and slot and thumbnail
// files that are edited by hand, truncated, stale or not files at all.
#include "states_support.h"
#include "platform/checksum.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
namespace fm = fake_machine;

// The box of thumbnail pixels that are not the letterbox colour.
struct Box {
    // The box starts inside out, so the first picture pixel sets all four edges; with no such
    // pixel right stays below left.
    int left = HOST_THUMB_W, top = HOST_THUMB_H, right = -1, bottom = -1;
};

// Compares whole 32-bit values, so it finds the true edges only if the picture's own edge pixels
// differ from HOST_THUMB_LETTERBOX.
Box picture_box(const uint32_t *pixels)
{
    Box b;
    for (int y = 0; y < HOST_THUMB_H; y++)
        for (int x = 0; x < HOST_THUMB_W; x++)
            if (pixels[y * HOST_THUMB_W + x] != HOST_THUMB_LETTERBOX) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

using Slots = StatesTest;

TEST_F(Slots, ThePictureIsCentredInTheLetterbox)
{
    // The edges are inclusive and fractions are cut: 256 x 240 at height 108 is 115.2 wide, cut to
    // 115, so left is (192 - 115) / 2 = 38 and right is 38 + 115 - 1 = 152.
    struct {
        int w, h, left, top, right, bottom;
    } cases[] = {
        {256, 240, 38, 0, 152, 107}, // 115 x 108
        {1, 1, 42, 0, 149, 107},     // the centre 108 x 108 square
        {600, 240, 0, 16, 191, 91},  // 192 x 76
    };
    for (auto c : cases) {
        std::vector<uint32_t> picture(size_t(c.w) * c.h, 0x00204060);
        // The first pixel gets its own colour, so finding it at the box's top left corner also
        // shows that the picture is not flipped.
        picture[0] = 0x7F0000FF; // the top byte is ignored
        host_thumbnail_capture(picture.data(), c.w, c.h);
        ASSERT_TRUE(host_states.capture_ready);
        Box b = picture_box(host_states.capture_pixels);
        EXPECT_EQ(b.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(b.top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(b.right, c.right) << c.w << "x" << c.h;
        EXPECT_EQ(b.bottom, c.bottom) << c.w << "x" << c.h;
        // 0x7F0000FF comes out as 0xFF0000FF: the colour bytes survive and the top byte is forced
        // to FF.
        EXPECT_EQ(host_states.capture_pixels[c.top * HOST_THUMB_W + c.left], 0xFF0000FFu);
        // In the 1 x 1 picture the marked pixel is the only one, so the fill colour appears
        // nowhere.
        if (c.w > 1) {
            EXPECT_EQ(host_states.capture_pixels[c.bottom * HOST_THUMB_W + c.right], 0xFF204060u);
        }
    }
    // Nothing to reduce keeps the last capture.
    host_thumbnail_capture(nullptr, 256, 240);
    uint32_t one = 1;
    host_thumbnail_capture(&one, 0, 1);
    // The centre pixel still has the fill colour of the 600 x 240 picture; a capture of `one`
    // would have changed it.
    EXPECT_EQ(host_states.capture_pixels[54 * HOST_THUMB_W + 96], 0xFF204060u);
}

TEST_F(Slots, SlotPathsKeepTheQuickSaveFilesExtension)
{
    // Slots count from 0 but file names from 01. Only the last dot of the file name starts an
    // extension: the dot in the folder a.b does not count, nor does a leading dot, and the name ..
    // is taken as a whole.
    struct {
        const char *state, *want;
        int slot;
    } cases[] = {
        {"saves/Game.veriraze", "saves/Game.slot12.veriraze", 11},
        {"saves/Game", "saves/Game.slot01", 0},
        {"saves/.hidden", "saves/.hidden.slot01", 0},
        {"a.b/Game.x.state", "a.b/Game.x.slot03.state", 2},
        {"saves/..", "saves/...slot01", 0},
    };
    for (auto c : cases) {
        std::snprintf(host_states.state_path, sizeof host_states.state_path, "%s", c.state);
        char path[1300];
        host_slot_path(c.slot, path, sizeof path);
        EXPECT_STREQ(path, c.want) << c.state;
    }
}

TEST_F(Slots, SaveWritesTheStateAndAThumbnailTiedToIt)
{
    std::vector<uint32_t> picture(256 * 240, 0x00AABBCC);
    host_thumbnail_capture(picture.data(), 256, 240);
    // Saving and loading take no slot argument; they act on selected_slot.
    host_states.selected_slot = 4;
    fm::frame = 77;
    CaptureStdout();
    host_slot_save();
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=77 State saved\n");
    EXPECT_EQ(host_read_file(slot_file(4)), "state");
    const std::string thumb = host_read_file(slot_file(4) + ".thumb");
    ASSERT_EQ(thumb.size(), HOST_THUMB_FILE_SIZE);
    uint8_t digest[20];
    // The thumbnail file opens with the 20-byte SHA-1 of the slot's contents, which is how a
    // thumbnail is matched to its state; four bytes per pixel follow.
    host_sha1("state", 5, digest);
    EXPECT_EQ(std::memcmp(thumb.data(), digest, 20), 0);
    for (size_t i = 20; i < thumb.size(); i += 4)
        ASSERT_EQ(uint8_t(thumb[i + 3]), 0xFF) << i;
    // B, G, R, A of the picture's first column (x 38).
    EXPECT_EQ(thumb.substr(20 + 38 * 4, 4), std::string("\xCC\xBB\xAA\xFF", 4));
    // No refresh is called here: the save itself has to bring the slot's entry up to date.
    const StateSlot &s = host_states.slots[4];
    EXPECT_TRUE(s.present);
    EXPECT_TRUE(s.thumbnail.valid);
    EXPECT_EQ(std::strlen(s.label), 16u); // "YYYY-MM-DD HH:MM"
    // The same pixel as in the file: the value 0xFFAABBCC is stored there lowest byte first, as CC
    // BB AA FF.
    EXPECT_EQ(s.thumbnail.pixels[38], 0xFFAABBCCu);

    // Saving again without a new capture: the same pixels, the new digest.
    fm::next_state = "state two";
    host_slot_save();
    const std::string again = host_read_file(slot_file(4) + ".thumb");
    host_sha1("state two", 9, digest);
    EXPECT_EQ(std::memcmp(again.data(), digest, 20), 0);
    EXPECT_EQ(again.substr(20), thumb.substr(20));
}

TEST_F(Slots, LoadHandsTheBytesOverClosesTheBrowserAndEmptiesTheHistory)
{
    host_slot_save();
    host_rewind_capture(1);
    // One entry must exist first, or the empty history checked after the load would prove nothing.
    ASSERT_EQ(host_states.history_count, 1);
    ASSERT_TRUE(host_browser_open(false));
    CaptureStdout();
    host_slot_load();
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=0 State loaded\n");
    EXPECT_EQ(fm::loaded, std::vector<std::string>{"state"});
    EXPECT_FALSE(host_browser_is_open());
    EXPECT_EQ(host_states.history_count, 0);
}

TEST_F(Slots, RefusalsAndTheirMessages)
{
    host_states.selected_slot = 2;
    struct {
        const char *what;
        std::function<void()> arrange;
        void (*act)();
        const char *message;
    } cases[] = {
        {"missing slot", [] {}, host_slot_load, "No readable state in this slot"},
        {"states forbidden", [] { fm::allowed = false; }, host_slot_save,
         "Save states are unavailable during online play"},
        {"states forbidden", [] { fm::allowed = false; }, host_slot_load,
         "Save states are unavailable during online play"},
        {"serialiser fails", [] { fm::serialize_fails = true; }, host_slot_save, "out of memory"},
        {"empty state", [] { fm::next_state = ""; }, host_slot_save, "Could not write this save slot"},
        {"state too large", [] { fm::next_size = HOST_STATE_MAX_SIZE + 1; }, host_slot_save,
         "Could not write this save slot"},
    };
    for (auto &c : cases) {
        // SetUp runs again for each case to clear the fake machine's switches left by the one
        // before. It also puts selected_slot back to 0, so the slot is chosen again after it. The
        // scratch folder stays the same throughout.
        SetUp();
        host_states.selected_slot = 2;
        c.arrange();
        CaptureStdout();
        c.act();
        EXPECT_EQ(GetCapturedStdout(), std::string("[cyc states] f=0 ") + c.message + "\n") << c.what;
        EXPECT_STREQ(host_states.status, c.message) << c.what;
        // Holds for the failed saves too: a refused save leaves no file behind, not even an empty
        // one.
        EXPECT_FALSE(std::filesystem::exists(slot_file(2))) << c.what;
        EXPECT_TRUE(fm::loaded.empty()) << c.what;
    }
}

TEST_F(Slots, BadSlotAndThumbnailFilesAreRefusedAndLoseTheirThumbnails)
{
    std::vector<uint32_t> picture(256 * 240, 0x00102030);
    host_thumbnail_capture(picture.data(), 256, 240);
    host_slot_save();
    const std::string thumb = host_read_file(slot_file(0) + ".thumb");
    ASSERT_EQ(thumb.size(), HOST_THUMB_FILE_SIZE);

    struct {
        const char *what;
        std::function<void()> spoil;
        // present only says that a file is there, thumbnail that its picture is usable, loads that
        // the bytes reach the machine. An empty or oversized slot file is present yet does not
        // load, and a bad thumbnail never stops a load.
        bool present, thumbnail, loads;
    } cases[] = {
        {"intact", [] {}, true, true, true},
        {"slot edited by hand", [&] { host_write_file(slot_file(0), "statf"); }, true, false, true},
        {"thumbnail one byte short", [&] { host_write_file(slot_file(0) + ".thumb", thumb.substr(1)); }, true, false,
         true},
        {"thumbnail one byte long", [&] { host_write_file(slot_file(0) + ".thumb", thumb + "x"); }, true, false,
         true},
        {"thumbnail of another state",
         [&] {
             std::string other = thumb;
             // One flipped bit in the digest is enough; size and pixels stay right.
             other[0] ^= 1;
             host_write_file(slot_file(0) + ".thumb", other);
         },
         true, false, true},
        {"empty slot file", [&] { host_write_file(slot_file(0), ""); }, true, false, false},
        {"slot file too large",
         [&] { ASSERT_EQ(truncate(slot_file(0).c_str(), off_t(HOST_STATE_MAX_SIZE) + 1), 0); }, true, false, false},
        {"a folder by the slot's name",
         [&] {
             std::filesystem::remove(slot_file(0));
             std::filesystem::create_directory(slot_file(0));
         },
         false, false, false},
    };
    for (auto &c : cases) {
        host_write_file(slot_file(0), "state");
        host_write_file(slot_file(0) + ".thumb", thumb);
        std::error_code ec;
        std::filesystem::remove(slot_file(0), ec);
        host_write_file(slot_file(0), "state");
        c.spoil();
        // The files were changed behind the module's back, so the entry has to be read again
        // before it is checked.
        host_slot_refresh(0);
        EXPECT_EQ(host_states.slots[0].present, c.present) << c.what;
        EXPECT_EQ(host_states.slots[0].thumbnail.valid, c.thumbnail) << c.what;
        // SetUp does not run between these cases, so the record of loads is emptied by hand.
        fm::loaded.clear();
        CaptureStdout();
        host_slot_load();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(fm::loaded.size(), c.loads ? 1u : 0u) << c.what;
        if (!c.loads) {
            EXPECT_EQ(out, "[cyc states] f=0 No readable state in this slot\n") << c.what;
        }
        // The folder has to go before a file can be written under its name again; it is empty, so
        // a plain remove is enough.
        if (std::filesystem::is_directory(slot_file(0)))
            std::filesystem::remove(slot_file(0));
    }
}

TEST_F(Slots, ASlotOfExactlyTheLimitIsRead)
{
    // No save has run in this test, so the folder is made before the slot file is written by hand.
    std::filesystem::create_directories(dir.path("saves"));
    host_write_file(slot_file(0), "");
    // Growing an empty file with truncate fills it with zero bytes without writing them out. The
    // limit itself is allowed; one byte more is refused, as the table of bad files shows.
    ASSERT_EQ(truncate(slot_file(0).c_str(), off_t(HOST_STATE_MAX_SIZE)), 0);
    host_slot_load();
    ASSERT_EQ(fm::loaded.size(), 1u);
    EXPECT_EQ(fm::loaded[0].size(), HOST_STATE_MAX_SIZE);
}

TEST_F(Slots, TheLoadersRefusalLeavesTheBrowserOpen)
{
    host_slot_save();
    host_browser_open(false);
    // Set only after the save and the opening of the browser, so that just the load meets the
    // refusal. The message printed is the text the fake loader wrote to its error buffer.
    fm::load_refuses = true;
    CaptureStdout();
    host_slot_load();
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=0 save state sections do not match this machine\n");
    EXPECT_TRUE(host_browser_is_open());
}

} // namespace
