// The diagnostics library through its plain interface: configuration, segment names
// and rotation, the kept history, refusals in both queue modes, and the helpers.
#include "runtime/diagnostics/diagnostics.h"

#include "diag_test_support.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace diag_test;

namespace {

// Environment variable that holds the storage thread back at its start, in microseconds. With the
// thread asleep nothing leaves the queue, so a test can fill it without racing the disk.
constexpr const char *k_start_delay = "QUARN_DIAGNOSTICS_TEST_WRITER_START_DELAY_US";

// Library defaults plus a folder and a session name; tests change single fields of cfg before they
// create a session. The folder text is a member so that the pointer given to
// quarn_diag_config_init lives as long as the configuration.
struct Config {
    QuarnDiagConfig cfg;
    std::string folder;
    Config(const std::string &dir, const char *name)
    {
        folder = dir;
        quarn_diag_config_init(&cfg, folder.c_str(), name);
    }
};

std::string error_of(QuarnDiagSession *s)
{
    // The error is null while the session is healthy, and a std::string must not be built from a
    // null pointer.
    const char *e = quarn_diag_session_error(s);
    return e ? e : "(none)";
}

std::string current_path(QuarnDiagSession *s)
{
    char buf[4096];
    return quarn_diag_session_segment_path(s, buf, sizeof buf) ? std::string(buf) : std::string("(none)");
}

}  // namespace

TEST(DiagLibrary, ConfigDefaults)
{
    QuarnDiagConfig cfg;
    // A non-zero fill shows up a field that the init call forgets; on zeroed memory a missed null
    // or 0 would pass unnoticed.
    std::memset(&cfg, 0x5A, sizeof cfg);
    quarn_diag_config_init(&cfg, "dir", "name");
    EXPECT_STREQ(cfg.folder, "dir");
    EXPECT_STREQ(cfg.session_name, "name");
    EXPECT_EQ(cfg.extension, nullptr);
    EXPECT_EQ(cfg.index_digits, 6);
    EXPECT_EQ(cfg.first_index, 1);
    EXPECT_EQ(cfg.frames_per_segment, 600);
    EXPECT_EQ(cfg.segments_kept, 360);
    EXPECT_EQ(cfg.queue_bytes, 16u << 20);
    EXPECT_EQ(cfg.history_bytes, 256u << 20);
    EXPECT_EQ(cfg.segment_bytes, 16u << 20);
    EXPECT_EQ(cfg.stop_when_full, 1);
    quarn_diag_config_init(nullptr, "dir", "name");  // nothing to fill
}

// Without a session the calls answer with false, 0 or null and do not crash, so a caller need not
// guard them. Only the error call differs: it returns a fixed text, because null there would mean
// that all is well.
TEST(DiagLibrary, NullHandle)
{
    char buf[16] = "x";
    QuarnReplaySidecar none{};
    EXPECT_FALSE(quarn_diag_session_begin(nullptr, "h", &none, 0, &none, 0));
    EXPECT_FALSE(quarn_diag_session_append_text(nullptr, "t"));
    quarn_diag_session_count_frame(nullptr);
    EXPECT_FALSE(quarn_diag_session_snapshot(nullptr, "x", 1));
    EXPECT_FALSE(quarn_diag_session_end_segment(nullptr));
    EXPECT_FALSE(quarn_diag_session_should_rotate(nullptr, 0, 0));
    EXPECT_EQ(quarn_diag_session_segment_index(nullptr), 0u);
    EXPECT_EQ(quarn_diag_session_next_segment(nullptr), 0u);
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(nullptr), 0u);
    EXPECT_FALSE(quarn_diag_session_segment_path(nullptr, buf, sizeof buf));
    EXPECT_FALSE(quarn_diag_session_is_recording(nullptr));
    EXPECT_STREQ(quarn_diag_session_error(nullptr), "no diagnostics session");
    EXPECT_EQ(quarn_diag_session_close(nullptr), nullptr);
}

// A session that cannot start is still an object. It refuses to record, carries the reason, prints
// it once to standard error and hands it back from close.
TEST(DiagLibrary, SessionsThatCannotStart)
{
    Scratch dir;
    write_file(dir.path("plain-file"), "x");
    struct Case {
        const char *what;
        std::string folder;
        const char *name;
        uint64_t queue;
        bool use_config;
        std::string error;
    };
    // The last case leaves the error empty, which means its exact text is not compared; it is only
    // checked to be the same on standard error, from the error call and from close.
    const Case cases[] = {
        {"no configuration", dir.path(), "n", 1 << 20, false, "invalid diagnostic session name"},
        {"empty name", dir.path(), "", 1 << 20, true, "invalid diagnostic session name"},
        {"name with a folder", dir.path(), "sub/name", 1 << 20, true, "invalid diagnostic session name"},
        {"queue above 32 MiB", dir.path(), "n", 64ull << 20, true, "diagnostic storage worker unavailable"},
        {"folder is a file", dir.path("plain-file/sub"), "n", 1 << 20, true, ""},
    };
    for (const Case &c : cases) {
        Config cfg(c.folder, c.name);
        cfg.cfg.queue_bytes = c.queue;
        ::testing::internal::CaptureStderr();
        // Creation gives a handle even for a null configuration, so each case has to be closed
        // like a working session.
        QuarnDiagSession *s = quarn_diag_session_create(c.use_config ? &cfg.cfg : nullptr);
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_FALSE(quarn_diag_session_is_recording(s)) << c.what;
        std::string reason = error_of(s);
        if (!c.error.empty()) {
            EXPECT_EQ(reason, c.error) << c.what;
        }
        EXPECT_EQ(err, "Diagnostics stopped: " + reason + "\n") << c.what;
        // Both sidecar lists are null with a count of 0, which is a valid call, so the refusal
        // comes from the session's state and not from its arguments.
        EXPECT_FALSE(quarn_diag_session_begin(s, "h", nullptr, 0, nullptr, 0)) << c.what;
        const char *final_text = quarn_diag_session_close(s);
        ASSERT_NE(final_text, nullptr);
        EXPECT_EQ(std::string(final_text), reason) << c.what;
    }
}

