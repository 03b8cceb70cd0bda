/*
 * Loads Zapper schedules from scratch files and checks the parsed steps, the aim they produce at a
 * given frame and the messages for refused input. The load helper writes the text, captures stderr
 * during the load and hands back both the result and the message. The script is global, so the
 * fixture releases it before and after each test.
 */
#include "runtime/runtime.h"
#include "machine/machine.h"
#include "test_files.h"

class ZapperScriptTest : public ::testing::Test {
  protected:
    void SetUp() override { cyc_zapper_script_release(); }
    void TearDown() override { cyc_zapper_script_release(); }
    bool load(const std::string &text, std::string *err)
    {
        path = write_text_file("zapper.txt", text);
        CapturedStream e(stderr);
        bool ok = cyc_zapper_script_load(path.c_str());
        *err = e.finish();
        return ok;
    }
    std::string path;
};

TEST_F(ZapperScriptTest, GoodSchedule)
{
    std::string err;
    // The comment line and the blank line yield no steps, while a trailing comment and a CRLF
    // ending are accepted, which leaves three.
    ASSERT_TRUE(load("# frame x y trigger\n"
                     "0 128 120 0\n"
                     "  \t\n"
                     "10 -5 300 1   # off screen, pulled\n"
                     "10 20 30 0\r\n",
                     &err))
        << err;
    ASSERT_EQ(cyc_zapper_script.count, 3);
    EXPECT_EQ(cyc_zapper_script.steps[1].x, -5);
    EXPECT_EQ(cyc_zapper_script.steps[1].y, 300);
    EXPECT_EQ(cyc_zapper_script.steps[1].trigger, 1);
    // Going on at frame 10 holds the aim of the frame-0 step and leaves the two
    // frame-10 steps for that frame's pass.
    ASSERT_TRUE(cyc_zapper_set_port(2));
    cyc_zapper_script_resume_at(10);
    EXPECT_EQ(cyc_zapper_script.pos, 1);
    CycZapperState z;
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, 128);
    EXPECT_EQ(z.y, 120);
    EXPECT_EQ(z.trigger, 0);
    // Both frame-10 steps fall due in one pass and the later one wins: (-5, 300) gives way to (20,
    // 30), and pos moves from 1 to 3.
    cyc_zapper_script_apply_due(10);
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, 20);
    EXPECT_EQ(z.y, 30);
    EXPECT_EQ(cyc_zapper_script.pos, 3);
    cyc_zapper_set_port(0);
}

TEST_F(ZapperScriptTest, BadLinesAreRefused)
{
    const char *bad[] = {
        "10 1 1 0\n5 1 1 0\n",  // frames go backwards
        "0 1 1 0 7\n",          // a fifth field
        "0 1 1 2\n",            // trigger not 0 or 1
        "-1 1 1 0\n",           // negative frame
        "0 1 1\n",              // three fields
        "0 1 1 0x\n",           // junk after the trigger
    };
    for (const char *text : bad) {
        std::string err;
        EXPECT_FALSE(load(text, &err)) << text;
        EXPECT_EQ(err, path + ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n") << text;
        // A refused load can leave earlier steps behind, so the script is released before the next
        // text.
        cyc_zapper_script_release();
    }
    std::string err;
    EXPECT_FALSE(load("0 1 1 0\n10 1 1 0\n5 1 1 0\n", &err));
    EXPECT_EQ(cyc_zapper_script.count, 2);  // lines before the bad one stay
}

TEST_F(ZapperScriptTest, MissingFile)
{
    // This only builds a name; nothing creates the file, so the load fails on a path that does not
    // exist.
    std::string missing = scratch_path("missing.txt");
    CapturedStream e(stderr);
    EXPECT_FALSE(cyc_zapper_script_load(missing.c_str()));
    EXPECT_EQ(e.finish(), "cannot read Zapper input " + missing + ": No such file or directory\n");
}
