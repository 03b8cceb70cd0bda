// Replay recording against a small deterministic machine: segment names, headers and
// lines, the reasons a segment begins, the notes batch, the environment switches, and
// the proof that matters: each segment's checkpoint plus its input lines replays to the
// same hash lines.
// GCC 12 sees uninitialised members inside <regex> itself under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "mods/mods.h"
#include "runtime/replay.h"

#include "diag_test_support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

using namespace diag_test;

namespace {

// A machine whose next state depends on its state and the pads the ports got.
struct FakeMachine {
    uint32_t frame = 0;
    // Starts above zero, so a cycle count that was not carried over from the checkpoint shows in
    // the hashes.
    uint64_t cycles = 7;
    uint8_t ram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint16_t pc = 0x8000;
    // p stays at 0xFF: run does not change it and save leaves it out. An H line shows it as CF
    // after the mask.
    uint8_t a = 0, p = 0xFF;
    // Counters that a test raises by hand to imitate a loaded save state or a changed mod set; run
    // leaves them alone.
    uint32_t loads = 0, mods_generation = 0;
    bool mods = false;
    int32_t video[4] = {0, 256, 768, 720};
    bool zapper = false;
    int32_t zx = -1, zy = -1, ztrig = 0;
    bool can_save = true;
    // Zero bytes added behind the real 23 bytes of a checkpoint, used to reach the size limit of
    // the writer queue.
    size_t checkpoint_padding = 0;
    bool disk = false;
    bool view_mode = false;
    std::string options;

    // Even cells take pad 0 and odd cells pad 1, so a wrong pad on either port changes the hash.
    // From power-on with pads 1 and 1: ram[0] becomes 1 * 31 + 1 = 32, a becomes 32 ^ 1 = 33,
    // ram[1] becomes 2 * 31 + 1 + 1 = 64, pc becomes 0x8100 and cycles 7 + 29780 = 29787.
    void run(const uint8_t pads[2])
    {
        for (int i = 0; i < 8; i++)
            ram[i] = uint8_t(ram[i] * 31 + pads[i & 1] + i + frame);
        a = ram[0] ^ pads[0];
        pc = uint16_t(0x8000 + ram[1] * 4);
        cycles += 29780 + (frame & 1);
        // The counter moves last, because the memory and cycle steps above use the number of the
        // frame being run.
        frame++;
    }
    // Packs what run depends on or changes at fixed offsets: frame at 0, cycles at 4, ram at 12,
    // pc at 20 and a at 22, 23 bytes in all. The settings that tests change by hand are not part
    // of it. load must use the same offsets.
    std::string save() const
    {
        std::string s(sizeof frame + sizeof cycles + sizeof ram + sizeof pc + sizeof a, '\0');
        char *o = s.data();
        std::memcpy(o, &frame, sizeof frame);
        std::memcpy(o + 4, &cycles, sizeof cycles);
        std::memcpy(o + 12, ram, sizeof ram);
        std::memcpy(o + 20, &pc, sizeof pc);
        std::memcpy(o + 22, &a, sizeof a);
        return s + std::string(checkpoint_padding, '\0');
    }
    void load(const std::string &s)
    {
        // 23 is the size without padding; any padding behind it is ignored.
        ASSERT_GE(s.size(), 23u);
        std::memcpy(&frame, s.data(), sizeof frame);
        std::memcpy(&cycles, s.data() + 4, sizeof cycles);
        std::memcpy(ram, s.data() + 12, sizeof ram);
        std::memcpy(&pc, s.data() + 20, sizeof pc);
        std::memcpy(&a, s.data() + 22, sizeof a);
    }
    // Each byte is mixed in before the multiplication, so the order of the cells counts as well as
    // their values. The product wraps at 64 bits.
    uint64_t hash_memory() const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : ram)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
    // Adds cycles and pc to the memory hash, so two machines with equal ram but different timing
    // still differ. The register a is not in it; the H line prints a on its own.
    uint64_t hash_state() const { return hash_memory() * 31 + cycles + pc; }
    // The expected H line for frame at. x, y and s are the constants that the table's
    // cpu_registers reports (0, 0 and 0xFD), so the two must be changed together.
    std::string h_line(uint32_t at) const
    {
        char buf[160];
        std::snprintf(buf, sizeof buf, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu", at,
                      (unsigned long long)hash_memory(), (unsigned long long)hash_state(), pc, a, 0, 0, 0xFD,
                      p & 0xCF, (unsigned long long)cycles);
        return buf;
    }
};