// A configured size below the minimum is raised, not refused: 100 bytes still give a session that
// records.
TEST(DiagLibrary, SmallQueueIsRaisedTo1024Bytes)
{
    Scratch dir;
    Config cfg(dir.path(), "q");
    cfg.cfg.queue_bytes = 100;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_is_recording(s));
    ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
    // 888 bytes cannot fit a 1024-byte ring even when it is empty.
    EXPECT_FALSE(quarn_diag_session_append_text(s, std::string(888, 'x').c_str()));
    // A record that could never fit has a reason of its own, apart from the "queue is full" text,
    // since waiting for the writer would not help it.
    EXPECT_EQ(error_of(s), "invalid or oversized replay write");
    quarn_diag_session_close(s);
}

// The frame limit is kept within 1 to 600. Zero becomes 1, 1000 becomes 600, and a negative count
// also ends at 600, not at 1.
TEST(DiagLibrary, FramesPerSegmentIsClamped)
{
    Scratch dir;
    struct Case {
        int32_t configured;
        uint32_t effective;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{600, 600}, Case{1000, 600}, Case{-5, 600}}) {
        Config cfg(dir.path(), "f");
        cfg.cfg.frames_per_segment = c.configured;
        QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
        ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
        // Counts one frame less than the limit, so the next count is the one that tips it. With a
        // limit of 2 the loop runs once; with 1 it does not run, and the segment is not yet full
        // at zero frames.
        for (uint32_t i = 0; i + 1 < c.effective; i++)
            quarn_diag_session_count_frame(s);
        EXPECT_FALSE(quarn_diag_session_should_rotate(s, 0, 0)) << c.configured;
        quarn_diag_session_count_frame(s);
        EXPECT_TRUE(quarn_diag_session_should_rotate(s, 0, 0)) << c.configured;
        EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    }
}

TEST(DiagLibrary, BeforeTheFirstSegment)
{
    Scratch dir;
    Config cfg(dir.path(), "S");
    cfg.cfg.extension = ".cycreplay";
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(quarn_diag_session_error(s), nullptr);
    // With no segment open a rotation is due at once. A frame loop that begins a segment whenever
    // this is true therefore needs no special case for its first one.
    EXPECT_TRUE(quarn_diag_session_should_rotate(s, 0, 0));
    EXPECT_EQ(quarn_diag_session_segment_index(s), 0u);
    // The next number is already first_index, while the current and the oldest number stay 0 until
    // a segment begins.
    EXPECT_EQ(quarn_diag_session_next_segment(s), 1u);
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 0u);
    // The path is built from index 0 here and names no file; the first real segment is number 1.
    EXPECT_EQ(current_path(s), dir.path("S-000000.cycreplay"));
    char tiny[8];
    // Eight bytes cannot hold the path, and the call fails instead of giving a shortened one.
    EXPECT_FALSE(quarn_diag_session_segment_path(s, tiny, sizeof tiny));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    EXPECT_TRUE(dir.names().empty()) << "nothing is written before a segment begins";
}

