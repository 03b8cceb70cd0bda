// Named state sections and the background layer. The registry lives for the
// whole process and never forgets a name, so every test that registers runs
// in a child process of its own.
#include "runtime/states.h"

#include "tests/runtime/state_rig.h"
#include "units/units.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace state_rig;

namespace {

// Returning 0 is a valid save of zero payload bytes, so the entry's section holds just its name;
// the "test.big" test relies on that to get a clean save after two failing savers.
int save_nothing(void *, int)
{
    return 0;
}
// A loader answers 1 to accept and 0 to refuse; this one accepts whatever length it is given.
int load_any(const void *, int)
{
    return 1;
}
int check_any(const void *, int)
{
    return 1;
}

// Copies the bytes out before freeing them, because the buffer belongs to the caller after a save.
// A failed save is recorded as a test failure with its message.
std::vector<uint8_t> save_now()
{
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256] = "";
    EXPECT_TRUE(cyc_state_save_buffer(&data, &size, err, sizeof err)) << err;
    std::vector<uint8_t> b(data, data + size);
    std::free(data);
    return b;
}

// An empty string stands for success, so a test can compare one value and see the refusal text in
// the failure output.
std::string load(const std::vector<uint8_t> &bytes)
{
    char err[256] = "";
    return cyc_state_load_buffer(bytes.data(), bytes.size(), err, sizeof err) ? "" : err;
}

// The counterpart of load() for saves: the message, or an empty string on success. Freeing is
// harmless if the pointer is still null after a failure.
std::string save_error()
{
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256] = "";
    bool ok = cyc_state_save_buffer(&data, &size, err, sizeof err);
    std::free(data);
    return ok ? "" : err;
}

// Reads a little-endian word: the bytes 41 00 00 00 give 65. Each byte is widened to unsigned
// before the shift so that the top byte cannot land in a sign bit.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Payloads (after the 64-byte name) of the named sections, in file order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> named_sections(const std::vector<uint8_t> &b)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    // Sections start right after the 32-byte header. Each has a 4-byte tag and a 4-byte length,
    // followed by that many payload bytes.
    size_t at = 32;
    while (at + 8 <= b.size()) {
        uint32_t len = get32(&b[at + 4]);
        // The length counts the 64-byte name field too, so one byte of state has length 65 and
        // sits at at + 72. The name is read up to its first zero byte, which the field has because
        // names stop at 63 characters.
        if (std::memcmp(&b[at], "MOD ", 4) == 0)
            out.emplace_back(std::string(reinterpret_cast<const char *>(&b[at + 8])),
                             std::vector<uint8_t>(b.begin() + long(at + 8 + 64), b.begin() + long(at + 8 + len)));
        // Other tags are stepped over in the same way, so the walk needs no list of known
        // sections.
        at += 8 + len;
    }
    return out;
}

// A named entry with a byte of state, whose loader can be told to refuse.
uint8_t g_value;
// g_last_len keeps the length the loader last saw; 0 there tells a test that the state held no
// section for the entry.
int g_load_calls, g_last_len;
// While set, value_load records the call and then returns 0 without touching g_value.
bool g_refuse;
// A saver returns the number of bytes it wrote, or a negative number when the room is too small.
int value_save(void *buf, int size)
{
    if (size < 1)
        return -1;
    *static_cast<uint8_t *>(buf) = g_value;
    return 1;
}
// Length 0 means the loaded state has no data for this entry; it is accepted and g_value keeps its
// current value.
int value_load(const void *data, int len)
{
    g_load_calls++;
    g_last_len = len;
    if (g_refuse)
        return 0;
    if (len == 1)
        g_value = *static_cast<const uint8_t *>(data);
    return 1;
}
// Length 0 has to pass as well, or states made before the entry was registered could not be
// loaded.
int value_check(const void *, int len)
{
    return len == 0 || len == 1;
}
// Claims one byte more than the room offered, whatever that room is, and writes nothing.
int too_big(void *, int size)
{
    return size + 1;
}
int too_small(void *, int)
{
    return -1;
}

