// The storage worker: ring bounds, refusals and their status, the files it writes, and a
// failure on the storage side.
#include "runtime/diagnostics/storage_worker.h"

#include "diag_test_support.h"

#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using quarn::diagnostics::FilePair;
using quarn::diagnostics::StorageWorker;
using namespace diag_test;

namespace {

// Holds the storage thread back at its start so the ring fills up.
constexpr const char *k_start_delay = "QUARN_DIAGNOSTICS_TEST_WRITER_START_DELAY_US";

// Holds once the storage thread has taken everything queued. Free space tops out at capacity - 1,
// so a 1024-byte ring counts as empty at 1023.
bool ring_empty(const StorageWorker &w, uint64_t capacity)
{
    return w.free_bytes() == capacity - 1;
}

}  // namespace

// The limits are inclusive: 137 bytes is the smallest ring made and 32 MiB the largest, and one
// byte beyond either end yields a null worker. The lower limit leaves 136 usable bytes, as much as
// a text record needs before its first payload byte.
TEST(DiagStorageWorker, CapacityLimits)
{
    struct Case {
        uint64_t capacity;
        bool made;
    };
    const Case cases[] = {{136, false}, {137, true}, {1024, true}, {32ull << 20, true}, {(32ull << 20) + 1, false}};
    for (const Case &c : cases) {
        auto w = StorageWorker::create(c.capacity);
        EXPECT_EQ(w != nullptr, c.made) << c.capacity;
        if (w) {
            EXPECT_EQ(w->free_bytes(), c.capacity - 1) << "one byte of the ring always stays empty";
        }
    }
}

TEST(DiagStorageWorker, LargestTextOfAnEmptyRing)
{
    Scratch dir;
    // 136 + 887 = 1023 bytes: the whole free room of an empty 1024-byte ring.
    for (size_t size : {887u, 888u}) {
        auto w = StorageWorker::create(1024);
        ASSERT_TRUE(w);
        std::string seg = dir.path("s" + std::to_string(size));
        ASSERT_TRUE(w->push_begin(seg, "", {}, {}));
        // The begin record takes ring space too. Unless it is drained first, the 887-byte text
        // would find less than 1023 bytes free and be refused for lack of room, not judged by its
        // size.
        ASSERT_TRUE(eventually([&] { return ring_empty(*w, 1024); }));
        bool ok = w->push_text(std::string(size, 'x'));
        if (size == 887) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(w->status(), StorageWorker::status_ok);
            EXPECT_EQ(w->stop(), nullptr);
            EXPECT_EQ(read_file(seg).size(), 887u);
        } else {
            // 136 + 888 = 1024 exceeds the 1023 bytes an empty ring can offer, so waiting can't
            // help. That is why the status is status_invalid and not status_behind, which a later
            // push can clear.
            EXPECT_FALSE(ok);
            EXPECT_EQ(w->status(), StorageWorker::status_invalid);
            EXPECT_STREQ(w->status_text(), "invalid or oversized replay write");
            // The return value of stop() carries the error text, or null if the worker ended
            // without an error.
            EXPECT_STREQ(w->stop(), "invalid or oversized replay write");
        }
    }
}

// Text, checkpoints and the end record need an open segment. The three blocks try text before the
// begin, a checkpoint after the end, and an end without a begin. Each block makes its own worker
// because an invalid push spoils the worker for good.
TEST(DiagStorageWorker, RecordsOutsideASegmentAreInvalid)
{
    Scratch dir;
    {
        auto w = StorageWorker::create(4096);
        EXPECT_FALSE(w->push_text("early"));
        EXPECT_EQ(w->status(), StorageWorker::status_invalid);
        EXPECT_FALSE(w->push_begin(dir.path("a"), "", {}, {})) << "the first error is final";
    }
    {
        auto w = StorageWorker::create(4096);
        ASSERT_TRUE(w->push_begin(dir.path("b"), "", {}, {}));
        ASSERT_TRUE(w->push_end());
        EXPECT_FALSE(w->push_checkpoint("x", 1));
        EXPECT_EQ(w->status(), StorageWorker::status_invalid);
    }
    {
        auto w = StorageWorker::create(4096);
        EXPECT_FALSE(w->push_end());
        EXPECT_EQ(w->status(), StorageWorker::status_invalid);
    }
}

// A false return does not by itself mean an error: after stop() the pushes are refused while the
// status stays status_ok. Callers that need the cause must look at status() as well.
TEST(DiagStorageWorker, PushesAfterStopAreRefusedQuietly)
{
    Scratch dir;
    auto w = StorageWorker::create(4096);
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_FALSE(w->push_begin(dir.path("late"), "h", {}, {}));
    EXPECT_FALSE(w->push_delete(dir.path("late")));
    EXPECT_EQ(w->status(), StorageWorker::status_ok);
    EXPECT_EQ(w->stop(), nullptr) << "a second stop returns at once";
    EXPECT_FALSE(exists(dir.path("late")));
}