// The table's callbacks capture nothing and get their machine through the user pointer; this turns
// it back into the type that table_for stored.
FakeMachine *me(void *user)
{
    return static_cast<FakeMachine *>(user);
}

// Builds the callbacks through which the recorder sees m. The table keeps a pointer to m, so m
// must outlive its use. A null program stands for a build that runs on the interpreter.
CycReplayMachine table_for(FakeMachine &m, const char *program = "game")
{
    // Zeroing leaves region, extra_scanlines and native null. The recorder then writes REGION
    // ntsc, EXTRA_SCANLINES 0 and NATIVE 1, as the rotation test expects; another test fills them
    // in.
    CycReplayMachine t = {};
    t.user = &m;
    t.program_name = program;
    t.program_prg_hash = 0x1234ABCD;
    t.program_cart_hash = 0x0BADF00D;
    t.frame_number = [](void *u) { return me(u)->frame; };
    t.cpu_cycles = [](void *u) { return me(u)->cycles; };
    t.hash_memory = [](void *u) { return me(u)->hash_memory(); };
    t.hash_state = [](void *u) { return me(u)->hash_state(); };
    t.cpu_registers = [](void *u, CycReplayCpu *out) { *out = {me(u)->pc, me(u)->a, 0, 0, 0xFD, me(u)->p}; };
    t.zapper = [](void *u, int32_t *x, int32_t *y, int32_t *trig) {
        *x = me(u)->zx;
        *y = me(u)->zy;
        *trig = me(u)->ztrig;
        return me(u)->zapper;
    };
    // The words depend on the frame, so an E line taken at the wrong moment differs: frame 1 gives
    // 00010001 to 00010004.
    t.extra_words = [](void *u, uint32_t out[4]) {
        for (int i = 0; i < 4; i++)
            out[i] = me(u)->frame * 0x10001u + uint32_t(i);
    };
    // Hands over a malloc buffer, as the default table does, whose caller in the machine test
    // releases it with free. On refusal the text in err ends up in the recorder's message.
    t.save_state = [](void *u, uint8_t **data, size_t *size, char *err, size_t err_size) {
        if (!me(u)->can_save) {
            std::snprintf(err, err_size, "the test says no");
            return false;
        }
        std::string s = me(u)->save();
        *data = static_cast<uint8_t *>(std::malloc(s.size()));
        std::memcpy(*data, s.data(), s.size());
        *size = s.size();
        return true;
    };
    t.state_loads = [](void *u) { return me(u)->loads; };
    t.mods_generation = [](void *u) { return me(u)->mods_generation; };
    t.mods_open = [](void *u) { return me(u)->mods; };
    t.video = [](void *u, int32_t out[4]) { std::memcpy(out, me(u)->video, sizeof me(u)->video); };
    // The return value says whether there is a disk. The two settings reach the header as an HLE
    // line when it is true; otherwise the header has just FDS 0.
    t.disk = [](void *u, int32_t *auto_swap, int32_t *fast_load) {
        *auto_swap = 1;
        *fast_load = 0;
        return me(u)->disk;
    };
    t.view_mode = [](void *u, int32_t *mode) {
        *mode = 2;
        return me(u)->view_mode;
    };
    // Returns the length of the whole text, as snprintf does, even if the buffer is too small for
    // it.
    t.format_options = [](void *u, char *buf, size_t size) {
        return size_t(std::snprintf(buf, size, "%s", me(u)->options.c_str()));
    };
    return t;
}

// One frame the way the window host drives it.
void play_frame(FakeMachine &m, int32_t policy = 0)
{
    // The pads follow from the frame number and wrap at 8 bits. Frame 1 has pads 03 and 06, and
    // the ports get 02 and 06.
    uint8_t pads[2] = {uint8_t(m.frame * 3), uint8_t(m.frame * 5 + 1)};
    uint8_t source[4] = {pads[0], pads[1], 0, 0};
    // Flipping bit 0 keeps the filtered pad 0 different from the raw one, so a recorder that mixed
    // up the two would fail the replay.
    uint8_t filtered[2] = {uint8_t(pads[0] ^ 0x01), pads[1]};
    cyc_replay_set_policy(policy);
    cyc_replay_begin_frame(pads, source, filtered);
    m.run(filtered);
    cyc_replay_end_frame();
}