// False if the demo cartridge cannot be read, since read_file then returns an empty image and boot
// refuses it.
bool boot_demo()
{
    return boot(read_file(demo_path()), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry

TEST(StateRegistry, NamesLimitsAndReplacement)
{
    // The child starts with an empty registry, which the exact counts and indices below depend on.
    // A failed ASSERT leaves just this lambda; the child then exits with 1 and the parent reports
    // it.
    isolated([] {
        EXPECT_EQ(cyc_state_entry_count(), 0);
        EXPECT_FALSE(cyc_state_register(nullptr, save_nothing, load_any));
        EXPECT_FALSE(cyc_state_register("", save_nothing, load_any));
        EXPECT_FALSE(cyc_state_register("x", nullptr, load_any));
        EXPECT_FALSE(cyc_state_register("x", save_nothing, nullptr));
        // 63 characters plus a terminator fill the 64-byte name field exactly; 64 characters would
        // leave no room for the zero.
        EXPECT_TRUE(cyc_state_register(std::string(63, 'n').c_str(), save_nothing, load_any));
        EXPECT_FALSE(cyc_state_register(std::string(64, 'n').c_str(), save_nothing, load_any));
        EXPECT_EQ(cyc_state_entry_count(), 1);
        EXPECT_EQ(std::string(cyc_state_entry_name(0)), std::string(63, 'n'));

        // Again under the same name: same count, functions replaced, validator kept.
        ASSERT_TRUE(cyc_state_register("a", save_nothing, load_any));
        // A validator attaches to a name that is already registered, so registration has to come
        // first.
        EXPECT_FALSE(cyc_state_set_validator("missing", check_any));
        EXPECT_FALSE(cyc_state_set_validator("a", nullptr));
        EXPECT_FALSE(cyc_state_set_validator(nullptr, check_any));
        ASSERT_TRUE(cyc_state_set_validator("a", check_any));
        ASSERT_TRUE(cyc_state_register("a", value_save, value_load));
        // The 63-character name took index 0 and "a" took index 1; registering "a" a second time
        // added nothing.
        EXPECT_EQ(cyc_state_entry_count(), 2);
        EXPECT_EQ(cyc_state_entry_validator(1), check_any);
        EXPECT_EQ(cyc_state_entry_saver(1), value_save);
        EXPECT_EQ(cyc_state_find_loader("a"), value_load);
        EXPECT_EQ(cyc_state_find_loader("b"), nullptr);
        EXPECT_EQ(cyc_state_find_loader(nullptr), nullptr);

        // Out of range answers null and 0.
        for (int i : {-1, 2, 32}) {
            // The three indices are one below the start, one past the two entries in use, and one
            // past the full capacity of 32.
            EXPECT_EQ(cyc_state_entry_name(i), nullptr);
            EXPECT_EQ(cyc_state_entry_saver(i), nullptr);
            EXPECT_EQ(cyc_state_entry_validator(i), nullptr);
            EXPECT_EQ(cyc_state_entry_flag(i), 0);
        }

        // 32 entries in all; the 33rd distinct name is refused, known names still replace.
        for (int i = 2; i < 32; i++)
            ASSERT_TRUE(cyc_state_register(("entry" + std::to_string(i)).c_str(), save_nothing, load_any)) << i;
        EXPECT_FALSE(cyc_state_register("one-too-many", save_nothing, load_any));
        EXPECT_TRUE(cyc_state_register("entry5", save_nothing, load_any));
        EXPECT_EQ(cyc_state_entry_count(), 32);
    });
}

// ---------------------------------------------------------------------------
// Named sections in save states

TEST(StateNamedSections, SavedInRegistryOrderAndHandedBackOnLoad)
{
    isolated([] {
        ASSERT_TRUE(boot_demo());
        run_frames(5);
        // Taken before registration, so this state has no section for "test.value"; it is loaded
        // further down.
        std::vector<uint8_t> before_entry = save_now();
        ASSERT_TRUE(cyc_state_register("test.value", value_save, value_load));
        ASSERT_TRUE(cyc_state_set_validator("test.value", value_check));
        g_value = 0x5A;
        std::vector<uint8_t> with = save_now();
        auto sections = named_sections(with);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].first, "test.value");
        EXPECT_EQ(sections[0].second, std::vector<uint8_t>{0x5A});

        // Moved away from the saved value, so that finding 0x5A again proves the loader ran.
        g_value = 1;
        EXPECT_EQ(load(with), "");
        EXPECT_EQ(g_value, 0x5A);
        EXPECT_EQ(g_last_len, 1);
        // A state made before the entry existed: the loader sees (null, 0).
        EXPECT_EQ(load(before_entry), "");
        EXPECT_EQ(g_last_len, 0);

        // Two sections of one name: the later one counts.
        std::vector<uint8_t> twice = with;
        // The file ends with the END section, an 8-byte head without payload, so this is the
        // offset just before it.
        size_t end = twice.size() - 8;
        // 8 bytes of head, 64 of name and 1 of payload make 73. The zero fill also pads the name
        // and clears the upper three length bytes.
        std::vector<uint8_t> extra(8 + 64 + 1, 0);
        std::memcpy(&extra[0], "MOD ", 4);
        // 64 for the name plus 1 for the payload, written to the low byte of the length.
        extra[4] = 65;
        std::memcpy(&extra[8], "test.value", 10);
        extra[72] = 0x77;
        twice.insert(twice.begin() + long(end), extra.begin(), extra.end());
        EXPECT_EQ(load(twice), "");
        EXPECT_EQ(g_value, 0x77);

        // A validator that refuses fails the load before anything changes.
        std::vector<uint8_t> bad = twice;
        bad[end + 4] = 66;  // a 2-byte payload the validator refuses
        // end + 73 is just past the added section, so the new byte becomes its second payload byte
        // and matches the length of 66 (64 + 2). The framing stays valid and the validator alone
        // has a reason to refuse.
        bad.insert(bad.begin() + long(end + 73), 0x00);
        run_frames(2);
        // Taken two frames further on, so a load that stopped halfway would show up as a
        // difference.
        std::vector<uint8_t> here = save_now();
        EXPECT_EQ(load(bad), "mod state 'test.value' is incompatible; nothing loaded");
        EXPECT_TRUE(save_now() == here);
    });
}

