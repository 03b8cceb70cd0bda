// Save states: a state taken at a frame boundary continues exactly like the
// uninterrupted run, and every malformed or foreign state is refused with its
// message while the running machine stays exactly as it was.
#include "runtime/states.h"

#include "platform/checksum.h"
#include "runtime/build_target.h"
#include "tests/fuzz/state_load_input.h"
#include "tests/runtime/state_rig.h"
#include "units/units.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace state_rig;

namespace {

struct Buffer {
    std::vector<uint8_t> bytes;
};

// Returns an owned copy and frees the buffer from the save. After a failed save the result is
// empty and the failure is already recorded, so callers do not check again.
Buffer save_now()
{
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256] = "";
    EXPECT_TRUE(cyc_state_save_buffer(&data, &size, err, sizeof err)) << err;
    Buffer b;
    if (data)
        b.bytes.assign(data, data + size);
    std::free(data);
    return b;
}

// Success is the empty string and a refusal is its message, which lets one comparison cover both
// the result and the wording.
std::string load(const std::vector<uint8_t> &bytes)
{
    char err[256] = "";
    if (cyc_state_load_buffer(bytes.data(), bytes.size(), err, sizeof err))
        return "";
    return err;
}

// Little-endian read, the order in which header fields, tags and lengths are stored.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of get32: 0xFFFFFFF0 is stored as F0 FF FF FF.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// Offset of the first section with this tag (its 8-byte head), or npos.
uint32_t tag_of(const char *tag)
{
    // Packs the four characters in the order get32 reads them, so a tag can be compared as one
    // number: "CPU " becomes 0x20555043. Going through uint8_t keeps a negative char from spilling
    // into the upper bits.
    return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 | uint32_t(uint8_t(tag[2])) << 16 |
           uint32_t(uint8_t(tag[3])) << 24;
}

// Walks the sections from the end of the 32-byte header. If a tag occurs twice the first one is
// returned; if it does not occur, or damaged lengths lead past the end, the result is npos.
size_t section_at(const std::vector<uint8_t> &b, const char *tag)
{
    uint32_t want = tag_of(tag);
    size_t at = 32;
    while (at + 8 <= b.size()) {
        if (get32(&b[at]) == want)
            return at;
        // Even an empty section moves the walk on by 8 bytes, so it ends. The length is widened
        // before the addition so that a huge one passes the end instead of wrapping round.
        at += 8 + size_t(get32(&b[at + 4]));
    }
    return std::string::npos;
}

// A copy without the section at `at`.
std::vector<uint8_t> without(const std::vector<uint8_t> &b, size_t at)
{
    // Drops the 8-byte head together with its payload, so the sections behind it stay readable.
    // `at` must be a real section offset, not npos.
    std::vector<uint8_t> out(b.begin(), b.begin() + long(at));
    out.insert(out.end(), b.begin() + long(at + 8 + get32(&b[at + 4])), b.end());
    return out;
}

// A copy with a section inserted before the one at `at`.
std::vector<uint8_t> with_section(const std::vector<uint8_t> &b, size_t at, const char *tag,
                                  const std::vector<uint8_t> &payload)
{
    // The length is taken from the payload given, so the result is correctly framed and a refusal
    // comes from the content or from the section being there at all.
    std::vector<uint8_t> head(8);
    put32(&head[0], tag_of(tag));
    put32(&head[4], uint32_t(payload.size()));
    std::vector<uint8_t> out(b.begin(), b.begin() + long(at));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), b.begin() + long(at), b.end());
    return out;
}

// Tests insert extra sections here, in front of END, because bytes after END are refused as
// trailing.
size_t end_at(const std::vector<uint8_t> &b)
{
    return section_at(b, "END ");
}

// Everything a failed load must leave alone: the whole state image, the frame
// number and the facade's settings.
struct MachineSnapshot {
    std::vector<uint8_t> state;
    int32_t frame;
    CycMachineSettings settings;
};

// Saves the running machine, so it relies on a save leaving that machine as it was.
MachineSnapshot snapshot()
{
    MachineSnapshot s;
    s.state = save_now().bytes;
    s.frame = cyc_frame_number;
    s.settings = cyc_machine;
    return s;
}