// The test's environment: replays into a fresh folder, no switches from outside.
struct ReplayEnv {
    // Declared first because members are destroyed in reverse order: the folder object outlives
    // the settings below it.
    Scratch dir;
    EnvSetting replay_dir{"VURUDOVE_REPLAY_DIR", nullptr};
    EnvSetting record{"VURUDOVE_REPLAY_RECORD", nullptr};
    EnvSetting frames{"VURUDOVE_REPLAY_SEGMENT_FRAMES", nullptr};
    EnvSetting history{"VURUDOVE_REPLAY_HISTORY_MIB", nullptr};
    std::string folder;
    ReplayEnv()
    {
        // Only the path is chosen here; the folder is left for the recorder to create, which lets
        // RecordSwitch check that none appears when recording is off.
        folder = dir.path("replays");
        setenv("VURUDOVE_REPLAY_DIR", folder.c_str(), 1);
        // The recorder copies this file beside each segment; the rotation test compares the copies
        // with this text.
        write_file(dir.path("config.ini"), "[Display]\nScale=3\n");
        cyc_replay_set_config_path(dir.path("config.ini").c_str());
    }
    // Ends the recording also when a test returned early, then clears the machine and the config
    // path so that the next test does not inherit them. Tests that finish on their own cause a
    // second call here.
    ~ReplayEnv()
    {
        cyc_replay_finish();
        cyc_replay_set_machine(nullptr);
        cyc_replay_set_config_path(nullptr);
    }
    // Names only, without the folder, and without the .state and .config.ini sidecars, since those
    // have a different ending.
    std::vector<std::string> segments() const
    {
        std::vector<std::string> out;
        for (const std::string &n : dir.names("replays"))
            if (n.size() > 10 && n.compare(n.size() - 10, 10, ".cycreplay") == 0)
                out.push_back(n);
        return out;
    }
};

// A segment file split at its BEGIN line. BEGIN itself is the last entry of header, and records
// holds what follows.
struct Segment {
    std::vector<std::string> header;
    std::vector<std::string> records;
};

Segment read_segment(const std::string &path)
{
    Segment s;
    bool in_header = true;
    for (const std::string &line : lines_of(read_file(path))) {
        (in_header ? s.header : s.records).push_back(line);
        // Checked after the line has been stored, which is how BEGIN lands in the header.
        if (line == "BEGIN")
            in_header = false;
    }
    return s;
}

// Gives the rest of the first header line that starts with the key and a space. The space keeps a
// key from matching a longer word. An absent key yields "(none)", which then shows up in the
// failed comparison.
std::string header_value(const Segment &s, const std::string &key)
{
    for (const std::string &l : s.header)
        if (l.compare(0, key.size() + 1, key + " ") == 0)
            return l.substr(key.size() + 1);
    return "(none)";
}

// Loads the segment's checkpoint and feeds its input lines to a fresh machine: every H
// line must come out the same.
void expect_replays(const std::string &path)
{
    Segment seg = read_segment(path);
    // A new machine for each segment, so the checkpoint alone supplies the state.
    FakeMachine r;
    r.load(read_file(path + ".state"));
    EXPECT_EQ(std::to_string(r.frame), header_value(seg, "FIRST_FRAME")) << path;
    int inputs = 0;
    for (const std::string &line : seg.records) {
        unsigned frame, pads[8];
        if (std::sscanf(line.c_str(), "I %u %X %X %X %X %X %X %X %X", &frame, &pads[0], &pads[1], &pads[2],
                        &pads[3], &pads[4], &pads[5], &pads[6], &pads[7]) == 9) {
            EXPECT_EQ(frame, r.frame) << line;
            uint8_t filtered[2] = {uint8_t(pads[6]), uint8_t(pads[7])};
            r.run(filtered);
            inputs++;
        } else if (line[0] == 'H') {
            // run has already advanced the frame, so the H line is that of r.frame - 1.
            EXPECT_EQ(line, r.h_line(r.frame - 1)) << path;
        }
    }
    EXPECT_GT(inputs, 0) << path;
}