TEST(StateNamedSections, ALoaderThatRefusesFailsTheWholeLoad)
{
    isolated([] {
        ASSERT_TRUE(boot_demo());
        // No validator is set here, so the refusal has to come from the loader itself.
        ASSERT_TRUE(cyc_state_register("test.value", value_save, value_load));
        g_value = 0x11;
        run_frames(10);
        std::vector<uint8_t> older = save_now();
        run_frames(10);
        g_value = 0x22;
        std::vector<uint8_t> here = save_now();
        int frame = cyc_frame_number;

        // The loader runs after the machine was restored; its refusal puts it all back.
        g_refuse = true;
        EXPECT_EQ(load(older), "mod state 'test.value' is incompatible; nothing loaded");
        g_refuse = false;
        EXPECT_EQ(cyc_frame_number, frame);
        EXPECT_EQ(g_value, 0x22);
        EXPECT_TRUE(save_now() == here) << "the machine is not what it was before the refused load";
        // Read after the refused load, so the check below is about the successful load alone: it
        // raises the counter by exactly one.
        uint32_t loads = cyc_state_load_count();
        EXPECT_EQ(load(older), "");
        EXPECT_EQ(cyc_state_load_count(), loads + 1);
        EXPECT_EQ(g_value, 0x11);
        EXPECT_EQ(cyc_frame_number, 10);
    });
}

TEST(StateNamedSections, AnEntryThatDoesNotFitFailsTheSave)
{
    isolated([] {
        ASSERT_TRUE(boot_demo());
        ASSERT_TRUE(cyc_state_register("test.big", too_big, load_any));
        EXPECT_EQ(save_error(), "mod state 'test.big' does not fit; nothing saved");
        // Registering the same name again swaps the saver. A negative result gives the same
        // message as a result larger than the room.
        ASSERT_TRUE(cyc_state_register("test.big", too_small, load_any));
        EXPECT_EQ(save_error(), "mod state 'test.big' does not fit; nothing saved");
        ASSERT_TRUE(cyc_state_register("test.big", save_nothing, load_any));
        EXPECT_EQ(save_error(), "");
    });
}

