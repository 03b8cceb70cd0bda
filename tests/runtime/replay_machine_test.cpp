// The recorder on the real machine: the default table reads the facade, and a segment
// recorded from power-on replays from power-on to the same hash lines.
#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/build_target.h"
#include "runtime/present.h"
#include "runtime/replay.h"
#include "runtime/runtime.h"
#include "runtime/states.h"

#include "diag_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace diag_test;

namespace {

// The callers judge the read by the size of the returned image: both tests demand more than 16
// bytes before they boot it.
std::vector<uint8_t> demo_image()
{
    std::vector<uint8_t> image;
    char err[256];
    plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err);
    return image;
}

// Brings the machine to the same starting point each time: the ROM goes in first, then the machine
// is powered on, then the execution side. Both tests and each single replay begin here. False
// means the ROM was refused and nothing was powered on.
bool boot(const std::vector<uint8_t> &image)
{
    if (!cyc_machine_load_rom(image.data(), image.size()))
        return false;
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    return true;
}

// The pads of frame f: the d-pad walks the demo's sprite around, A sounds its tone.
void pads_of(uint32_t f, uint8_t pads[2])
{
    // Each entry is held for four frames, so the table lasts 32. Frame 9 gives 9 / 4 = 2, the
    // value 0x08; frame 32 starts over at entry 0.
    static const uint8_t k_moves[] = {0x01, 0x01, 0x08, 0x08, 0x02, 0x04, 0x80, 0x00};
    pads[0] = k_moves[(f / 4) % 8];
    pads[1] = 0;
}

// Builds the H line the recorder should have written, from the machine as it stands now. The
// format must match the recorder's character for character, because the lines are compared as
// strings. The mask 0xCF leaves bits 4 and 5 of p out of the comparison.
std::string h_line(uint32_t frame)
{
    CycReplayCpu cpu;
    cyc_replay_machine_default()->cpu_registers(nullptr, &cpu);
    char buf[160];
    std::snprintf(buf, sizeof buf, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu", frame,
                  (unsigned long long)cyc_machine_hash_memory(), (unsigned long long)cyc_machine_hash_state(), cpu.pc,
                  cpu.a, cpu.x, cpu.y, cpu.s, cpu.p & 0xCF, (unsigned long long)cyc_cpu_cycles());
    return buf;
}

}  // namespace

TEST(ReplayMachine, DefaultTableReadsTheFacade)
{
    std::vector<uint8_t> image = demo_image();
    ASSERT_GT(image.size(), 16u) << "build/cartridges/demo.nes is missing";
    ASSERT_TRUE(boot(image));
    for (int i = 0; i < 3; i++)
        cyc_run_frame();
    const CycReplayMachine &t = *cyc_replay_machine_default();
    EXPECT_EQ(t.frame_number(t.user), uint32_t(cyc_frame_number));
    EXPECT_EQ(t.frame_number(t.user), 3u);
    EXPECT_EQ(t.cpu_cycles(t.user), cyc_cpu_cycles());
    EXPECT_EQ(t.hash_memory(t.user), cyc_machine_hash_memory());
    EXPECT_EQ(t.hash_state(t.user), cyc_machine_hash_state());
    CycReplayCpu cpu;
    t.cpu_registers(t.user, &cpu);
    EXPECT_EQ(cpu.pc, cyc_cpu.pc);
    EXPECT_EQ(cpu.s, cyc_cpu.s);
    EXPECT_EQ(cpu.p, cyc_cpu_pack_p(false));
    int32_t x, y, trigger;
    EXPECT_FALSE(t.zapper(t.user, &x, &y, &trigger)) << "no Zapper is connected after power-on";
    ASSERT_TRUE(cyc_zapper_set_port(2));
    cyc_zapper_set(10, 20, true);
    EXPECT_TRUE(t.zapper(t.user, &x, &y, &trigger));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(trigger, 1);
    EXPECT_EQ(t.region(t.user), 0);
    EXPECT_EQ(t.extra_scanlines(t.user), 0u);
    EXPECT_TRUE(t.native(t.user));
    // These are pointers, so this checks for the same string object, not equal text. It also holds
    // when both are null, as in a build without translated code.
    EXPECT_EQ(t.program_name, cyc_build_target.program_name);
    EXPECT_EQ(t.program_prg_hash, cyc_build_target.prg_hash);
    EXPECT_EQ(t.program_cart_hash, cyc_build_target.meta_hash);
    // The filler makes a word that the call leaves unwritten show up in the comparison below.
    uint32_t words[4] = {9, 9, 9, 9};
    t.extra_words(t.user, words);
    EXPECT_EQ(std::memcmp(words, cyc_input_extra_record(), sizeof words), 0);
    EXPECT_EQ(t.mods_open(t.user), cyc_mods_catalog_ready());
    EXPECT_EQ(t.mods_generation(t.user), cyc_mods_generation());
    int32_t video[4];
    t.video(t.user, video);
    EXPECT_EQ(video[0], cyc_present_mode());
    EXPECT_EQ(video[1], cyc_present_width());
    int dw = -1, dh = -1;
    cyc_present_drawable_size(&dw, &dh);
    EXPECT_EQ(video[2], dw);
    EXPECT_EQ(video[3], dh);
    int32_t mode = -1;
    const GameHooks *hooks = cyc_game_hooks();
    // The call reports a view mode just when the game has hooks and those hooks include
    // get_view_mode.
    EXPECT_EQ(t.view_mode(t.user, &mode), hooks && hooks->get_view_mode);
    char options[64];
    // Both calls write into the same buffer, so only the returned lengths are compared, not the
    // text.
    EXPECT_EQ(t.format_options(t.user, options, sizeof options), cyc_game_format_options(options, sizeof options));
    uint8_t *checkpoint = nullptr;
    size_t size = 0;
    char err[128];
    ASSERT_TRUE(t.save_state(t.user, &checkpoint, &size, err, sizeof err)) << err;
    EXPECT_EQ(std::memcmp(checkpoint, "VERIRAZE", 8), 0);
    // The checkpoint buffer belongs to the caller once save_state succeeds, and is released with
    // free.
    std::free(checkpoint);
    EXPECT_EQ(t.state_loads(t.user), cyc_state_load_count());
}