// Follows two segments from begin to disk: names from first_index and index_digits, text and
// checkpoints in separate files, and sidecars named by adding a suffix to the segment's file name.
TEST(DiagLibrary, SegmentsInOrderWithTheirFiles)
{
    Scratch dir;
    write_file(dir.path("config.ini"), "[Display]\n");
    Config cfg(dir.path("replays"), "S");
    cfg.cfg.first_index = 7;
    cfg.cfg.index_digits = 3;
    cfg.cfg.extension = ".cycreplay";
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_is_recording(s));
    std::string config = dir.path("config.ini");
    // Here the first member is the path of a file to copy. A missing source, a null or empty path
    // and a null suffix are each passed over, and begin still succeeds.
    QuarnReplaySidecar copies[] = {{config.c_str(), ".config.ini"}, {"/no/such/state.toml", ".mods.toml"},
                                   {nullptr, ".skipped"}, {"", ".skipped"}, {config.c_str(), nullptr}};
    // Here the first member is the text itself, not a path. The empty text makes no file, as the
    // list at the end shows.
    QuarnReplaySidecar writes[] = {{"written text", ".txt"}, {"", ".empty"}};

    ASSERT_TRUE(quarn_diag_session_begin(s, "HEADER 7\n", copies, 5, writes, 2));
    EXPECT_EQ(quarn_diag_session_segment_index(s), 7u);
    EXPECT_EQ(current_path(s), dir.path("replays/S-007.cycreplay"));
    EXPECT_FALSE(quarn_diag_session_should_rotate(s, 0, 0));
    ASSERT_TRUE(quarn_diag_session_append_text(s, "a\n"));
    // A checkpoint goes to the .state file and leaves no trace in the text, so "a" and "b" end up
    // on neighbouring lines.
    ASSERT_TRUE(quarn_diag_session_snapshot(s, "12", 2));
    ASSERT_TRUE(quarn_diag_session_append_text(s, "b\n"));
    // Begin closes the open segment by itself, so no end call is needed between two segments. The
    // count of 1 passes only the config copy this time.
    ASSERT_TRUE(quarn_diag_session_begin(s, "HEADER 8\n", copies, 1, nullptr, 0));
    ASSERT_TRUE(quarn_diag_session_append_text(s, "c\n"));
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 7u);
    EXPECT_EQ(quarn_diag_session_next_segment(s), 9u);
    // The files are written by a background thread. They may be read only after close, which
    // returns once the queue is on disk.
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);

    EXPECT_EQ(read_file(dir.path("replays/S-007.cycreplay")), "HEADER 7\na\nb\n");
    EXPECT_EQ(read_file(dir.path("replays/S-007.cycreplay.state")), "12");
    EXPECT_EQ(read_file(dir.path("replays/S-007.cycreplay.config.ini")), "[Display]\n");
    EXPECT_EQ(read_file(dir.path("replays/S-007.cycreplay.txt")), "written text");
    EXPECT_EQ(read_file(dir.path("replays/S-008.cycreplay")), "HEADER 8\nc\n");
    // Segment 8 took no checkpoint, yet its .state file exists and is empty; the list below
    // includes it.
    EXPECT_EQ(read_file(dir.path("replays/S-008.cycreplay.state")), "");
    const std::vector<std::string> expected = {"S-007.cycreplay", "S-007.cycreplay.config.ini",
                                               "S-007.cycreplay.state", "S-007.cycreplay.txt",
                                               "S-008.cycreplay", "S-008.cycreplay.config.ini",
                                               "S-008.cycreplay.state"};
    EXPECT_EQ(dir.names("replays"), expected);
}

// index_digits is a minimum width: 123 with two digits stays "123" and is not cut, so numbers
// remain distinct once they outgrow their padding.
TEST(DiagLibrary, IndexWiderThanItsDigits)
{
    Scratch dir;
    Config cfg(dir.path(), "W");
    cfg.cfg.index_digits = 2;
    cfg.cfg.first_index = 123;
    cfg.cfg.extension = ".cycreplay";
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
    EXPECT_EQ(current_path(s), dir.path("W-123.cycreplay"));
    quarn_diag_session_close(s);
    Config none(dir.path(), "Z");
    // Zero digits means no padding, so the first number is a plain "1". The extension left null
    // falls back to ".replay".
    none.cfg.index_digits = 0;
    s = quarn_diag_session_create(&none.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
    EXPECT_EQ(current_path(s), dir.path("Z-1.replay"));
    quarn_diag_session_close(s);
}

// Keeps the newest two of four segments. Pruning goes by whole segments, so a dropped one takes
// its checkpoint, its copied file and its written note along.
TEST(DiagLibrary, OldestSegmentsArePrunedByCount)
{
    Scratch dir;
    write_file(dir.path("side"), "s");
    Config cfg(dir.path("r"), "P");
    cfg.cfg.segments_kept = 2;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    std::string side = dir.path("side");
    QuarnReplaySidecar copies[] = {{side.c_str(), ".config.ini"}};
    QuarnReplaySidecar writes[] = {{"w", ".note"}};
    for (int i = 1; i <= 4; i++) {
        ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", copies, 1, writes, 1));
        ASSERT_TRUE(quarn_diag_session_snapshot(s, "cp", 2));
        // The open segment counts towards the limit. The oldest number is 1 after the first and
        // second begin, 2 after the third and 3 after the fourth.
        EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), uint32_t(i < 3 ? 1 : i - 1));
    }
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    const std::vector<std::string> expected = {
        "P-000003.replay",      "P-000003.replay.config.ini", "P-000003.replay.note", "P-000003.replay.state",
        "P-000004.replay",      "P-000004.replay.config.ini", "P-000004.replay.note", "P-000004.replay.state"};
    EXPECT_EQ(dir.names("r"), expected);
}