TEST(DiagStorageWorker, SegmentFilesAndSidecars)
{
    Scratch dir;
    write_file(dir.path("settings.ini"), "[Display]\nScale=3\n");
    std::string seg = dir.path("S-000001.cycreplay");
    auto w = StorageWorker::create(1 << 16);
    ASSERT_TRUE(w);
    // In a copy pair the first string is the source path and the second the target. A source that
    // is missing or has an empty path is skipped without failing the begin, as the null from
    // stop() shows further down.
    std::vector<FilePair> copies = {{dir.path("settings.ini"), seg + ".config.ini"},
                                    {dir.path("missing.toml"), seg + ".mods.toml"},
                                    {"", seg + ".empty"}};
    // In a write pair the first string is the content itself, not a path.
    std::vector<FilePair> writes = {{"note text\n", seg + ".note"}};
    ASSERT_TRUE(w->push_begin(seg, "CYCREPLAY 2\nBEGIN\n", copies, writes));
    // Texts and checkpoints are interleaved on purpose. Texts are appended to the segment file
    // after its header and checkpoint bytes to the file with the added .state suffix, each kind in
    // push order.
    ASSERT_TRUE(w->push_text("E 1\n"));
    ASSERT_TRUE(w->push_checkpoint("\x01\x02\x03", 3));
    ASSERT_TRUE(w->push_text("H 1\n"));
    ASSERT_TRUE(w->push_checkpoint("\x04", 1));
    // Deleting a file that does not exist is no error, and a delete may come in the middle of an
    // open segment.
    ASSERT_TRUE(w->push_delete(dir.path("no-such-file")));
    ASSERT_TRUE(w->push_end());
    EXPECT_EQ(w->stop(), nullptr);

    EXPECT_EQ(read_file(seg), "CYCREPLAY 2\nBEGIN\nE 1\nH 1\n");
    EXPECT_EQ(read_file(seg + ".state"), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(read_file(seg + ".config.ini"), "[Display]\nScale=3\n");
    EXPECT_EQ(read_file(seg + ".note"), "note text\n");
    EXPECT_FALSE(exists(seg + ".mods.toml")) << "a missing source creates nothing";
    EXPECT_FALSE(exists(seg + ".empty"));
}

// A sidecar source is read like any file from outside: a FIFO, a device or a file
// larger than any settings file is not copied (and never blocks the worker).
TEST(DiagStorageWorker, SidecarSourcesAreBounded)
{
    Scratch dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // /dev/zero is the opposite case: it never reaches an end of file.
    ASSERT_EQ(mkfifo(dir.path("fifo.ini").c_str(), 0600), 0);
    {
        // Only creates the empty file, since truncate() needs an existing one. It then stretches
        // it to 1 GiB without writing the data.
        std::ofstream(dir.path("huge.ini"));
    }
    ASSERT_EQ(truncate(dir.path("huge.ini").c_str(), off_t(1) << 30), 0);
    std::string seg = dir.path("S-000001.cycreplay");
    auto w = StorageWorker::create(1 << 16);
    ASSERT_TRUE(w);
    std::vector<FilePair> copies = {{dir.path("fifo.ini"), seg + ".fifo.ini"},
                                    {"/dev/zero", seg + ".zero.ini"},
                                    {dir.path("huge.ini"), seg + ".config.ini"}};
    ASSERT_TRUE(w->push_begin(seg, "CYCREPLAY 2\n", copies, {}));
    ASSERT_TRUE(w->push_end());
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_EQ(read_file(seg), "CYCREPLAY 2\n");
    EXPECT_FALSE(exists(seg + ".fifo.ini"));
    EXPECT_FALSE(exists(seg + ".zero.ini"));
    EXPECT_FALSE(exists(seg + ".config.ini"));
}

// Deletes need no open segment. The push only queues the work, so stop() has to come before the
// check: it returns after the queue has been carried out.
TEST(DiagStorageWorker, DeleteRemovesFiles)
{
    Scratch dir;
    write_file(dir.path("old"), "x");
    auto w = StorageWorker::create(4096);
    ASSERT_TRUE(w->push_delete(dir.path("old")));
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_FALSE(exists(dir.path("old")));
}

// No end record is pushed. stop() still writes out the queued header, text and checkpoint, and
// reports no error for the open segment.
TEST(DiagStorageWorker, StopWithASegmentOpenClosesItsFiles)
{
    Scratch dir;
    std::string seg = dir.path("open");
    auto w = StorageWorker::create(4096);
    ASSERT_TRUE(w->push_begin(seg, "head\n", {}, {}));
    ASSERT_TRUE(w->push_text("line\n"));
    ASSERT_TRUE(w->push_checkpoint("abc", 3));
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_EQ(read_file(seg), "head\nline\n");
    EXPECT_EQ(read_file(seg + ".state"), "abc");
}

TEST(DiagStorageWorker, FullRingRefusesUntilTheWriterCatchesUp)
{
    Scratch dir;
    // Set before the worker is created, because the storage thread is held back at its start.
    // 300000 microseconds give the loop below 0.3 s to fill the ring.
    EnvSetting delay(k_start_delay, "300000");
    std::string seg = dir.path("full");
    auto w = StorageWorker::create(1024);
    ASSERT_TRUE(w->push_begin(seg, "", {}, {}));
    std::string expected;
    std::string text(200, 'a');
    int accepted = 0;
    // Each text takes 136 + 200 = 336 bytes, so 1023 bytes hold three at most while nothing is
    // drained, and the begin record uses part of that room.
    while (w->push_text(text)) {
        expected += text;
        // Moves on to the next letter only after an accepted push, so after the loop `text` is the
        // refused one and not yet in `expected`. Distinct letters make a lost, repeated or swapped
        // record show up in the file.
        text.assign(200, char('a' + ++accepted));
    }
    ASSERT_GT(accepted, 0);
    EXPECT_EQ(w->status(), StorageWorker::status_behind);
    EXPECT_STREQ(w->status_text(), "replay disk writer fell behind; bounded queue full");
    // Once the writer has made room the same push goes through.
    ASSERT_TRUE(eventually([&] { return w->push_text(text); }));
    expected += text;
    // status_behind is the one refusal that heals: the next accepted push sets the status back to
    // status_ok.
    EXPECT_EQ(w->status(), StorageWorker::status_ok);
    ASSERT_TRUE(w->push_end());
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_EQ(read_file(seg), expected);
}

TEST(DiagStorageWorker, RecordsWrapAroundTheRingUnchanged)
{
    Scratch dir;
    std::string seg = dir.path("wrap");
    auto w = StorageWorker::create(1000);
    ASSERT_TRUE(w->push_begin(seg, "", {}, {}));
    std::string expected, expected_state;
    // Sizes that do not divide the ring, so heads and payloads straddle its end.
    for (int i = 0; i < 300; i++) {
        // The filler is 17 to 317 bytes; i = 10 gives 17 + 370 % 301 = 86. Even the longest record
        // stays far below the 999 usable bytes, so a refusal here only means the ring is full for
        // now and a retry is right.
        std::string text = std::to_string(i) + ":" + std::string(size_t(17 + i * 37 % 301), char('A' + i % 26)) + "\n";
        ASSERT_TRUE(eventually([&] { return w->push_text(text); }));
        expected += text;
        if (i % 7 == 0) {
            // The first checkpoint is 50 zero bytes, so the payload must be carried by length and
            // not as a C string.
            std::string bytes(size_t(50 + i % 113), char(i));
            ASSERT_TRUE(eventually([&] { return w->push_checkpoint(bytes.data(), bytes.size()); }));
            expected_state += bytes;
        }
    }
    ASSERT_TRUE(w->push_end());
    EXPECT_EQ(w->stop(), nullptr);
    EXPECT_EQ(read_file(seg), expected);
    EXPECT_EQ(read_file(seg + ".state"), expected_state);
}

TEST(DiagStorageWorker, FolderGoneBeforeTheBeginIsHandled)
{
    Scratch dir;
    std::filesystem::create_directory(dir.path("gone"));
    // Holds the storage thread for 0.2 s so the folder is gone before the begin is carried out.
    // Both pushes succeed because they only queue; the failure shows up later through status().
    EnvSetting delay(k_start_delay, "200000");
    auto w = StorageWorker::create(4096);
    ASSERT_TRUE(w->push_begin(dir.path("gone/seg"), "h\n", {}, {}));
    ASSERT_TRUE(w->push_text("queued after the begin\n"));
    std::filesystem::remove_all(dir.path("gone"));
    ASSERT_TRUE(eventually([&] { return w->status() == StorageWorker::status_failed; }));
    EXPECT_STREQ(w->status_text(), "replay file write failed");
    // The storage thread threw away what was queued and ends.
    ASSERT_TRUE(eventually([&] { return w->free_bytes() == 4095; }));
    EXPECT_FALSE(w->push_text("more"));
    // A storage failure is final for the whole worker: even a begin in a folder that still exists
    // is refused.
    EXPECT_FALSE(w->push_begin(dir.path("other"), "", {}, {}));
    EXPECT_STREQ(w->stop(), "replay file write failed");
    EXPECT_FALSE(exists(dir.path("other")));
}

// A missing copy source is skipped, but a sidecar target that can't be created fails the worker.
// The segment file and its header are written before the sidecars, so they are already on disk by
// then.
TEST(DiagStorageWorker, UnwritableSidecarFailsTheBegin)
{
    Scratch dir;
    std::string seg = dir.path("seg");
    auto w = StorageWorker::create(4096);
    ASSERT_TRUE(w->push_begin(seg, "h\n", {}, {{"text", dir.path("no-folder/side")}}));
    ASSERT_TRUE(eventually([&] { return w->status() == StorageWorker::status_failed; }));
    EXPECT_STREQ(w->stop(), "replay file write failed");
    EXPECT_EQ(read_file(seg), "h\n") << "files already written stay";
}