// Compares the live frame number and settings first, then saves again and compares whole images.
// `what` names the case, since many cases share this check.
void expect_unchanged(const MachineSnapshot &before, const std::string &what)
{
    EXPECT_EQ(cyc_frame_number, before.frame) << what;
    EXPECT_EQ(std::memcmp(&cyc_machine, &before.settings, sizeof cyc_machine), 0) << what;
    std::vector<uint8_t> now = save_now().bytes;
    EXPECT_TRUE(now == before.state) << "a refused load changed the machine: " << what;
}

// Each test starts from the demo cartridge with seed 0 on NTSC, 30 frames in. The tests depend on
// that 30, for example in the header's frame field.
class StateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot(read_file(demo_path()), 0)) << demo_path();
        run_frames(30);
    }
    // Runs even when an ASSERT ends a test early, so host hooks from one test do not add a HOST
    // section to the saves of the next.
    void TearDown() override { cyc_state_set_host_section(nullptr); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Round trips

struct RomCase {
    // Becomes part of the test's name, so it may contain just letters, digits and underscores.
    const char *name;
    std::string path;
    int frames;
};

class StateContinuation : public ::testing::TestWithParam<RomCase> {};

// Runs the ROM once without a break and records 20 frames, then boots again with another seed,
// loads the state and expects the same 20 states and pictures.
TEST_P(StateContinuation, LoadedInAFreshMachineContinuesLikeTheUninterruptedRun)
{
    const RomCase &c = GetParam();
    std::vector<uint8_t> image = read_file(c.path);
    if (image.empty())
        GTEST_SKIP() << "missing " << c.path;
    ASSERT_TRUE(boot(image, 1));
    run_frames(c.frames);
    std::vector<uint8_t> saved = save_now().bytes;
    // Offset 28 of the header holds the frame number, which starts at 0 with each boot.
    ASSERT_EQ(get32(&saved[28]), uint32_t(c.frames));
    std::vector<std::vector<uint8_t>> straight;
    std::vector<std::vector<uint16_t>> pictures;
    for (int i = 0; i < 20; i++) {
        cyc_run_frame();
        straight.push_back(save_now().bytes);
        // The picture is copied because cyc_frame_indices gives the current frame, which the next
        // run replaces.
        pictures.emplace_back(cyc_frame_indices(), cyc_frame_indices() + 61440);
    }

    // Another seed gives another alignment and RAM pattern: the state must replace all of it.
    ASSERT_TRUE(boot(image, 2));
    // A few frames in the second machine move its clocks and memory away from the saved state
    // before the load.
    run_frames(3);
    ASSERT_EQ(load(saved), "");
    EXPECT_EQ(cyc_frame_number, c.frames);
    // Checked before any frame runs, so a field that is lost in loading shows up here and not as a
    // later divergence.
    EXPECT_TRUE(save_now().bytes == saved) << "the loaded machine saves other bytes";
    for (int i = 0; i < 20; i++) {
        cyc_run_frame();
        // Stops at the first difference, since the frames after it would differ as well. With 100
        // frames before the save, i = 0 reports frame 101.
        ASSERT_TRUE(save_now().bytes == straight[size_t(i)]) << c.name << ": diverged at frame " << c.frames + i + 1;
        ASSERT_TRUE(std::equal(pictures[size_t(i)].begin(), pictures[size_t(i)].end(), cyc_frame_indices()));
    }
}

// A ROM whose file is not there is skipped by the test body, so the suite also runs without the
// public test ROMs.
INSTANTIATE_TEST_SUITE_P(
    Roms, StateContinuation,
    ::testing::Values(RomCase{"demo", demo_path(), 100},
                      RomCase{"ppu_vbl_nmi", rom_path("ppu_vbl_nmi/ppu_vbl_nmi.nes"), 100},
                      RomCase{"apu_test", rom_path("apu_test/apu_test.nes"), 100},
                      RomCase{"instr_official", rom_path("instr_test-v5/official_only.nes"), 100},
                      RomCase{"accuracycoin", rom_path("accuracycoin/AccuracyCoin.nes"), 100}),
    [](const ::testing::TestParamInfo<RomCase> &info) { return std::string(info.param.name); });

TEST_F(StateFixture, HeaderFieldsAndSectionOrder)
{
    std::vector<uint8_t> b = save_now().bytes;
    EXPECT_EQ(std::memcmp(b.data(), "VERIRAZE", 8), 0);
    // A plain NTSC machine writes version 2. With a Zapper it writes 3, and a PAL machine writes
    // 4, as ZapperAndRegionSections checks.
    EXPECT_EQ(get32(&b[8]), 2u);
    EXPECT_EQ(get32(&b[12]), cyc_prg_hash());
    EXPECT_EQ(get32(&b[20]), cyc_state_layout_hash());
    // The translated program's name ("game"); a build without one counts the empty string.
    const char *name = cyc_build_target.program_name ? cyc_build_target.program_name : "";
    EXPECT_EQ(get32(&b[24]), cyc_crc32(0, reinterpret_cast<const uint8_t *>(name), std::strlen(name)));
    EXPECT_EQ(get32(&b[16]), cyc_build_target.meta_hash);
    EXPECT_EQ(get32(&b[28]), 30u);
    const char *order[] = {"CPU ", "HW  ", "TIME", "CART", "CHRR", "PPU ", "PICI", "PICL",
                           "PICB", "PICR", "APU ", "AOUT", "TRAC", "END "};
    // Some sizes follow from the picture: PICI has two bytes and PICB one byte for each of 61440
    // pixels, and PICL has 6 bytes for each of 240 lines. A change to a saved structure has to be
    // carried over here.
    const uint32_t sizes[] = {20, 2072, 8, 133720, 8192, 4856, 122880, 1440, 61440, 344, 132, 67728, 12, 0};
    size_t at = 32;
    for (size_t i = 0; i < 14; i++) {
        ASSERT_LE(at + 8, b.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[at]), 4), order[i]);
        EXPECT_EQ(get32(&b[at + 4]), sizes[i]) << order[i];
        at += 8 + get32(&b[at + 4]);
    }
    // END must finish exactly at the end of the file: 32 header bytes, 14 heads of 8 and 402844
    // payload bytes make 402988.
    EXPECT_EQ(at, b.size());
}