// history_bytes bounds the sum of the checkpoint sizes over the kept segments, apart from the
// limit on their number.
TEST(DiagLibrary, CheckpointBudget)
{
    Scratch dir;
    Config cfg(dir.path(), "B");
    // The queue must be well above the checkpoints, because one of half the queue or more stops
    // the session before the budget matters.
    cfg.cfg.queue_bytes = 1 << 16;
    cfg.cfg.history_bytes = 1000;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    std::string big(1500, 'x'), small(400, 'y');

    // A single checkpoint above the budget is kept: the newest segment always stays.
    ASSERT_TRUE(quarn_diag_session_begin(s, "1\n", nullptr, 0, nullptr, 0));
    ASSERT_TRUE(quarn_diag_session_snapshot(s, big.data(), big.size()));
    // The next begin drops segment 1; two segments of 400 fit, the third pushes out the oldest.
    ASSERT_TRUE(quarn_diag_session_begin(s, "2\n", nullptr, 0, nullptr, 0));
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 2u);
    ASSERT_TRUE(quarn_diag_session_snapshot(s, small.data(), small.size()));
    ASSERT_TRUE(quarn_diag_session_begin(s, "3\n", nullptr, 0, nullptr, 0));
    ASSERT_TRUE(quarn_diag_session_snapshot(s, small.data(), small.size()));
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 2u);
    ASSERT_TRUE(quarn_diag_session_begin(s, "4\n", nullptr, 0, nullptr, 0));
    // Segments 2, 3 and 4 now hold 3 x 400 = 1200 bytes against a budget of 1000. Dropping segment
    // 2 leaves 800.
    ASSERT_TRUE(quarn_diag_session_snapshot(s, small.data(), small.size()));
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 3u);
    EXPECT_TRUE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    const std::vector<std::string> expected = {"B-000003.replay", "B-000003.replay.state", "B-000004.replay",
                                               "B-000004.replay.state"};
    EXPECT_EQ(dir.names(), expected);
}

