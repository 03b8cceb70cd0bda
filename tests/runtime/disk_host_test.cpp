/*
 * Exercises the runtime's disk calls with no disk provider present, so what counts is the parsing,
 * the event order and the neutral answers. Commands go into one schedule shared by the whole
 * process; cyc_disk_run_events then carries out the due ones and logs each result to stdout, where
 * the tests capture it. Because the schedule outlives a test, the event tests use a fixture that
 * clears it on both sides.
 */
#include "runtime/runtime.h"
#include "test_files.h"

#include <cstring>

// A lone letter is side 0 or 1, a lone number from 0 to 255 is the side itself, and a number with
// a letter counts disks from 1 with two sides each: "9B" is (9 - 1) * 2 + 1 = 17. So "0A" has no
// meaning, while "0" does. Bad text and null both give -1.
TEST(DiskSide, Syntax)
{
    struct Case {
        const char *text;
        int side;
    } cases[] = {
        {"A", 0},    {"b", 1},    {"1A", 0},  {"1B", 1}, {"2A", 2},  {"9B", 17}, {"9b", 17},
        {"7", 7},    {"255", 255}, {"0", 0},  {"256", -1}, {"0A", -1}, {"-1", -1}, {"", -1},
        {"1C", -1},  {"1AB", -1}, {"12x", -1}, {"AB", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cyc_disk_parse_side(c.text), c.side) << "'" << c.text << "'";
    EXPECT_EQ(cyc_disk_parse_side(nullptr), -1);
}

class DiskEventsTest : public ::testing::Test {
  protected:
    void SetUp() override { cyc_disk_events_clear(); }
    void TearDown() override { cyc_disk_events_clear(); }
};

TEST_F(DiskEventsTest, ScheduleRules)
{
    EXPECT_TRUE(cyc_disk_schedule_command(0, "eject", nullptr));
    EXPECT_TRUE(cyc_disk_schedule_command(0, "DISK_INSERT", "B"));
    // An empty side is accepted for an insert although the side parser answers -1 for "". A side
    // that is present but unreadable, like "Z" below, is refused.
    EXPECT_TRUE(cyc_disk_schedule_command(0, "insert", ""));
    EXPECT_TRUE(cyc_disk_schedule_command(0, "select", "2A"));
    EXPECT_TRUE(cyc_disk_schedule_command(0, "action", nullptr));
    EXPECT_FALSE(cyc_disk_schedule_command(0, "select", nullptr));
    EXPECT_FALSE(cyc_disk_schedule_command(0, "action", "A"));
    EXPECT_FALSE(cyc_disk_schedule_command(0, "insert", "Z"));
    EXPECT_FALSE(cyc_disk_schedule_command(0, "Eject", nullptr));  // exact case
    // Refused commands leave nothing behind: only the five accepted ones are counted.
    EXPECT_EQ(cyc_disk_event_count(), 5);
}

TEST_F(DiskEventsTest, EventsWithoutAProviderReportRefusals)
{
    // Scheduled out of order on purpose. Events run by frame, and those of the same frame in the
    // order they were added.
    ASSERT_TRUE(cyc_disk_schedule_command(600, "action", nullptr));
    ASSERT_TRUE(cyc_disk_schedule_command(5, "select", "B"));
    ASSERT_TRUE(cyc_disk_schedule_command(3, "insert", "1B"));
    ASSERT_TRUE(cyc_disk_schedule_command(3, "eject", nullptr));  // after the insert of frame 3
    CapturedStream out(stdout);
    cyc_disk_run_events(2);
    // Runs everything due up to frame 10, and the log shows the frame of the run, not the
    // scheduled 3 or 5. The call for 700 prints nothing because events run once.
    cyc_disk_run_events(10);
    cyc_disk_run_events(600);
    cyc_disk_run_events(700);
    EXPECT_EQ(out.finish(),
              "[cyc disk] f=10 insert side 1 (refused: drive not empty or no such side)\n"
              "[cyc disk] f=10 eject (drive already empty)\n"
              "[cyc disk] f=10 select side 1 (refused: drive not empty or no such side)\n"
              "[cyc disk] f=600 disk action: none (side 0, target 0)\n");
    EXPECT_FALSE(cyc_disk_events_scheduled());
}

// A run that goes on at a loaded state's frame does not run the events before it
// again; the events from that frame on run as usual.
TEST_F(DiskEventsTest, ResumePassesOverEarlierEvents)
{
    ASSERT_TRUE(cyc_disk_schedule_command(3, "eject", nullptr));
    ASSERT_TRUE(cyc_disk_schedule_command(40, "insert", "B"));
    ASSERT_TRUE(cyc_disk_schedule_command(41, "eject", nullptr));
    CapturedStream out(stdout);
    // Drops the events of frames 3 and 40 without a log line and keeps the one at exactly 41.
    cyc_disk_events_resume_at(41);
    EXPECT_TRUE(cyc_disk_events_scheduled());
    cyc_disk_run_events(41);
    EXPECT_EQ(out.finish(), "[cyc disk] f=41 eject (drive already empty)\n");
    EXPECT_FALSE(cyc_disk_events_scheduled());
}

TEST(DiskHost, AbsentProviderAnswers)
{
    CycDiskHostState *st = cyc_disk_host_state();
    EXPECT_EQ(st->provider_a, -1);
    EXPECT_EQ(st->provider_c, -1);
    EXPECT_EQ(st->options.boot_side, -1);
    EXPECT_FALSE(cyc_disk_eject(1));
    EXPECT_FALSE(cyc_disk_insert_side(1, 0));
    EXPECT_EQ(cyc_disk_select_side(0, 1, 0), 0);
    EXPECT_FALSE(cyc_disk_fast_load_active());
    EXPECT_STREQ(cyc_disk_save_label(), "");
    CycDiskStatus status;
    // The 0x55 fill makes the zero checks meaningful: the query returns false but must still
    // overwrite the caller's struct.
    std::memset(&status, 0x55, sizeof status);
    EXPECT_FALSE(cyc_disk_query_drive(st, 0, &status));
    EXPECT_EQ(status.side, 0);
    char title[8] = "x", hint[8] = "y";
    cyc_disk_status_texts(&status, "DISK", title, sizeof title, hint, sizeof hint);
    EXPECT_STREQ(title, "");
    EXPECT_STREQ(hint, "");
    CycDiskBiosInfo info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(cyc_disk_probe_bios_file("bios.rom", 0, 0, &info), 1);
    EXPECT_EQ(info.status, 1u);
    EXPECT_EQ(info.detail[0], 0);
    // A zero far into the buffer shows that more than the first character was cleared.
    EXPECT_EQ(info.detail[1227], 0);
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(cyc_disk_probe_bios(nullptr, 0, &info), 1);
    EXPECT_EQ(info.status, 1u);
    EXPECT_EQ(info.detail[0], 0);
    EXPECT_EQ(info.detail[1227], 0);
    size_t len = 99;
    cyc_disk_state_block(&len);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(cyc_disk_hle_options()->fast_load, 0);
    CapturedStream out(stdout);
    // The second argument is the frame that appears in the log line.
    EXPECT_EQ(cyc_disk_run_action(5, 7), 0);
    EXPECT_EQ(out.finish(), "[cyc disk] f=7 disk action: none (side 0, target 0)\n");
}