TEST(StateLayout, HashOfTheTwelveValues)
{
    // Several values are the section sizes from the test above, such as 20 for CPU, 133720 for
    // CART and 344 for PICR. Changing one of those sizes changes the hash, and states saved before
    // are then refused as coming from another build.
    const uint64_t values[12] = {20, 2072, 133720, 4856, 132, 0, 6, 0, 67728,
                                 0x505055484C450001ull, 0x4E41544956450001ull, 344};
    // Twelve values of 8 bytes, each written low byte first, so the hash does not depend on the
    // byte order of the host.
    uint8_t bytes[96];
    for (int i = 0; i < 12; i++)
        for (int k = 0; k < 8; k++)
            bytes[8 * i + k] = uint8_t(values[i] >> (8 * k));
    EXPECT_EQ(cyc_state_layout_hash(), plat_fnv1a32(bytes, sizeof bytes));
}

// ---------------------------------------------------------------------------
// Refusals

struct Corruption {
    const char *what;
    // Takes its argument by value and edits that copy, so the good state stays intact for the next
    // case. An empty result means the edit could not be made.
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> edit;
    const char *message;
};

// A byte inside the payload of a section.
std::function<std::vector<uint8_t>(std::vector<uint8_t>)> poke(const char *tag, size_t offset,
                                                               std::vector<uint8_t> value)
{
    // The lambda runs long after poke has returned, so it owns copies of the tag and the value.
    std::string t(tag, 4);
    return [t, offset, value](std::vector<uint8_t> b) {
        size_t at = section_at(b, t.c_str());
        if (at == std::string::npos)
            return std::vector<uint8_t>();
        // The offset counts from the start of the payload, behind the 8-byte head. Bytes are
        // overwritten in place and the length stays the same, so offset plus value must fit inside
        // the section.
        std::copy(value.begin(), value.end(), b.begin() + long(at + 8 + offset));
        return b;
    };
}