// Half of 4096 is 2048: 2047 bytes pass and 2048 do not. Such a checkpoint ends the session for
// good instead of being skipped, with a reason of its own.
TEST(DiagLibrary, CheckpointOfHalfTheQueueStops)
{
    Scratch dir;
    Config cfg(dir.path(), "H");
    cfg.cfg.queue_bytes = 4096;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
    std::string ok(2047, 'a'), too_big(2048, 'b');
    ASSERT_TRUE(quarn_diag_session_snapshot(s, ok.data(), ok.size()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(quarn_diag_session_snapshot(s, too_big.data(), too_big.size()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Diagnostics stopped: machine checkpoint exceeds the replay queue\n");
    EXPECT_FALSE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(error_of(s), "machine checkpoint exceeds the replay queue");
    // After a stop even a few bytes are refused, and the first reason stays the one that close
    // reports.
    EXPECT_FALSE(quarn_diag_session_append_text(s, "after"));
    const char *final_text = quarn_diag_session_close(s);
    ASSERT_NE(final_text, nullptr);
    EXPECT_STREQ(final_text, "machine checkpoint exceeds the replay queue");
    EXPECT_EQ(read_file(dir.path("H-000001.replay.state")), ok) << "what was queued before the stop is written";
}

// A segment also ends early when its checkpoint bytes plus the coming checkpoint would exceed
// segment_bytes. The last argument is the size about to be added.
TEST(DiagLibrary, RotationByCheckpointBytes)
{
    Scratch dir;
    Config cfg(dir.path(), "R");
    cfg.cfg.queue_bytes = 1 << 16;
    cfg.cfg.segment_bytes = 100;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "", nullptr, 0, nullptr, 0));
    std::string cp(60, 'c');
    ASSERT_TRUE(quarn_diag_session_snapshot(s, cp.data(), cp.size()));
    EXPECT_FALSE(quarn_diag_session_should_rotate(s, 0, 60)) << "a zero stamp looks at frames only";
    // The limit itself is still allowed: 60 + 40 = 100 stays in the segment, while 60 + 41 = 101
    // asks for a new one.
    EXPECT_FALSE(quarn_diag_session_should_rotate(s, 1, 40));
    EXPECT_TRUE(quarn_diag_session_should_rotate(s, 1, 41));
    EXPECT_TRUE(quarn_diag_session_should_rotate(s, 1, 101));
    quarn_diag_session_close(s);
}

// Ending a segment may be repeated and may come before any begin. It leaves the session recording,
// only with no place for text until the next begin.
TEST(DiagLibrary, EndingSegments)
{
    Scratch dir;
    Config cfg(dir.path(), "E");
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    EXPECT_TRUE(quarn_diag_session_end_segment(s)) << "nothing to end";
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    ASSERT_TRUE(quarn_diag_session_append_text(s, "x\n"));
    EXPECT_TRUE(quarn_diag_session_end_segment(s));
    EXPECT_TRUE(quarn_diag_session_end_segment(s));
    // A second end queued for the same segment would be an end without a segment.
    EXPECT_TRUE(quarn_diag_session_is_recording(s));
    // Text without a segment is refused, but this is a mistake of the caller and does not stop the
    // session, as the begin below shows.
    EXPECT_FALSE(quarn_diag_session_append_text(s, "no segment\n"));
    EXPECT_TRUE(quarn_diag_session_should_rotate(s, 0, 0));
    ASSERT_TRUE(quarn_diag_session_begin(s, "h2\n", nullptr, 0, nullptr, 0));
    EXPECT_EQ(quarn_diag_session_segment_index(s), 2u);
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    EXPECT_EQ(read_file(dir.path("E-000001.replay")), "h\nx\n");
    EXPECT_EQ(read_file(dir.path("E-000002.replay")), "h2\n");
}

// Bad arguments are refused one call at a time: a null header, a null list with a non-zero count,
// or null text. None of them stops the session, and close reports no error.
TEST(DiagLibrary, BeginArguments)
{
    Scratch dir;
    Config cfg(dir.path(), "A");
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    EXPECT_FALSE(quarn_diag_session_begin(s, nullptr, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(quarn_diag_session_begin(s, "h", nullptr, 1, nullptr, 0));
    EXPECT_FALSE(quarn_diag_session_begin(s, "h", nullptr, 0, nullptr, 2));
    EXPECT_FALSE(quarn_diag_session_append_text(s, nullptr));
    EXPECT_EQ(quarn_diag_session_segment_index(s), 0u) << "a refused begin leaves no hole in the numbers";
    EXPECT_TRUE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
}

// A producer far faster than the disk: the storage thread is held back at its start.
TEST(DiagLibrary, FullQueueStopsTheSessionInStopMode)
{
    Scratch dir;
    // The setting has to be in place before the session is created, as the storage thread sleeps
    // at its start. Half a second is ample time to fill the small queue.
    EnvSetting delay(k_start_delay, "500000");
    Config cfg(dir.path(), "F");
    cfg.cfg.queue_bytes = 4096;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    std::string expected = "h\n";
    std::string line(100, 'a');
    line.back() = '\n';
    int accepted = 0;
    ::testing::internal::CaptureStderr();
    // Runs until the first refusal. `expected` grows only after an accepted line, so it holds what
    // must be on disk later.
    while (quarn_diag_session_append_text(s, line.c_str())) {
        expected += line;
        accepted++;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Diagnostics stopped: background writer queue is full.\n");
    // 4096 bytes hold fewer than 41 lines of 100 bytes; ten is a loose lower bound that does not
    // depend on the overhead of a record.
    EXPECT_GT(accepted, 10);
    EXPECT_FALSE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(error_of(s), "background writer queue is full.");
    EXPECT_FALSE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    const char *final_text = quarn_diag_session_close(s);
    ASSERT_NE(final_text, nullptr);
    EXPECT_STREQ(final_text, "background writer queue is full.");
    EXPECT_EQ(read_file(dir.path("F-000001.replay")), expected) << "everything accepted reaches the disk";
}

// In drop mode a full queue costs only the rest of the current segment: the session goes on,
// reports no error and marks the loss with a "G" line.
TEST(DiagLibrary, FullQueueDropsInDropMode)
{
    Scratch dir;
    EnvSetting delay(k_start_delay, "300000");
    Config cfg(dir.path(), "D");
    cfg.cfg.queue_bytes = 4096;
    cfg.cfg.stop_when_full = 0;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    std::string expected = "h\n";
    std::string line(100, 'a');
    line.back() = '\n';
    // Ends at the first refusal, which is also what cuts the segment off.
    while (quarn_diag_session_append_text(s, line.c_str()))
        expected += line;
    // Cut off: nothing more is accepted for this segment, and recording goes on.
    EXPECT_FALSE(quarn_diag_session_append_text(s, "x\n"));
    EXPECT_FALSE(quarn_diag_session_snapshot(s, "x", 1));
    EXPECT_TRUE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(quarn_diag_session_error(s), nullptr);
    // Few bytes were written and no frame was counted, so the rotation is due only because the
    // segment was cut off. This is what leads a frame loop to try a new begin.
    EXPECT_TRUE(quarn_diag_session_should_rotate(s, 0, 0));
    // The next begin waits for half of the queue to be free.
    int refused_begins = 0;
    // A refused begin is not an error here; it is simply tried again until the writer has drained
    // enough of the queue.
    ASSERT_TRUE(eventually([&] {
        if (quarn_diag_session_begin(s, "h2\n", nullptr, 0, nullptr, 0))
            return true;
        refused_begins++;
        return false;
    }));
    // The first tries fall into the writer's 0.3 s sleep, when nothing has left the queue yet.
    EXPECT_GT(refused_begins, 0);
    // However many begins were refused, the new segment is number 2: a refusal uses up no number.
    EXPECT_EQ(quarn_diag_session_segment_index(s), 2u);
    ASSERT_TRUE(quarn_diag_session_append_text(s, "y\n"));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    // The gap line comes after the last accepted line, so a reader can tell a cut-off segment from
    // one that ended normally.
    EXPECT_EQ(read_file(dir.path("D-000001.replay")), expected + "G\n");
    EXPECT_EQ(read_file(dir.path("D-000002.replay")), "h2\ny\n");
}

// The same loss as above, but the segment is closed by an end call and not by the next begin; the
// gap line has to be written on this way too.
TEST(DiagLibrary, SegmentEndedAfterADropGetsItsGapLine)
{
    Scratch dir;
    EnvSetting delay(k_start_delay, "300000");
    Config cfg(dir.path(), "G");
    cfg.cfg.queue_bytes = 4096;
    cfg.cfg.stop_when_full = 0;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    std::string expected = "h\n";
    std::string line(100, 'b');
    line.back() = '\n';
    while (quarn_diag_session_append_text(s, line.c_str()))
        expected += line;
    // Recording pauses: the cut-off segment is ended; resuming later must not stop the session.
    ASSERT_TRUE(eventually([&] { return quarn_diag_session_end_segment(s); }));
    ASSERT_TRUE(eventually([&] { return quarn_diag_session_begin(s, "h2\n", nullptr, 0, nullptr, 0); }));
    EXPECT_TRUE(quarn_diag_session_is_recording(s));
    ASSERT_TRUE(quarn_diag_session_append_text(s, "z\n"));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    EXPECT_EQ(read_file(dir.path("G-000001.replay")), expected + "G\n");
    EXPECT_EQ(read_file(dir.path("G-000002.replay")), "h2\nz\n");
}

// A full queue does not make close lose the end of the segment. It waits for the sleeping writer
// to free space, then adds the gap line, and still reports success because drops are no error in
// this mode.
TEST(DiagLibrary, CloseWaitsForRoomForTheLastRecords)
{
    Scratch dir;
    EnvSetting delay(k_start_delay, "200000");
    Config cfg(dir.path(), "C");
    cfg.cfg.queue_bytes = 2048;
    cfg.cfg.stop_when_full = 0;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    std::string expected = "h\n";
    std::string line(60, 'c');
    line.back() = '\n';
    while (quarn_diag_session_append_text(s, line.c_str()))
        expected += line;
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    EXPECT_EQ(read_file(dir.path("C-000001.replay")), expected + "G\n");
}

// Disk errors happen on the storage thread, while the caller learns of them from a later call.
TEST(DiagLibrary, StorageFailureStopsAtTheNextPush)
{
    Scratch dir;
    // A subfolder is used so that it can be deleted while the scratch folder stays.
    Config cfg(dir.path("f"), "X");
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    // Creating the session made the folder; deleting it now makes the writer fail when it opens
    // its first file.
    std::filesystem::remove_all(dir.path("f"));
    // Still succeeds, since begin only queues the record and does not wait for the disk.
    ASSERT_TRUE(quarn_diag_session_begin(s, "h\n", nullptr, 0, nullptr, 0));
    ::testing::internal::CaptureStderr();
    // How many lines are accepted before the failure is noticed depends on timing, so the append
    // is repeated until one is refused.
    ASSERT_TRUE(eventually([&] { return !quarn_diag_session_append_text(s, "t\n"); }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Diagnostics stopped: replay file write failed\n");
    EXPECT_FALSE(quarn_diag_session_is_recording(s));
    EXPECT_EQ(error_of(s), "replay file write failed");
    const char *final_text = quarn_diag_session_close(s);
    ASSERT_NE(final_text, nullptr);
    EXPECT_STREQ(final_text, "replay file write failed");
}

// Preparing a folder creates missing parents, tries a write with a probe file and returns the
// absolute path without a trailing slash.
TEST(DiagLibrary, PrepareFolder)
{
    Scratch dir;
    char out[4096];
    ASSERT_TRUE(quarn_diag_prepare_folder(dir.path("a/b/c/").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), dir.path("a/b/c"));
    EXPECT_TRUE(dir.names("a/b/c").empty()) << "the probe file is removed again";

    // A relative path comes back absolute.
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    // The result is kept and asserted only after the working directory is restored. A failed
    // assertion returns from the test at once and would leave later tests running in a deleted
    // folder.
    bool relative_ok = quarn_diag_prepare_folder("rel", out, sizeof out);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(relative_ok);
    EXPECT_EQ(std::string(out), dir.path("rel"));

    write_file(dir.path("file"), "x");
    // The link leads to a good, writable folder, so the refusals below are about the link itself.
    // With a trailing slash the system would follow it, so that form is tried as well.
    std::filesystem::create_directory_symlink(dir.path("a"), dir.path("link"));
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("file").c_str(), out, sizeof out));
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("link").c_str(), out, sizeof out));
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("link/").c_str(), out, sizeof out));
    EXPECT_FALSE(quarn_diag_prepare_folder("", out, sizeof out));
    EXPECT_FALSE(quarn_diag_prepare_folder(nullptr, out, sizeof out));
    // The byte 0xFF occurs in no valid UTF-8 text, so the path is refused before a folder is made.
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("bad\xff").c_str(), out, sizeof out));
    char small[4];
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("a").c_str(), small, sizeof small));
    EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("a").c_str(), nullptr, 0));

    // Root may write regardless of permission bits, so the read-only case proves something only
    // for other users.
    if (geteuid() != 0) {
        std::filesystem::create_directory(dir.path("ro"));
        chmod(dir.path("ro").c_str(), 0555);
        EXPECT_FALSE(quarn_diag_prepare_folder(dir.path("ro").c_str(), out, sizeof out));
        chmod(dir.path("ro").c_str(), 0755);
    }
}