// ---------------------------------------------------------------------------
// Background layer

TEST(BackgroundLayer, EnableRegistersOnceAndClearsThePicture)
{
    isolated([] {
        EXPECT_EQ(cyc_state_entry_count(), 0);
        cyc_background_enable(false);
        EXPECT_EQ(cyc_state_entry_count(), 0) << "switching off registers nothing";
        cyc_background_enable(true);
        // Repeated switching must not add entries: the count stays at one after on, on, off, on.
        cyc_background_enable(true);
        cyc_background_enable(false);
        cyc_background_enable(true);
        ASSERT_EQ(cyc_state_entry_count(), 1);
        EXPECT_STREQ(cyc_state_entry_name(0), "cyc.background");
        EXPECT_EQ(cyc_state_entry_validator(0), cyc_background_state_check);

        uint32_t rgb[61440];
        EXPECT_FALSE(cyc_background_to_rgb(rgb)) << "no frame drawn yet";
        // Greyscale keeps bits 4-5 of the colour; the last pixel completes the frame.
        cyc_background.pipeline[3] = 0x2C;
        cyc_background_put_pixel(0, 5, true);
        // 5 << 6 is 0x140, and greyscale reduces 0x2C to 0x20, which together give 0x160. Without
        // greyscale the next pixel keeps the full 0x2C.
        EXPECT_EQ(cyc_background.pixels[0], 0x160);
        cyc_background_put_pixel(1, 2, false);
        EXPECT_EQ(cyc_background.pixels[1], 2 << 6 | 0x2C);
        EXPECT_FALSE(cyc_background.complete);
        // 61439 is the last of the 256 x 240 positions; writing it sets complete even though most
        // pixels were not drawn here.
        cyc_background_put_pixel(61439, 0, false);
        EXPECT_TRUE(cyc_background.complete);
        EXPECT_FALSE(cyc_background_to_rgb(nullptr));
        ASSERT_TRUE(cyc_background_to_rgb(rgb));
        // A stored pixel is a direct index into the RGB palette.
        EXPECT_EQ(rgb[0], cyc_ppu_rgb_palette()[0x160]);
        cyc_background_enable(false);
        EXPECT_FALSE(cyc_background_to_rgb(rgb));
        EXPECT_EQ(cyc_background.pixels[0], 0);
    });
}

TEST(BackgroundLayer, RecordChecks)
{
    isolated([] {
        std::vector<uint8_t> record(CYC_BACKGROUND_RECORD_SIZE, 0);
        std::memcpy(record.data(), "BG01", 4);
        auto check = [](const std::vector<uint8_t> &r) { return cyc_background_state_check(r.data(), int(r.size())); };
        std::vector<uint8_t> short_record(record.begin(), record.end() - 1);
        std::vector<uint8_t> pipe64 = record;
        // Bytes 4 to 7 of the record are the four pipeline entries. They hold 6-bit colours, so 64
        // is the first value out of range.
        pipe64[7] = 64;
        std::vector<uint8_t> pixel512 = record;
        // Pixels follow from byte 8, two bytes each, low byte first. A 2 in the high byte of pixel
        // 300 makes it 512, one above the 9-bit maximum of 511.
        pixel512[8 + 2 * 300 + 1] = 2;
        std::vector<uint8_t> magic = record;
        magic[3] = '2';

        // Off: anything is acceptable, and ignored.
        cyc_background_enable(false);
        for (const auto *r : {&short_record, &pipe64, &pixel512, &magic})
            EXPECT_EQ(check(*r), 1);
        EXPECT_EQ(cyc_background_state_save(nullptr, 0), 0);
        EXPECT_EQ(cyc_background_state_load(pixel512.data(), int(pixel512.size())), 1);

        cyc_background_enable(true);
        EXPECT_EQ(check(record), 1);
        EXPECT_EQ(cyc_background_state_check(nullptr, 0), 1);
        for (const auto *r : {&short_record, &pipe64, &pixel512, &magic}) {
            EXPECT_EQ(check(*r), 0);
            // The loader repeats the checks itself and does not depend on the validator having run
            // first.
            EXPECT_EQ(cyc_background_state_load(r->data(), int(r->size())), 0);
        }
        std::vector<uint8_t> out(CYC_BACKGROUND_RECORD_SIZE);
        EXPECT_EQ(cyc_background_state_save(out.data(), int(out.size()) - 1), -1);
        cyc_background.pixels[3] = 0x1FF;
        cyc_background.pipeline[2] = 0x3F;
        ASSERT_EQ(cyc_background_state_save(out.data(), int(out.size())), CYC_BACKGROUND_RECORD_SIZE);
        EXPECT_EQ(std::memcmp(out.data(), "BG01", 4), 0);
        EXPECT_EQ(out[6], 0x3F);
        // Pixel 3 starts at 8 + 2 * 3 = 14, and 0x1FF is stored there as FF 01.
        EXPECT_EQ(out[8 + 6], 0xFF);
        EXPECT_EQ(out[8 + 7], 0x01);
        cyc_background_enable(true);
        EXPECT_EQ(cyc_background_state_load(out.data(), int(out.size())), 1);
        EXPECT_EQ(cyc_background.pixels[3], 0x1FF);
        // A loaded record counts as a whole picture, although no last pixel was drawn in this
        // test.
        EXPECT_TRUE(cyc_background.complete);
        EXPECT_EQ(cyc_background_state_load(nullptr, 0), 1);
        EXPECT_FALSE(cyc_background.complete);
    });
}