// The part of the name shared by a session's segments. It cuts a suffix of fixed length from the
// first name, so it relies on six-digit segment numbers.
std::string session_stem(const ReplayEnv &env)
{
    std::vector<std::string> segs = env.segments();
    if (segs.empty())
        return "(none)";
    return segs[0].substr(0, segs[0].size() - std::strlen("-000001.cycreplay"));
}

}  // namespace

TEST(ReplayRecord, FeatureIsRegisteredBeforeMain)
{
    // The registry must hold the address of the recorder's own flag, not a copy of its value, and
    // must do so before any test has called the recorder. An unknown name makes at throw.
    EXPECT_EQ(trusted_plugin_registry().at("vurudove.replay-capture"), &cyc_replay_feature_on);
    const auto &listeners = reset_listener_list();
    EXPECT_NE(std::find(listeners.begin(), listeners.end(), &cyc_replay_feature_reset), listeners.end());
}

TEST(ReplayRecord, SegmentsRotateWithTheirNamesAndReplayExactly)
{
    ReplayEnv env;
    // Five frames at two per segment give 2 + 2 + 1, so the third segment is cut short by the
    // finish.
    EnvSetting frames("VURUDOVE_REPLAY_SEGMENT_FRAMES", "2");
    FakeMachine m;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("Vorthune"));
    for (int i = 0; i < 5; i++)
        play_frame(m);
    cyc_replay_finish();
    std::string out = ::testing::internal::GetCapturedStdout();

    std::vector<std::string> segs = env.segments();
    ASSERT_EQ(segs.size(), 3u);
    std::string stem = session_stem(env);
    EXPECT_TRUE(std::regex_match(stem, std::regex("Vorthune-replay-\\d{8}-\\d{6}-\\d+"))) << stem;
    std::string prefix = env.folder + "/" + stem;
    EXPECT_EQ(segs, (std::vector<std::string>{stem + "-000001.cycreplay", stem + "-000002.cycreplay",
                                              stem + "-000003.cycreplay"}));

    Segment first = read_segment(prefix + "-000001.cycreplay");
    const std::vector<std::string> header = {"CYCREPLAY 2",
                                             "SEGMENT 1",
                                             "SESSION " + prefix,
                                             "FIRST_FRAME 0",
                                             "WHY start",
                                             "PROGRAM game prg=1234ABCD cart=0BADF00D",
                                             "REGION ntsc",
                                             "FDS 0",
                                             "EXTRA_SCANLINES 0",
                                             "NATIVE 1",
                                             "POLICY 00000000",
                                             "MODS 0",
                                             "VIDEO 0 256 768 720",
                                             "BEGIN"};
    EXPECT_EQ(first.header, header);
    const std::vector<std::string> records = {
        "E 0 00000000 00000001 00000002 00000003",
        "I 0 00 01 00 01 00 00 01 01",
        first.records.size() > 2 ? first.records[2] : "",
        "E 1 00010001 00010002 00010003 00010004",
        "I 1 03 06 03 06 00 00 02 06",
        first.records.size() > 5 ? first.records[5] : "",
    };
    EXPECT_EQ(first.records, records);

    Segment second = read_segment(prefix + "-000002.cycreplay");
    EXPECT_EQ(header_value(second, "SEGMENT"), "2");
    EXPECT_EQ(header_value(second, "FIRST_FRAME"), "2");
    EXPECT_EQ(header_value(second, "WHY"), "segment length");
    EXPECT_EQ(read_segment(prefix + "-000003.cycreplay").records.size(), 3u) << "one frame";
    // Every segment must stand alone: its own checkpoint, its own copy of the settings, and a
    // replay that needs no earlier segment.
    for (const std::string &s : segs) {
        expect_replays(env.folder + "/" + s);
        EXPECT_EQ(read_file(env.folder + "/" + s + ".config.ini"), "[Display]\nScale=3\n");
        EXPECT_FALSE(exists(env.folder + "/" + s + ".mods.toml")) << "no mod catalog, no mods sidecar";
    }

    EXPECT_NE(out.find("[replay] recording to " + prefix +
                       "-NNNNNN.cycreplay (background writer; one hour or 256 MiB of checkpoints; attach every "
                       "segment and sidecar, or ask for one bug-report file: TCP replay_report)\n"),
              std::string::npos)
        << out;
    // The timings differ from run to run, so only their form is matched while the counts are
    // fixed.
    EXPECT_TRUE(std::regex_search(out, std::regex("\\[replay\\] 5 frames in 3 segments \\(last 3\\); recording cost per "
                                                  "frame: [0-9.]+ us total \\(begin [0-9.]+, hashes [0-9.]+; "
                                                  "checkpoints are [0-9.]+ of begin\\); 3 checkpoints, mean [0-9.]+ "
                                                  "ms, worst [0-9.]+ ms\n")))
        << out;
}