TEST(ReplayMachine, EverySegmentReplaysFromItsCheckpointToTheSameHashLines)
{
    std::vector<uint8_t> image = demo_image();
    ASSERT_GT(image.size(), 16u) << "build/cartridges/demo.nes is missing";
    Scratch dir;
    EnvSetting replay_dir("VURUDOVE_REPLAY_DIR", dir.path().c_str());
    // Forty frames at 12 per segment give 12 + 12 + 12 + 4, hence the four segments expected
    // below.
    EnvSetting frames("VURUDOVE_REPLAY_SEGMENT_FRAMES", "12");
    EnvSetting record("VURUDOVE_REPLAY_RECORD", nullptr);

    ASSERT_TRUE(boot(image));
    cyc_replay_set_machine(nullptr);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("demo"));
    for (uint32_t f = 0; f < 40; f++) {
        uint8_t pads[2], source[4] = {0, 0, 0, 0};
        pads_of(f, pads);
        cyc_replay_set_policy(0);
        // The order matters: begin_frame sees the machine before the frame runs, the pads are set,
        // the frame runs, and end_frame sees the result. The third argument is what the ports get,
        // and it is what the replay feeds back.
        cyc_replay_begin_frame(pads, source, pads);
        cyc_set_pad(0, pads[0]);
        cyc_set_pad(1, pads[1]);
        cyc_run_frame();
        cyc_replay_end_frame();
    }
    cyc_replay_finish();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[replay] 40 frames in 4 segments (last 4)"), std::string::npos) << out;

    std::vector<std::string> segments;
    // The suffix is 10 characters long. The size test keeps the subtraction from wrapping on
    // shorter names, and the suffix test leaves out sidecars such as the .state files.
    for (const std::string &n : dir.names())
        if (n.size() > 10 && n.compare(n.size() - 10, 10, ".cycreplay") == 0)
            segments.push_back(dir.path(n));
    ASSERT_EQ(segments.size(), 4u);

    // Replay each segment on its own, newest first, from its checkpoint.
    std::set<std::string> memory_hashes;
    int h_lines = 0;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        // A new power-on before each load keeps the replay of one segment from leaning on what the
        // previous one left behind.
        ASSERT_TRUE(boot(image));
        std::string checkpoint = read_file(*it + ".state");
        char err[256] = "";
        ASSERT_TRUE(cyc_state_load_buffer(checkpoint.data(), checkpoint.size(), err, sizeof err)) << err;
        bool in_header = true, program_seen = false;
        for (const std::string &line : lines_of(read_file(*it))) {
            if (in_header) {
                if (line.rfind("FIRST_FRAME ", 0) == 0) {
                    // The loaded checkpoint must already stand at the segment's first frame,
                    // before any input is fed.
                    EXPECT_EQ(line, "FIRST_FRAME " + std::to_string(cyc_frame_number));
                }
                program_seen = program_seen || (!cyc_build_target.program_name &&
                                                line == "PROGRAM interpreter prg=00000000 cart=00000000");
                in_header = line != "BEGIN";
                continue;
            }
            unsigned frame, b[8];
            if (std::sscanf(line.c_str(), "I %u %X %X %X %X %X %X %X %X", &frame, &b[0], &b[1], &b[2], &b[3],
                            &b[4], &b[5], &b[6], &b[7]) == 9) {
                ASSERT_EQ(frame, uint32_t(cyc_frame_number));
                // The last two bytes are the pads the ports really got; the six before them are
                // not needed to replay.
                cyc_set_pad(0, uint8_t(b[6]));
                cyc_set_pad(1, uint8_t(b[7]));
                cyc_run_frame();
            } else if (line[0] == 'H') {
                // The frame counter has already moved on when the H line is reached, so the line
                // belongs to the frame before it.
                EXPECT_EQ(line, h_line(uint32_t(cyc_frame_number) - 1)) << *it;
                h_lines++;
                // The search from index 2 finds the space after the frame number; 17 characters
                // are that space and the 16 digits of the memory hash.
                memory_hashes.insert(line.substr(line.find(' ', 2), 17));
            }
        }
        if (!cyc_build_target.program_name) {
            EXPECT_TRUE(program_seen) << "a build without translated code names the interpreter";
        }
    }
    // One H line per recorded frame, counted over all segments, so a segment without H lines
    // cannot pass unnoticed.
    EXPECT_EQ(h_lines, 40);
    EXPECT_GT(memory_hashes.size(), 10u) << "the sprite moved: the memory changed from frame to frame";
}