std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST_F(StateFixture, EveryCorruptionIsRefusedWithItsMessageAndChangesNothing)
{
    // These three texts are shared by groups of cases. Which one appears shows which check refused
    // the state, so a case that fails for the wrong reason is noticed.
    const char *mismatch = "save state sections do not match this machine";
    const char *clock = "save state has incompatible region or invalid clock phase";
    const char *budget = "invalid CPU budget enhancement state";
    const std::vector<Corruption> cases = {
        {"31 bytes", [](auto b) { b.erase(b.begin() + 31, b.end()); return b; }, "not a save state"},
        {"header only", [](auto b) { b.erase(b.begin() + 32, b.end()); return b; }, "truncated save state"},
        {"magic", [](auto b) { b[0] = 'X'; return b; }, "not a save state"},
        {"version 0", [](auto b) { b[8] = 0; return b; }, "save state of another version"},
        {"version 5", [](auto b) { b[8] = 5; return b; }, "save state of another version"},
        {"program hash", [](auto b) { b[12] ^= 1; return b; }, "save state of another program"},
        {"metadata hash", [](auto b) { b[16] ^= 1; return b; }, "save state of another program"},
        {"program name", [](auto b) { b[24] ^= 1; return b; }, "save state of another program"},
        {"layout hash", [](auto b) { b[20] ^= 1; return b; }, "save state of another build"},
        {"trailing byte", [](auto b) { b.push_back(0); return b; }, "trailing bytes after the save state"},
        {"cut in a section", [](auto b) { b.erase(b.end() - 20, b.end()); return b; }, "truncated save state"},
        {"no END", [](auto b) { b.erase(b.end() - 8, b.end()); return b; }, "truncated save state"},
        {"huge length", [](auto b) { put32(&b[36], 0xFFFFFFF0u); return b; }, "truncated save state"},
        {"too many sections",
         [](auto b) {
             // Puts 256 empty sections in front of the 14 real ones, 270 in all. Each is correctly
             // framed, so it is their number that the loader objects to.
             std::vector<uint8_t> out(b.begin(), b.begin() + 32);
             for (int i = 0; i < 256; i++) {
                 std::vector<uint8_t> head = le32(tag_of("JUNK"));
                 // The four added zero bytes are the length, which makes an 8-byte section without
                 // payload.
                 head.resize(8, 0);
                 out.insert(out.end(), head.begin(), head.end());
             }
             out.insert(out.end(), b.begin() + 32, b.end());
             return out;
         },
         "truncated save state"},
        {"no CPU", [](auto b) { return without(b, section_at(b, "CPU ")); }, mismatch},
        {"CPU flag 2", poke("CPU ", 6, {2}), mismatch},
        {"CPU jammed 7", poke("CPU ", 17, {7}), mismatch},
        {"HW irq line 2", poke("HW  ", 22, {2}), mismatch},
        {"HW tick 13", poke("HW  ", 0, {13}), clock},
        {"HW align 4", poke("HW  ", 1, {4}), clock},
        {"HW cycles far from the PPU", poke("HW  ", 8 + 4, {0x10}), clock},
        {"HW cycles huge", poke("HW  ", 8 + 7, {0xFF}), clock},
        {"PPU dot clock a line and more behind the clock",
         [](auto b) {
             // The offset goes past the section head to the native part of the PPU registers. The
             // dot clock lies there, and the start of the frame is the 8-byte value right behind
             // it.
             size_t at = section_at(b, "PPU ") + 8 + offsetof(CycPpuRegisters, nat) + offsetof(CycPpuNative, dot_clock);
             uint64_t dot = 0, start = 0;
             for (int k = 0; k < 8; k++) {
                 dot |= uint64_t(b[at + k]) << (8 * k);
                 start |= uint64_t(b[at + 8 + k]) << (8 * k);
             }
             // Move the frame with it, so only the distance to the master clock is wrong.
             dot -= 342;
             // A scanline has 341 dots, so 342 is one dot more than a line. Moving one value alone
             // would also break the distance between the two, and another check could refuse the
             // state first.
             start -= 342;
             for (int k = 0; k < 8; k++) {
                 b[at + k] = uint8_t(dot >> (8 * k));
                 b[at + 8 + k] = uint8_t(start >> (8 * k));
             }
             return b;
         },
         clock},
        {"CART prg page past the ROM", poke("CART", offsetof(CycCartState, prg_off), le32(0x40000)), mismatch},
        {"CART prg page not aligned", poke("CART", offsetof(CycCartState, prg_off) + 4, le32(0x1001)), mismatch},
        {"CART chr page past the buffer", poke("CART", offsetof(CycCartState, chr_off), le32(0x100000)),
         mismatch},
        {"CART mapper", poke("CART", offsetof(CycCartState, mapper), {7}), mismatch},
        {"CART mirroring 4", poke("CART", offsetof(CycCartState, mirroring), {4}), mismatch},
        {"CART PRG-RAM total", poke("CART", offsetof(CycCartState, prg_ram_total), le32(0x40000)), mismatch},
        {"CART PRG-RAM bank", poke("CART", offsetof(CycCartState, prg_ram_offset), le32(0x2000)), mismatch},
        {"CART Datach count", poke("CART", offsetof(CycCartState, datach) + 192, le32(193)), mismatch},
        {"CHRR missing", [](auto b) { return without(b, section_at(b, "CHRR")); }, mismatch},
        {"CHRR short",
         [](auto b) {
             size_t at = section_at(b, "CHRR");
             std::vector<uint8_t> out = without(b, at);
             // After the removal, `at` is the offset of the section that followed, so the
             // replacement lands in the old place. Just its length is wrong, 8191 instead of 8192.
             return with_section(out, at, "CHRR", std::vector<uint8_t>(8191));
         },
         mismatch},
        {"PICR 343 bytes",
         [](auto b) {
             size_t at = section_at(b, "PICR");
             std::vector<uint8_t> out = without(b, at);
             return with_section(out, at, "PICR", std::vector<uint8_t>(343));
         },
         mismatch},
        {"PPU scanline", poke("PPU ", offsetof(CycPpuRegisters, scanline), {0x00, 0x10}), mismatch},
        {"PPU fine x", poke("PPU ", offsetof(CycPpuRegisters, fine_x), {8}), mismatch},
        {"PPU palette entry", poke("PPU ", offsetof(CycPpuRegisters, palette_ram) + 3, {0x40}), mismatch},
        {"PPU sprite count", poke("PPU ", offsetof(CycPpuRegisters, nat) + offsetof(CycPpuNative, cur_sprite_count),
                                  {9}),
         mismatch},
        {"PPU dot clock past its frame",
         poke("PPU ", offsetof(CycPpuRegisters, nat) + offsetof(CycPpuNative, dot_clock),
              {0, 0, 0, 0, 0, 0, 0, 0x10}),
         mismatch},
        {"picture pixel 512", poke("PICI", 2 * 1000, {0x00, 0x02}), mismatch},
        {"background flag 2", poke("PICB", 77, {2}), mismatch},
        {"line snapshot fine x", poke("PICL", 6 * 10 + 2, {9}), mismatch},
        {"scratch tile palette", poke("PICR", offsetof(CycPpuNativeScratch, tile_buf) + 2, {4}), mismatch},
        {"APU duty step", poke("APU ", offsetof(CycApuState, pulse1_duty_step), {8}), mismatch},
        {"APU noise period 0", poke("APU ", offsetof(CycApuState, noise_period), {0, 0}), mismatch},
        {"AOUT ring position", poke("AOUT", 16, le32(32768)), mismatch},
        {"AOUT version", poke("AOUT", 0, le32(9)), mismatch},
        {"TRAC short",
         [](auto b) {
             size_t at = section_at(b, "TRAC");
             std::vector<uint8_t> out = without(b, at);
             // 11 bytes where the layout has 12; order and framing stay correct.
             return with_section(out, at, "TRAC", std::vector<uint8_t>(11));
         },
         mismatch},
        {"TIME missing in version 2", [](auto b) { return without(b, section_at(b, "TIME")); }, budget},
        {"TIME in version 1", [](auto b) { b[8] = 1; return b; }, budget},
        {"TIME line 263", poke("TIME", 2, {7, 1}), budget},
        {"TIME active without a line", poke("TIME", 4, {1}), budget},
        {"TIME padding", poke("TIME", 7, {1}), budget},
        {"ZAPP in version 2",
         [](auto b) { return with_section(b, end_at(b), "ZAPP", std::vector<uint8_t>(24)); },
         "invalid Zapper state"},
        {"version 3 without ZAPP", [](auto b) { b[8] = 3; return b; }, "invalid Zapper state"},
        {"REGN in version 2",
         [](auto b) { return with_section(b, end_at(b), "REGN", std::vector<uint8_t>(8)); }, clock},
        {"version 4 on NTSC",
         [](auto b) {
             // Version 4 and a REGN section belong together, and region 1 is PAL. The state is
             // therefore consistent in itself and is refused because this machine runs as NTSC.
             b[8] = 4;
             std::vector<uint8_t> regn(8);
             regn[0] = 1;
             return with_section(b, end_at(b), "REGN", regn);
         },
         clock},
        {"disk RAM section",
         [](auto b) { return with_section(b, end_at(b), "FDSM", std::vector<uint8_t>(16)); },
         "save state of a disk program"},
        {"disk host section",
         [](auto b) { return with_section(b, end_at(b), "FDSH", std::vector<uint8_t>(16)); },
         "save state of a disk program"},
        {"HOST without hooks",
         [](auto b) { return with_section(b, end_at(b), "HOST", std::vector<uint8_t>(40)); },
         "save state's host section does not match this host"},
    };
    // Each case edits this one image, so a case differs from a loadable state by its own edit
    // alone.
    std::vector<uint8_t> good = save_now().bytes;
    MachineSnapshot before = snapshot();
    for (const Corruption &c : cases) {
        std::vector<uint8_t> bad = c.edit(good);
        // Catches a poke whose section was not found; without this the empty input would be
        // refused too and would hide the mistake.
        ASSERT_FALSE(bad.empty()) << c.what;
        EXPECT_EQ(load(bad), c.message) << c.what;
        // The cases share one machine, so a change let through here would also spoil the
        // comparisons after it.
        expect_unchanged(before, c.what);
    }
    // And the good state still loads.
    EXPECT_EQ(load(good), "");
}