TEST(ReplayRecord, RecordSwitch)
{
    struct Case {
        const char *value;
        bool records;
    };
    // A leading 0 switches recording off, even in "0abc". The other values here, the empty one
    // included, leave it on.
    for (Case c : {Case{"0", false}, Case{"0abc", false}, Case{"1", true}, Case{"", true}, Case{"yes", true}}) {
        ReplayEnv env;
        EnvSetting record("VURUDOVE_REPLAY_RECORD", c.value);
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(cyc_replay_start("g"), c.records) << c.value;
        play_frame(m);
        cyc_replay_finish();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(exists(env.folder), c.records) << "no folder is made when recording is off: " << c.value;
        EXPECT_EQ(env.segments().size(), c.records ? 1u : 0u) << c.value;
    }
}

TEST(ReplayRecord, EnvironmentNumbers)
{
    struct Case {
        const char *frames;
        int segments_of_four;  // segments for four frames
    };
    // A value that is not accepted falls back to a length far above four frames, so one segment
    // results. "3" splits four frames into 3 + 1. "2x", " 2" and "-2" show that the whole text
    // must be a plain number; 1 and 601 lie outside the range.
    for (Case c : {Case{"1", 1}, Case{"601", 1}, Case{"2", 2}, Case{"3", 2}, Case{"600", 1}, Case{"2x", 1},
                   Case{" 2", 1}, Case{"-2", 1}}) {
        ReplayEnv env;
        EnvSetting frames("VURUDOVE_REPLAY_SEGMENT_FRAMES", c.frames);
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(cyc_replay_start("g"));
        for (int i = 0; i < 4; i++)
            play_frame(m);
        cyc_replay_finish();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(env.segments().size(), size_t(c.segments_of_four)) << c.frames;
    }
    struct History {
        const char *value;
        const char *shown;
    };
    // Refused values show the default of 256: 1 is too small, 257 too large and "6 4" is not one
    // number. 2 and 64 are taken as they are.
    for (History h : {History{"1", "256"}, History{"2", "2"}, History{"256", "256"}, History{"257", "256"},
                      History{"64", "64"}, History{"6 4", "256"}}) {
        ReplayEnv env;
        EnvSetting history("VURUDOVE_REPLAY_HISTORY_MIB", h.value);
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        // No frame is needed, because the limit is printed when recording starts.
        ASSERT_TRUE(cyc_replay_start("g"));
        cyc_replay_finish();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("one hour or ") + h.shown + " MiB"), std::string::npos) << h.value << out;
    }
}

TEST(ReplayRecord, GameIdBecomesAFileName)
{
    struct Case {
        const char *id;
        std::string stem;
    };
    const std::string long_id(100, 'x');
    // Characters that do not fit a file name become a dash, byte by byte: the two bytes of the
    // accented letter give two dashes. A null or empty id becomes "game", and 100 characters are
    // cut to 63.
    const Case cases[] = {{"my game!", "my-game-"}, {nullptr, "game"}, {"", "game"},
                          {"caf\xc3\xa9", "caf--"}, {long_id.c_str(), std::string(63, 'x')}};
    for (const Case &c : cases) {
        ReplayEnv env;
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(cyc_replay_start(c.id));
        play_frame(m);
        cyc_replay_finish();
        ::testing::internal::GetCapturedStdout();
        std::string stem = session_stem(env);
        EXPECT_EQ(stem.substr(0, stem.find("-replay-")), c.stem);
    }
}