// The variable is copied only if it is set, not empty, valid UTF-8 and fits together with its
// terminator; otherwise the call returns false.
TEST(DiagLibrary, EnvironmentAsUtf8)
{
    char out[8];
    {
        EnvSetting v("QUARN_DIAG_TEST_VALUE", "abcdefg");
        // Seven characters and the terminator fill the eight bytes exactly.
        EXPECT_TRUE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 8));
        EXPECT_STREQ(out, "abcdefg");
        EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 7)) << "no room for the terminator";
        EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 0));
        EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", nullptr, 8));
        EXPECT_FALSE(quarn_diag_getenv_utf8(nullptr, out, 8));
    }
    {
        // Two accented letters of two bytes each and one plain letter: five bytes that must come
        // back unchanged.
        EnvSetting v("QUARN_DIAG_TEST_VALUE", "\xc3\xa9t\xc3\xa9");
        EXPECT_TRUE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 8));
        EXPECT_STREQ(out, "\xc3\xa9t\xc3\xa9");
    }
    {
        // 0xC3 announces a two-byte character, but "(" is no continuation byte, so the text is not
        // valid UTF-8.
        EnvSetting v("QUARN_DIAG_TEST_VALUE", "\xc3(");
        EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 8));
    }
    {
        EnvSetting v("QUARN_DIAG_TEST_VALUE", "");
        EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 8));
    }
    EnvSetting v("QUARN_DIAG_TEST_VALUE", nullptr);
    EXPECT_FALSE(quarn_diag_getenv_utf8("QUARN_DIAG_TEST_VALUE", out, 8));
}