TEST_F(StateFixture, ZapperAndRegionSections)
{
    // A state with a Zapper is version 3 and carries ZAPP; loading a version-2
    // state on a machine with a Zapper detaches it.
    std::vector<uint8_t> plain = save_now().bytes;
    ASSERT_TRUE(cyc_zapper_set_port(2));
    // Aims at x 100, y 50 with the trigger held, so the saved section carries values other than
    // the defaults.
    cyc_zapper_set(100, 50, true);
    std::vector<uint8_t> zap = save_now().bytes;
    EXPECT_EQ(get32(&zap[8]), 3u);
    size_t z = section_at(zap, "ZAPP");
    ASSERT_NE(z, std::string::npos);
    EXPECT_EQ(get32(&zap[z + 4]), 24u);
    // The port is at byte 20 of the 24-byte payload.
    EXPECT_EQ(zap[z + 8 + 20], 2);

    // Builds a ZAPP section with chosen times: the counter goes to payload bytes 0 to 7 and the
    // end of the light to bytes 8 to 15, both low byte first.
    auto light = [&](uint64_t counter, uint64_t until) {
        std::vector<uint8_t> b = zap;
        for (int k = 0; k < 8; k++) {
            b[z + 8 + k] = uint8_t(counter >> (8 * k));
            b[z + 16 + k] = uint8_t(until >> (8 * k));
        }
        return b;
    };
    // The two loads mark the limit from both sides: an end 6820 past the counter is accepted and
    // 6821 is refused.
    EXPECT_EQ(load(light(1000, 1000 + 6821)), "invalid Zapper state");
    EXPECT_EQ(load(light(1000, 1000 + 6820)), "");
    std::vector<uint8_t> bad_port = zap;
    bad_port[z + 8 + 20] = 3;
    EXPECT_EQ(load(bad_port), "invalid Zapper state");
    std::vector<uint8_t> bad_aim = zap;
    bad_aim[z + 8 + 18] = 240;  // y 240 is below the picture
    EXPECT_EQ(load(bad_aim), "invalid Zapper state");

    ASSERT_EQ(load(plain), "");
    CycZapperState zs;
    cyc_zapper_state(&zs);
    // The plain state has no ZAPP section, and loading it resets the port to 0 and the aim to -1
    // instead of leaving the attached Zapper in place.
    EXPECT_EQ(zs.port, 0u);
    EXPECT_EQ(cyc_machine.aim_x, -1);

    // An NTSC state on a PAL machine is refused; a PAL state carries REGN.
    ASSERT_TRUE(boot(read_file(demo_path()), 3, 1));
    run_frames(5);
    // A version-2 state carries no REGN section and counts as NTSC, so the PAL machine refuses it.
    EXPECT_EQ(load(plain), "save state has incompatible region or invalid clock phase");
    std::vector<uint8_t> pal = save_now().bytes;
    EXPECT_EQ(get32(&pal[8]), 4u);
    size_t r = section_at(pal, "REGN");
    ASSERT_NE(r, std::string::npos);
    EXPECT_EQ(pal[r + 8], 1);
    std::vector<uint8_t> phase = pal;
    // The second byte of REGN is a clock phase, and 5 is outside its range.
    phase[r + 9] = 5;
    EXPECT_EQ(load(phase), "save state has incompatible region or invalid clock phase");
    EXPECT_EQ(load(pal), "");
    // The region is set for the process, not for one test, so it goes back to NTSC here.
    cyc_set_region(0);
}