TEST(ReplayRecord, ReasonsForANewSegment)
{
    ReplayEnv env;
    FakeMachine m;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    play_frame(m);
    play_frame(m);  // same segment
    // Frames 0 and 1 share the first segment. The raised load count makes frame 2 open the next
    // one.
    m.loads++;
    play_frame(m);
    m.video[1] = 320;
    play_frame(m);
    play_frame(m, 2);  // the game's view mode changed
    const uint8_t no_pads[2] = {0, 0};
    m.run(no_pads);  // a frame the host ran without recording
    // The policy stays at 2, so the gap left by frame 5 is the only reason for the segment that
    // starts at 6.
    play_frame(m, 2);
    // The frame number still follows on here; only the cycle count no longer matches the end of
    // the last recorded frame.
    m.cycles += 12;  // the machine was replaced between frames
    play_frame(m, 2);
    m.mods_generation++;
    play_frame(m, 2);
    play_frame(m, 2);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();

    std::vector<std::string> why, first;
    for (const std::string &s : env.segments()) {
        Segment seg = read_segment(env.folder + "/" + s);
        why.push_back(header_value(seg, "WHY"));
        first.push_back(header_value(seg, "FIRST_FRAME"));
        expect_replays(env.folder + "/" + s);
    }
    // Skipped frames and a replaced machine share one reason text, as do the video, policy and mod
    // changes.
    EXPECT_EQ(why, (std::vector<std::string>{"start", "save state loaded", "settings changed", "settings changed",
                                             "frames skipped or machine replaced",
                                             "frames skipped or machine replaced", "settings changed"}));
    // Frame 5 ran unrecorded and starts nothing, and frame 9 joins the segment begun at 8.
    EXPECT_EQ(first, (std::vector<std::string>{"0", "2", "3", "4", "6", "7", "8"}));
}

TEST(ReplayRecord, ZapperLinesOnlyWhenTheAimChanges)
{
    ReplayEnv env;
    EnvSetting frames("VURUDOVE_REPLAY_SEGMENT_FRAMES", "2");
    FakeMachine m;
    m.zapper = true;
    m.zx = 100;
    m.zy = 50;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    // The aim does not move during these four frames, yet each of the two segments gets a Z line
    // at its start, since a segment has to replay without the one before.
    for (int i = 0; i < 4; i++)
        play_frame(m);
    // Frame 4 opens the third segment with the trigger down. Frame 5 then gets a second Z line in
    // that segment because the aim moved away.
    m.ztrig = 1;
    play_frame(m);
    m.zx = -1;
    m.zy = -1;
    play_frame(m);
    play_frame(m);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    std::vector<std::vector<std::string>> z_lines;
    for (const std::string &s : env.segments()) {
        std::vector<std::string> zs;
        Segment seg = read_segment(env.folder + "/" + s);
        for (size_t i = 0; i < seg.records.size(); i++)
            if (seg.records[i][0] == 'Z') {
                zs.push_back(seg.records[i]);
                EXPECT_EQ(seg.records[i + 1][0], 'E') << "a Z line comes right before its frame's E line";
            }
        z_lines.push_back(zs);
    }
    EXPECT_EQ(z_lines, (std::vector<std::vector<std::string>>{
                           {"Z 0 100 50 0"}, {"Z 2 100 50 0"}, {"Z 4 100 50 1", "Z 5 -1 -1 1"}, {"Z 6 -1 -1 1"}}));
}

TEST(ReplayRecord, NotesGoBeforeTheNextFrame)
{
    ReplayEnv env;
    FakeMachine m;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    cyc_replay_note_poke(0x0001, 0x01);  // nothing records yet
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    // Starting installs both hooks, so pokes and disk changes reach the recorder; finishing takes
    // them out again.
    EXPECT_EQ(cyc_replay_poke_hook, &cyc_replay_note_poke);
    EXPECT_EQ(cyc_replay_disk_hook, &cyc_replay_note_disk);
    cyc_replay_note_poke(0x0002, 0x02);  // no segment open yet: dropped
    play_frame(m);
    // These notes arrive between frames 0 and 1. They are held back and written under frame 1,
    // ahead of its E line and in the order they came.
    cyc_replay_note_poke(0x0300, 0x42);
    cyc_replay_note_disk('E', 0);
    cyc_replay_note_disk('I', 1);
    // 95 letters and the newline make 96 characters, which is too long for a note, and the whole
    // line is dropped rather than cut.
    cyc_replay_printf("%s\n", std::string(95, 'x').c_str());  // 96 characters: dropped
    play_frame(m);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(cyc_replay_poke_hook, nullptr);
    EXPECT_EQ(cyc_replay_disk_hook, nullptr);

    ASSERT_EQ(env.segments().size(), 1u);
    Segment seg = read_segment(env.folder + "/" + env.segments()[0]);
    // Three records for frame 0, three notes, and three records for frame 1. The dropped notes
    // would raise the count.
    ASSERT_EQ(seg.records.size(), 9u);
    EXPECT_EQ(seg.records[3], "P 1 0300 42");
    EXPECT_EQ(seg.records[4], "D 1 E");
    EXPECT_EQ(seg.records[5], "D 1 I 1");
    EXPECT_EQ(seg.records[6], "E 1 00010001 00010002 00010003 00010004");
}