// Runs before this one left segments in the folder: they count against the same bounds.
TEST(DiagLibrary, EarlierSessionsArePrunedFirst)
{
    Scratch dir;
    // Builds a segment as an earlier run would leave it. Only the .replay file is given an age;
    // its companions keep the present time, so the order has to come from the main file.
    auto old_segment = [&](const std::string &stem, size_t state_bytes, int age_s) {
        write_file(dir.path(stem + ".replay"), "h\n");
        write_file(dir.path(stem + ".replay.state"), std::string(state_bytes, 's'));
        write_file(dir.path(stem + ".replay.config.ini"), "c");
        auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_s);
        std::filesystem::last_write_time(dir.path(stem + ".replay"), when);
    };
    // Segment 3 is the oldest by time: the order is the files' age, not their names.
    old_segment("old-000001", 400, 200);
    old_segment("old-000002", 400, 100);
    old_segment("old-000003", 400, 300);
    write_file(dir.path("notes.txt"), "mine");
    // Has the extension but no number, so it is not taken for a segment and must survive.
    write_file(dir.path("keep-me.replay"), "no index");
    // This file goes when old-000001 does: it is absent from the list below, because its name
    // begins with that segment's file name and a dot.
    write_file(dir.path("old-000001.replay.txt-elsewhere"), "x");
    // A folder named like a segment is left alone, as only files count as segments.
    std::filesystem::create_directory(dir.path("dir-000009.replay"));

    Config cfg(dir.path(), "new");
    cfg.cfg.segments_kept = 3;
    // Three checkpoints of 400 bytes exceed the budget, and old-000003, the oldest at 300 s, goes
    // first. That leaves 800 bytes.
    cfg.cfg.history_bytes = 1000;  // 1200 bytes of earlier checkpoints: one goes at once
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_is_recording(s));
    ASSERT_TRUE(quarn_diag_session_begin(s, "1\n", nullptr, 0, nullptr, 0));
    // 800 + 300 = 1100 is above 1000 again, so old-000001 goes as the next oldest and 700 bytes
    // remain. The count limit plays no part: two old segments and the new one are exactly three.
    ASSERT_TRUE(quarn_diag_session_snapshot(s, std::string(300, 'n').data(), 300));  // 1100: the next goes
    EXPECT_EQ(quarn_diag_session_oldest_kept_segment(s), 1u) << "its own history is not mixed up with others'";
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);

    const std::vector<std::string> expected = {"dir-000009.replay",
                                               "keep-me.replay",
                                               "new-000001.replay",
                                               "new-000001.replay.state",
                                               "notes.txt",
                                               "old-000002.replay",
                                               "old-000002.replay.config.ini",
                                               "old-000002.replay.state"};
    EXPECT_EQ(dir.names(), expected);
}

