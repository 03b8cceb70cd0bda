#include "runtime/runtime.h"
#include "test_files.h"

#include <cstring>

class InputScriptTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cyc_input_script_clear();
        cyc_disk_events_clear();
    }
    void TearDown() override
    {
        cyc_input_script_clear();
        cyc_disk_events_clear();
    }
    // The four effective bytes the headless loop hands to the input record.
    static std::vector<int> record_bytes()
    {
        const CycInputScript &s = cyc_input_script;
        std::vector<int> v;
        for (int p = 0; p < 4; ++p)
            v.push_back(s.overlay_on[p] ? s.overlay[p] : s.pads[p]);
        return v;
    }
    bool load(const std::string &text, std::string *err = nullptr)
    {
        std::string path = write_text_file("script.txt", text);
        CapturedStream e(stderr), o(stdout);
        bool ok = cyc_input_script_load(path.c_str());
        std::string err_text = e.finish();
        last_out = o.finish();
        if (err)
            *err = err_text;
        return ok;
    }
    std::string last_out;
};

TEST(InputButtons, NamesFlagsAndSeparators)
{
    struct Case {
        const char *text;
        int pad;
    } cases[] = {
        {"A+B", 0xC0},          {"start select", 0x30}, {"Up\tdown", 0x0C},
        {"left+RIGHT\n", 0x03}, {"a,b", 0x00},          {"", 0},
        {"A junk B", 0xC0},     {"A+B\r\n", 0xC0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cyc_input_parse_buttons(c.text), c.pad) << c.text;
    EXPECT_EQ(cyc_input_parse_flags("L R"), 3);
    EXPECT_EQ(cyc_input_parse_flags("r+x"), 2);
}

TEST_F(InputScriptTest, PadStepsPortsAndRelease)
{
    ASSERT_TRUE(load("# comment\n"
                     "0 A+B\n"
                     "   \n"
                     "note: words first are ignored\n"
                     "0 2:start select\n"
                     "5 -\n"
                     "6 3:Up\n"));
    EXPECT_EQ(last_out, "input: 4 steps, 0 disk events, 0 cheat commands from " +
                            scratch_path("script.txt") + "\n");
    cyc_input_script_apply_due(0);
    EXPECT_EQ(record_bytes(), (std::vector<int>{0xC0, 0x30, 0, 0}));
    cyc_input_script_apply_due(4);
    EXPECT_EQ(record_bytes()[0], 0xC0);  // holds until the next step of that port
    cyc_input_script_apply_due(5);
    EXPECT_EQ(record_bytes(), (std::vector<int>{0, 0x30, 0, 0}));
    cyc_input_script_apply_due(9);
    EXPECT_EQ(record_bytes()[2], 0x08);
}

TEST_F(InputScriptTest, OverlayChangesOnlyTheRecord)
{
    ASSERT_TRUE(load("0 1:B\n10 L1:A\n20 L1:=\n"));
    for (int frame = 0; frame < 25; ++frame) {
        cyc_input_script_apply_due(frame);
        int expected = (frame >= 10 && frame < 20) ? 0x80 : 0x40;
        EXPECT_EQ(record_bytes()[0], expected) << frame;
        EXPECT_EQ(cyc_input_script.pads[0], 0x40) << "controller port keeps the pad byte";
    }
}

TEST_F(InputScriptTest, ExtraWordsAndFileOrder)
{
    ASSERT_TRUE(load("3 X3:L R\n9 1:A\n2 1:B\n"));
    cyc_input_script_apply_due(3);
    EXPECT_EQ(cyc_input_script.extra[2], 3u);
    EXPECT_EQ(cyc_input_script.pads[2], 0);
    uint32_t words[4] = {9, 9, 9, 9};
    cyc_input_script_extra_words(words, 4);
    EXPECT_EQ(words[2], 3u);
    EXPECT_EQ(words[0], 9u);  // not set by a script step: left alone
    // The frame-2 step waits behind the frame-9 step.
    EXPECT_EQ(cyc_input_script.pads[0], 0);
    cyc_input_script_apply_due(9);
    EXPECT_EQ(cyc_input_script.pads[0], 0x40);
}

// A run that goes on at a loaded state's frame holds what the earlier steps left,
// as the run from frame 0 does at that frame.
TEST_F(InputScriptTest, ResumeHoldsWhatEarlierStepsLeft)
{
    const char *script = "0 RIGHT\n5 2:B\n10 L1:SELECT\n12 X3:L R\n30 A\n25 4:A\n40 L1:=\n60\n70 3:UP\n";
    for (int resume : {1, 11, 13, 31, 45, 61, 100}) {
        ASSERT_TRUE(load(script));
        for (int f = 0; f < resume; ++f)
            cyc_input_script_apply_due(f);
        const CycInputScript whole = cyc_input_script;
        cyc_input_script_clear();
        ASSERT_TRUE(load(script));
        cyc_input_script_resume_at(resume);
        const CycInputScript &r = cyc_input_script;
        SCOPED_TRACE(resume);
        EXPECT_EQ(r.pos, whole.pos);
        EXPECT_EQ(0, std::memcmp(r.pads, whole.pads, 4));
        EXPECT_EQ(0, std::memcmp(r.overlay, whole.overlay, 4));
        EXPECT_EQ(0, std::memcmp(r.overlay_on, whole.overlay_on, 4));
        EXPECT_EQ(0, std::memcmp(r.extra, whole.extra, sizeof r.extra));
        EXPECT_EQ(0, std::memcmp(r.extra_set, whole.extra_set, 4));
        cyc_input_script_clear();
    }
    // The values themselves at frame 45: port 1 A, port 2 B, overlay released, port 3's
    // word, and port 4's A that waited behind the frame-30 step.
    ASSERT_TRUE(load(script));
    cyc_input_script_resume_at(45);
    EXPECT_EQ(record_bytes(), (std::vector<int>{0x80, 0x40, 0, 0x80}));
    EXPECT_EQ(cyc_input_script.extra[2], 3u);
    // The step at the resume frame itself is left for that frame's pass.
    cyc_input_script_clear();
    ASSERT_TRUE(load("0 A\n50 B\n100 START\n"));
    cyc_input_script_resume_at(100);
    EXPECT_EQ(cyc_input_script.pads[0], 0x40);
    cyc_input_script_apply_due(100);
    EXPECT_EQ(cyc_input_script.pads[0], 0x10);
}

TEST_F(InputScriptTest, WindowPlaybackPassesOverOverlays)
{
    ASSERT_TRUE(load("0 A\n0 L1:B\n0 2:SELECT\n"));
    uint8_t pads[4] = {};
    EXPECT_FALSE(cyc_input_script_play_frame(0, pads, 4));  // not loaded as the window script
    cyc_input_script.window_script = 1;
    EXPECT_TRUE(cyc_input_script_play_frame(0, pads, 2));
    EXPECT_EQ(pads[0], 0x80);
    EXPECT_EQ(pads[1], 0x20);
    EXPECT_EQ(cyc_input_script.overlay_on[0], 0);
}

TEST_F(InputScriptTest, DiskLines)
{
    std::string err;
    ASSERT_TRUE(load("10 DISK_INSERT B\n20 DISK_EJECT\n", &err)) << err;
    EXPECT_EQ(cyc_disk_event_count(), 2);
    EXPECT_NE(last_out.find("0 steps, 2 disk events"), std::string::npos);
    std::string path = scratch_path("script.txt");
    EXPECT_FALSE(load("5 DISK_SELECT\n", &err));
    EXPECT_EQ(err, path + ": bad disk command: DISK_SELECT\n");
    EXPECT_FALSE(load("5 DISK_FLIP A", &err));
    EXPECT_EQ(err, path + ": bad disk command: DISK_FLIP A\n");
}

TEST_F(InputScriptTest, CheatLinesAreNotReadAsButtons)
{
    // A cheat line goes to the cheat engine: it counts as a cheat command, not a pad step.
    std::string err;
    EXPECT_TRUE(load("0 A\n3 hold $0300 09\n", &err)) << err;
    EXPECT_EQ(cyc_input_script.cheat_commands, 1);
    EXPECT_EQ(cyc_input_script.count, 1);
    // A cheat the engine refuses ends the load with its text and the line.
    EXPECT_FALSE(load("0 A\n3 hold $2000 09\n", &err));
    EXPECT_EQ(err, scratch_path("script.txt") +
                       ": cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF): hold $2000 09\n");
}

TEST_F(InputScriptTest, UnreadableLinesEndTheLoadWithTheirLineNumber)
{
    std::string err;
    std::string long_line = "1 " + std::string(300, 'A') + "\n";
    EXPECT_FALSE(load("0 B\n" + long_line + "2 A\n", &err));
    EXPECT_EQ(err, scratch_path("script.txt") +
                       ":2: line cannot be read (longer than 255 characters, or a read error)\n");
    // 255 characters exactly, with a CR LF end, is a line.
    std::string edge = "1 " + std::string(253, 'B') + "\r\n";
    EXPECT_TRUE(load(edge, &err)) << err;
    std::string missing = scratch_path("none.txt");
    CapturedStream e(stderr);
    EXPECT_FALSE(cyc_input_script_load(missing.c_str()));
    EXPECT_EQ(e.finish(), "cannot read " + missing + ": No such file or directory\n");
}