TEST(ReplayRecord, InterpreterBuildNamesItsProgram)
{
    ReplayEnv env;
    FakeMachine m;
    // The null name makes the header say interpreter in place of a program name.
    CycReplayMachine t = table_for(m, nullptr);
    t.program_prg_hash = 0;
    t.program_cart_hash = 0;
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    play_frame(m);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(env.segments().size(), 1u);
    EXPECT_EQ(header_value(read_segment(env.folder + "/" + env.segments()[0]), "PROGRAM"),
              "interpreter prg=00000000 cart=00000000");
}

TEST(ReplayRecord, HeaderCarriesTheMachineSettings)
{
    ReplayEnv env;
    FakeMachine m;
    m.disk = true;
    m.view_mode = true;
    m.mods = true;
    m.options = "OPTION turbo_b=1\nOPTION flicker=0\n";
    CycReplayMachine t = table_for(m);
    // Replaces the three entries that table_for leaves null, so the header must show the reported
    // values and not the defaults.
    t.region = [](void *) { return 1; };
    t.extra_scanlines = [](void *) { return 20u; };
    t.native = [](void *) { return false; };
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    // The policy is written as eight hex digits, so 0x7F appears as 0000007F.
    play_frame(m, 0x7F);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(env.segments().size(), 1u);
    Segment seg = read_segment(env.folder + "/" + env.segments()[0]);
    const std::vector<std::string> tail = {"REGION pal",
                                           "FDS 1",
                                           "EXTRA_SCANLINES 20",
                                           "NATIVE 0",
                                           "HLE auto_swap=1 fast_load=0",
                                           "POLICY 0000007F",
                                           "MODS 1",
                                           "VIDEO 0 256 768 720",
                                           "VIEW_MODE 2",
                                           "OPTION turbo_b=1",
                                           "OPTION flicker=0",
                                           "BEGIN"};
    ASSERT_GE(seg.header.size(), tail.size());
    // Only the end is compared, because the lines before it include the session path, which
    // changes with each run. The size check above keeps the iterator inside the vector.
    EXPECT_EQ(std::vector<std::string>(seg.header.end() - long(tail.size()), seg.header.end()), tail);
}

TEST(ReplayRecord, CheckpointFailuresStopRecordingOnce)
{
    struct Case {
        bool can_save;
        size_t padding;
        const char *message;
    };
    // The second case is the smallest refused size: the padding and the 23 real bytes add up to 8
    // MiB - 1352 = 8387256 bytes.
    const Case cases[] = {
        {false, 0, "[replay] recording stopped: cannot serialize the machine checkpoint: the test says no\n"},
        {true, (8u << 20) - 1352 - 23,
         "[replay] recording stopped: the machine checkpoint is larger than the bounded writer queue allows\n"},
    };
    for (const Case &c : cases) {
        ReplayEnv env;
        FakeMachine m;
        m.can_save = c.can_save;
        m.checkpoint_padding = c.padding;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        // Starting still succeeds, because the checkpoint is first taken when a frame begins.
        ASSERT_TRUE(cyc_replay_start("g"));
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; i++)
            play_frame(m);
        // An exact match over three frames shows that the message comes once and that later frames
        // stay quiet.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        cyc_replay_finish();
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(env.segments().empty());
        EXPECT_EQ(m.frame, 3u) << "the game goes on";
    }
    // Without a checkpoint writer at all (no save states in the build).
    ReplayEnv env;
    FakeMachine m;
    CycReplayMachine t = table_for(m);
    // A null entry is reported through the same message as a refused save, with its own reason.
    t.save_state = nullptr;
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    ::testing::internal::CaptureStderr();
    play_frame(m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[replay] recording stopped: cannot serialize the machine checkpoint: save states are not part of "
              "this build\n");
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
}