// ---------------------------------------------------------------------------
// Host section

namespace {
// g_host_applied counts just the calls that apply, which separates them from the checking calls of
// host_load.
int g_host_saved, g_host_applied;
bool g_host_accepts = true;
// Works in two steps: without a buffer, or with less than 4 bytes of room, it writes nothing and
// returns the size it needs; with enough room it writes the section and returns the same 4.
size_t host_save(void *buf, size_t size)
{
    if (buf && size >= 4) {
        std::memcpy(buf, "HST1", 4);
        g_host_saved++;
    }
    return 4;
}
// Called with apply false to check and with apply true to take the data over. The checks come
// first, so a refusal leaves no trace in the counter.
bool host_load(const void *data, size_t len, bool apply)
{
    if (!g_host_accepts || len != 4 || std::memcmp(data, "HST1", 4) != 0)
        return false;
    if (apply)
        g_host_applied++;
    return true;
}
size_t host_save_short(void *, size_t)
{
    static int calls;
    // The static counter makes odd calls answer 8 and even calls 4, so the size announced and the
    // size written disagree.
    return ++calls % 2 ? 8 : 4;  // asks for 8, then writes 4
}
}  // namespace

TEST_F(StateFixture, HostSectionIsCheckedThenApplied)
{
    VerIrazeHostHooks hooks = {host_save, host_load};
    cyc_state_set_host_section(&hooks);
    std::vector<uint8_t> b = save_now().bytes;
    size_t h = section_at(b, "HOST");
    ASSERT_NE(h, std::string::npos);
    EXPECT_EQ(get32(&b[h + 4]), 4u);
    g_host_applied = 0;
    EXPECT_EQ(load(b), "");
    // However often the section is checked, one load applies it exactly once.
    EXPECT_EQ(g_host_applied, 1);

    g_host_accepts = false;
    // Saving does not ask host_load, so the snapshots still contain a HOST section while the host
    // refuses to load one.
    MachineSnapshot before = snapshot();
    EXPECT_EQ(load(b), "save state's host section does not match this host");
    expect_unchanged(before, "refused host section");
    g_host_accepts = true;
    // The reverse case: hooks are set but the state has no HOST section, and that is refused with
    // the same message.
    EXPECT_EQ(load(without(b, h)), "save state's host section does not match this host");

    VerIrazeHostHooks short_hooks = {host_save_short, host_load};
    cyc_state_set_host_section(&short_hooks);
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[128];
    EXPECT_FALSE(cyc_state_save_buffer(&data, &size, err, sizeof err));
    EXPECT_STREQ(err, "host section failed");
    // A failed save hands out no buffer, so there is nothing for the caller to free.
    EXPECT_EQ(data, nullptr);
    cyc_state_set_host_section(nullptr);
}