TEST(BackgroundLayer, ThePpuDrawsItAndStatesCarryIt)
{
    isolated([] {
        ASSERT_TRUE(boot_demo());
        run_frames(40);
        std::vector<uint8_t> layer_off = save_now();
        ASSERT_EQ(named_sections(layer_off).size(), 0u) << "nothing registered yet";

        cyc_background_enable(true);
        cyc_run_frame();
        uint32_t rgb[61440];
        ASSERT_TRUE(cyc_background_to_rgb(rgb)) << "a whole frame was drawn";
        // Without sprites in front the layer is the frame itself.
        const uint16_t *frame = cyc_frame_indices();
        size_t same = 0;
        for (size_t i = 0; i < 61440; i++)
            same += cyc_background.pixels[i] == frame[i];
        // The threshold is 55296 of 61440 pixels, which leaves a tenth for places where a sprite
        // covers the background.
        EXPECT_GT(same, 61440u * 9 / 10);

        std::vector<uint8_t> layer_on = save_now();
        auto sections = named_sections(layer_on);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].first, "cyc.background");
        EXPECT_EQ(sections[0].second.size(), size_t(CYC_BACKGROUND_RECORD_SIZE));
        // A copy is needed because the loads below overwrite the live picture.
        std::vector<uint16_t> pixels(cyc_background.pixels, cyc_background.pixels + 61440);

        // A state made while the layer was off clears the picture until the next frame.
        EXPECT_EQ(load(layer_off), "");
        EXPECT_FALSE(cyc_background_to_rgb(rgb));
        EXPECT_EQ(load(layer_on), "");
        ASSERT_TRUE(cyc_background_to_rgb(rgb));
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), cyc_background.pixels));

        // A malformed record fails the whole load and changes nothing.
        std::vector<uint8_t> bad = layer_on;
        size_t at = bad.size() - 8 - CYC_BACKGROUND_RECORD_SIZE;  // the record ends before "END "
        ASSERT_EQ(std::memcmp(&bad[at], "BG01", 4), 0);
        // Byte 4 is the first pipeline entry, and 64 is just past its 6-bit range.
        bad[at + 4] = 64;
        run_frames(3);
        std::vector<uint8_t> here = save_now();
        EXPECT_EQ(load(bad), "mod state 'cyc.background' is incompatible; nothing loaded");
        EXPECT_TRUE(save_now() == here);

        // Switched off, the layer saves only its name.
        cyc_background_enable(false);
        // The entry stays registered after switching off, so its section is still written, with a
        // length of 64 and nothing after the name.
        auto off_sections = named_sections(save_now());
        ASSERT_EQ(off_sections.size(), 1u);
        EXPECT_TRUE(off_sections[0].second.empty());
    });
}