TEST(ReplayRecord, LargestCheckpointTheQueueTakes)
{
    ReplayEnv env;
    FakeMachine m;
    // One byte below the refused size: 8387232 bytes of padding and 23 real ones give 8387255,
    // which is 8 MiB - 1353.
    m.checkpoint_padding = (8u << 20) - 1352 - 23 - 1;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    play_frame(m);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(env.segments().size(), 1u);
    EXPECT_EQ(read_file(env.folder + "/" + env.segments()[0] + ".state").size(), (8u << 20) - 1353);
}

TEST(ReplayRecord, FolderChoice)
{
    {
        // A replay folder that cannot be used is the only one tried.
        ReplayEnv env;
        // A plain file stands where the folder should be, so no replay folder can be made there.
        write_file(env.dir.path("file"), "x");
        setenv("VURUDOVE_REPLAY_DIR", env.dir.path("file").c_str(), 1);
        EnvSetting diag("VURUDOVE_DIAGNOSTICS_DIR", env.dir.path("diag").c_str());
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cyc_replay_start("g"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[replay] no writable diagnostics folder; replay recording is off\n");
        // A frame played after a failed start must pass through the recorder without creating the
        // other folder.
        play_frame(m);
        EXPECT_FALSE(exists(env.dir.path("diag")));
    }
    {
        ReplayEnv env;
        // With no replay folder named, the diagnostics folder is used instead.
        unsetenv("VURUDOVE_REPLAY_DIR");
        EnvSetting diag("VURUDOVE_DIAGNOSTICS_DIR", env.dir.path("diag").c_str());
        FakeMachine m;
        CycReplayMachine t = table_for(m);
        cyc_replay_set_machine(&t);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(cyc_replay_start("g"));
        play_frame(m);
        cyc_replay_finish();
        ::testing::internal::GetCapturedStdout();
        // No .mods.toml is among them, because this machine has no mod catalog open.
        EXPECT_EQ(env.dir.names("diag").size(), 3u) << "segment, checkpoint and settings sidecar";
    }
}

TEST(ReplayRecord, WriteFailureStopsRecordingOnce)
{
    ReplayEnv env;
    FakeMachine m;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_start("g"));
    // Start has already accepted the folder, so the failure comes later, when the storage thread
    // opens its first file.
    std::filesystem::remove_all(env.folder);
    ::testing::internal::CaptureStderr();
    // The storage thread fails at its first file; the recorder learns of it at a push.
    bool stopped = eventually([&] {
        play_frame(m);
        // False means that the recorder has taken note of the failed write and stopped, which ends
        // the wait.
        return !cyc_replay_check_writer();
    });
    // Further frames after the stop give a repeated message the chance to appear; the second
    // search below must find none.
    for (int i = 0; i < 3; i++)
        play_frame(m);
    cyc_replay_finish();
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stopped);
    size_t first = err.find("[replay] recording stopped: replay file write failed\n");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("[replay] recording stopped", first + 1), std::string::npos) << "said once";
    EXPECT_EQ(out.find("the last frames may be missing"), std::string::npos);
}

TEST(ReplayRecord, GateFollowsTheFeatureOnlyWhenTheCatalogDeclaresIt)
{
    // The mod system is absent here: the feature is never declared, so the gate stays open.
    ReplayEnv env;
    FakeMachine m;
    // The catalog counts as open, so the gate stays open here because the feature is not declared,
    // not because there is no catalog.
    m.mods = true;
    CycReplayMachine t = table_for(m);
    cyc_replay_set_machine(&t);
    // The flag is reset and the gate worked out again before the start, so neither depends on what
    // earlier tests left.
    cyc_replay_feature_reset();
    cyc_replay_update_gate();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(cyc_replay_start("g"));
    play_frame(m);
    cyc_replay_finish();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(env.segments().size(), 1u);
}