TEST(DiagLibrary, EarlierSessionsCountAgainstTheSegmentLimit)
{
    Scratch dir;
    for (int i = 1; i <= 3; i++) {
        std::string stem = "old-00000" + std::to_string(i);
        write_file(dir.path(stem + ".replay"), "h\n");
        // The ages are 99, 98 and 97 seconds, so here the names and the times give the same order.
        auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(100 - i);
        std::filesystem::last_write_time(dir.path(stem + ".replay"), when);
    }
    Config cfg(dir.path(), "new");
    cfg.cfg.segments_kept = 3;
    QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
    ASSERT_TRUE(quarn_diag_session_begin(s, "1\n", nullptr, 0, nullptr, 0));
    // Each begin brings the count to four and pushes out one old segment: first old-000001, then
    // old-000002. The session's own two segments and old-000003 remain.
    ASSERT_TRUE(quarn_diag_session_begin(s, "2\n", nullptr, 0, nullptr, 0));
    EXPECT_EQ(quarn_diag_session_close(s), nullptr);
    const std::vector<std::string> expected = {"new-000001.replay", "new-000001.replay.state", "new-000002.replay",
                                               "new-000002.replay.state", "old-000003.replay"};
    EXPECT_EQ(dir.names(), expected);
}

// A frame loop far faster than the disk (the storage thread starts late and the queue is
// small): in drop mode every refused write is lost and marked, everything accepted is on
// disk in order; in stop mode the first refusal stops the session. The loop never waits.
TEST(DiagLibrary, ProducerFasterThanTheDisk)
{
    for (int32_t stop_mode : {0, 1}) {
        Scratch dir;
        // The writer sleeps for 50 ms, while 3000 frames of at least 20 microseconds take 60 ms or
        // more. The loop thus meets both a stalled and a running writer.
        EnvSetting delay(k_start_delay, "50000");
        Config cfg(dir.path(), "P");
        cfg.cfg.queue_bytes = 4096;
        cfg.cfg.frames_per_segment = 40;
        cfg.cfg.stop_when_full = stop_mode;
        QuarnDiagSession *s = quarn_diag_session_create(&cfg.cfg);
        ASSERT_TRUE(quarn_diag_session_is_recording(s));
        uint64_t accepted = 0, dropped = 0, begins_refused = 0;
        ::testing::internal::CaptureStderr();
        for (uint32_t frame = 0; frame < 3000; frame++) {
            // After a drop the rotation stays due, so begin is tried again on each frame until it
            // is accepted. Until then the append below fails too, and the frame counts as dropped.
            if (quarn_diag_session_should_rotate(s, 0, 0) &&
                !quarn_diag_session_begin(s, "HEADER\n", nullptr, 0, nullptr, 0))
                begins_refused++;
            char line[64];
            std::snprintf(line, sizeof line, "F %u\n", frame);
            if (quarn_diag_session_append_text(s, line)) {
                accepted++;
                // Only accepted lines count as frames, so a segment is full after 40 lines on
                // disk, however many were lost.
                quarn_diag_session_count_frame(s);
            } else {
                dropped++;
            }
            // Frames keep coming while the writer starts and catches up.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_GT(dropped, 0u) << "the queue must have filled up";
        if (stop_mode) {
            EXPECT_FALSE(quarn_diag_session_is_recording(s));
            EXPECT_EQ(err, "Diagnostics stopped: background writer queue is full.\n");
        } else {
            EXPECT_TRUE(quarn_diag_session_is_recording(s));
            EXPECT_EQ(err, "");
            EXPECT_GT(begins_refused, 0u) << "a begin after a drop waits for half of the queue";
        }
        // Lost lines are no error in drop mode, so close returns null there; in stop mode it
        // returns the reason.
        EXPECT_EQ(quarn_diag_session_close(s) == nullptr, !stop_mode);

        // What reached the disk: exactly the accepted lines in frame order, a gap line
        // wherever writes were lost.
        uint64_t on_disk = 0, gaps = 0;
        // Starts below zero so that frame 0 passes the strict comparison, and carries over from
        // file to file, which relies on the names being in segment order.
        int64_t last = -1;
        for (const std::string &name : dir.names()) {
            // Picks the segment texts and leaves out the .state files. The length test comes first
            // because a shorter name would make the subtraction wrap round and compare throw.
            if (name.size() < 7 || name.compare(name.size() - 7, 7, ".replay") != 0)
                continue;
            std::vector<std::string> lines = lines_of(read_file(dir.path(name)));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "HEADER");
            for (size_t i = 1; i < lines.size(); i++) {
                if (lines[i] == "G") {
                    gaps++;
                    EXPECT_EQ(i, lines.size() - 1) << "the gap line ends the cut-off segment";
                    continue;
                }
                unsigned frame = 0;
                ASSERT_EQ(std::sscanf(lines[i].c_str(), "F %u", &frame), 1) << lines[i];
                // Numbers may jump where lines were lost but must not repeat or go back. Together
                // with the count check after the loop this shows that the accepted lines are all
                // there, in order.
                EXPECT_GT(int64_t(frame), last);
                last = frame;
                on_disk++;
            }
        }
        EXPECT_EQ(on_disk, accepted);
        if (!stop_mode) {
            EXPECT_GT(gaps, 0u);
            // Two hundred lines are five full segments of 40, more than the small queue could take
            // in before the writer woke.
            EXPECT_GT(accepted, 200u) << "recording went on after the writer caught up";
        }
    }
}