// ---------------------------------------------------------------------------
// Files

TEST_F(StateFixture, FilesRoundTripAndTheirMessages)
{
    Scratch dir;
    std::string path = dir.path("quick.veriraze");
    char err[256];
    ASSERT_TRUE(cyc_state_save_file(path.c_str(), err, sizeof err)) << err;
    std::vector<uint8_t> at30 = save_now().bytes;
    // The file is the buffer image byte for byte, with nothing added around it.
    EXPECT_TRUE(read_file(path) == at30);
    // Moves on to frame 40, so the load has to bring the machine back to 30.
    run_frames(10);
    ASSERT_TRUE(cyc_state_load_file(path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(cyc_frame_number, 30);
    EXPECT_TRUE(save_now().bytes == at30);

    EXPECT_FALSE(cyc_state_load_file(dir.path("none").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "no save state there");
    write_file(dir.path("empty"), {});
    EXPECT_FALSE(cyc_state_load_file(dir.path("empty").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "cannot read the save state file: the file is empty");
    EXPECT_FALSE(cyc_state_load_file(dir.path().c_str(), err, sizeof err));
    EXPECT_STREQ(err, "cannot read the save state file: a folder, not a regular file");
    // One byte less than the 32-byte header, so there is no complete header to read.
    write_file(dir.path("short"), std::vector<uint8_t>(at30.begin(), at30.begin() + 31));
    EXPECT_FALSE(cyc_state_load_file(dir.path("short").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "not a save state");

    // A failed write keeps the previous file.
    std::string missing = dir.path("no-folder/x.veriraze");
    EXPECT_FALSE(cyc_state_save_file(missing.c_str(), err, sizeof err));
    EXPECT_STREQ(err, "cannot write the save state file: No such file or directory");
    // Errors are cut to the buffer, and a null buffer is fine.
    char tiny[5];
    EXPECT_FALSE(cyc_state_load_file(dir.path("none").c_str(), tiny, sizeof tiny));
    // Five bytes hold four characters of "no save state there" and the terminator.
    EXPECT_STREQ(tiny, "no s");
    EXPECT_FALSE(cyc_state_load_file(dir.path("none").c_str(), nullptr, 0));
}

// ---------------------------------------------------------------------------
// Fuzz: random damage to a good state is refused or, when accepted, runs.

TEST_F(StateFixture, RandomDamageIsRefusedOrRunsSafely)
{
    std::vector<uint8_t> good = save_now().bytes;
    // Valid for all 300 rounds because each accepted state is followed by loading the good one
    // again.
    MachineSnapshot before = snapshot();
    // The fixed seed repeats the same damage on each run, so a round number from a failure message
    // can be reproduced.
    std::mt19937 rng(20261218);
    int accepted = 0;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> b = good;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            switch (rng() % 4) {
            case 0:  // one byte anywhere
                b[rng() % b.size()] = uint8_t(rng());
                break;
            case 1:  // one byte in the small sections, where the indices are
                b[32 + rng() % 2200] = uint8_t(rng());
                break;
            case 2:  // a word in the register sections
            {
                size_t at = section_at(b, rng() % 2 ? "PPU " : "APU ");
                // 132 is the size of the APU section, the smaller of the two. The test also makes
                // sure that those bytes are really there after a cut.
                if (at == std::string::npos || at + 8 + 132 > b.size() || get32(&b[at + 4]) < 132)
                    break;  // an earlier edit damaged the framing
                size_t len = get32(&b[at + 4]);
                // The range stops one short of the section's end or the buffer's end, because two
                // bytes are written: with a length of 132 the offset is at most 130 and the second
                // byte lands on 131.
                size_t off = at + 8 + rng() % (std::min(len, b.size() - at - 8) - 1);
                b[off] = uint8_t(rng());
                b[off + 1] = uint8_t(rng());
                break;
            }
            default:  // a cut
                b.erase(b.begin() + long(32 + rng() % (b.size() - 32)), b.end());
                break;
            }
        }
        std::string err = load(b);
        if (err.empty()) {
            accepted++;
            // An accepted state may hold odd values, so it has to survive real emulation and not
            // just the loader's checks.
            run_frames(2);
            // Puts the machine back to frame 30; without it the next refused round would be
            // compared with the wrong state.
            ASSERT_EQ(load(good), "");
        } else {
            expect_unchanged(before, "fuzz round " + std::to_string(round));
        }
    }
    // Bytes of RAM and pictures carry no rule, so some damaged states load.
    EXPECT_GT(accepted, 0);
}

// The state-loader fuzzer's kept inputs, run through the same steps as the fuzzer:
// a refused state leaves the machine unchanged, an accepted one runs a frame.
TEST(StateFuzzCorpus, KeptInputsRunSafely)
{
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(VORTHUNE_SOURCE_DIR "/tests/fuzz/state_corpus")) {
        std::vector<uint8_t> input = read_file(entry.path().string());
        state_fuzz::load_one(input.data(), input.size());
        count++;
    }
    // An empty folder would otherwise pass without testing anything.
    EXPECT_GT(count, 0);
}

TEST(StateExtraLines, OnlyOnBoardsThatHaveThem)
{
    // UxROM runs extra idle lines; NROM does not, so its state may not ask for them.
    ASSERT_TRUE(boot(idle_image(2, false, true)));
    ASSERT_TRUE(cyc_set_extra_scanlines(20));
    run_frames(3);
    std::vector<uint8_t> uxrom = save_now().bytes;
    size_t t = section_at(uxrom, "TIME");
    ASSERT_NE(t, std::string::npos);
    // The first payload byte of TIME is the number of extra lines.
    EXPECT_EQ(uxrom[t + 8], 20);
    EXPECT_EQ(load(uxrom), "");
    EXPECT_EQ(cyc_extra_scanlines(), 20);

    ASSERT_TRUE(boot(idle_image(0, false, true)));
    run_frames(3);
    std::vector<uint8_t> nrom = save_now().bytes;
    t = section_at(nrom, "TIME");
    // Writes the UxROM machine's 20 into a state that is otherwise valid for NROM, so the board is
    // the one reason to refuse it.
    nrom[t + 8] = 20;
    EXPECT_EQ(load(nrom), "invalid CPU budget enhancement state");
    // The refused value must not have reached the running machine.
    EXPECT_EQ(cyc_extra_scanlines(), 0);
}
