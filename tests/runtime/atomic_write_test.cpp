// The atomic file writer: whole content or nothing, no temporary file left
// behind, and the previous file kept on every failure.
#include "runtime/states.h"

#include "tests/runtime/state_rig.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using state_rig::read_file;
using state_rig::Scratch;

namespace {

std::vector<uint8_t> bytes(const char *text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace

TEST(AtomicWrite, ReplacesTheWholeFileAndLeavesNoTemporary)
{
    Scratch dir;
    std::string target = dir.path("save.bin");
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), "first content", 13));
    EXPECT_EQ(read_file(target), bytes("first content"));
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), "2nd", 3));
    EXPECT_EQ(read_file(target), bytes("2nd"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"save.bin"});
}

TEST(AtomicWrite, EmptyAndNullData)
{
    Scratch dir;
    std::string target = dir.path("empty.bin");
    // Size 0 with no data is an empty file; data missing for 5 bytes touches nothing.
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), nullptr, 0));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    std::string other = dir.path("other.bin");
    EXPECT_FALSE(cyc_atomic_write_file(other.c_str(), nullptr, 5));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"empty.bin"});
}

TEST(AtomicWrite, RefusedPathsCreateNothingAndNamesAreBytes)
{
    Scratch dir;
    std::string missing = dir.path("no-such-folder/save.bin");
    EXPECT_FALSE(cyc_atomic_write_file(missing.c_str(), "x", 1));
    EXPECT_FALSE(cyc_atomic_write_file("", "x", 1));
    EXPECT_FALSE(cyc_atomic_write_file(nullptr, "x", 1));
    EXPECT_TRUE(dir.names().empty());
    // Names are bytes: one that is not UTF-8 (a lone continuation byte, an overlong '/',
    // a surrogate, a cut sequence) is written like any other, since it could be read.
    for (const char *name : {"\x80.bin", "\xC0\xAF.bin", "\xED\xA0\x80.bin", "cut\xE2\x82",
                             "sp\xC3\xA4ter-\xF0\x9F\x8E\xAE.bin"}) {
        std::string path = dir.path(name);
        EXPECT_TRUE(cyc_atomic_write_file(path.c_str(), "x", 1)) << path;
    }
    EXPECT_EQ(dir.names().size(), 5u);
}

TEST(AtomicWrite, Utf8ToWide)
{
    wchar_t *w = cyc_utf8_to_wide("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xAE");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(unsigned(w[1]), 0xE4u);
    EXPECT_EQ(unsigned(w[2]), 0x20ACu);
    EXPECT_EQ(unsigned(w[3]), 0x1F3AEu);
    EXPECT_EQ(w[4], 0);
    std::free(w);
    for (const char *bad : {"\xF4\x90\x80\x80", "\xE0\x80\x80", "\xFF", "\xC3"})
        EXPECT_EQ(cyc_utf8_to_wide(bad), nullptr) << bad;
}

TEST(AtomicWrite, RelativePathResolvesAgainstTheCurrentFolder)
{
    Scratch dir;
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    bool ok = cyc_atomic_write_file("rel.bin", "abc", 3);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(dir.path("rel.bin")), bytes("abc"));
}

TEST(AtomicWrite, NoReplaceModeKeepsAnExistingTarget)
{
    Scratch dir;
    std::string target = dir.path("keep.bin");
    ASSERT_TRUE(cyc_atomic_write_file_mode(target.c_str(), "old", 3, CYC_ATOMIC_NO_REPLACE));
    EXPECT_FALSE(cyc_atomic_write_file_mode(target.c_str(), "new", 3, CYC_ATOMIC_NO_REPLACE));
    EXPECT_EQ(read_file(target), bytes("old"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.bin"});
}

TEST(AtomicWrite, CreateModeIsExclusiveAndUsesNoTemporary)
{
    Scratch dir;
    std::string target = dir.path("made.bin");
    ASSERT_TRUE(cyc_atomic_write_file_mode(target.c_str(), "made", 4, CYC_ATOMIC_CREATE));
    EXPECT_EQ(read_file(target), bytes("made"));
    EXPECT_FALSE(cyc_atomic_write_file_mode(target.c_str(), "again", 5, CYC_ATOMIC_CREATE));
    EXPECT_EQ(read_file(target), bytes("made"));
}

TEST(AtomicWrite, WriterStepsAndAbort)
{
    Scratch dir;
    std::string target = dir.path("steps.bin");
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), "previous", 8));
    CycAtomicWriter *w = cyc_atomic_open(target.c_str(), 4, CYC_ATOMIC_REPLACE);
    ASSERT_NE(w, nullptr);
    // The temporary lies beside the target and is named after it.
    EXPECT_EQ(std::string(w->temp).rfind(target + ".tmp-", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(w->temp));
    ASSERT_EQ(std::fwrite("half", 1, 4, w->stream), 4u);
    std::string temp = w->temp;
    cyc_atomic_abort(w);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(read_file(target), bytes("previous"));
    cyc_atomic_abort(nullptr);
}

TEST(AtomicWrite, ReadOnlyFolderKeepsThePreviousFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    Scratch dir;
    std::string target = dir.path("ro.bin");
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), "old", 3));
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    bool ok = cyc_atomic_write_file(target.c_str(), "new", 3);
    chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(ok);
    EXPECT_EQ(read_file(target), bytes("old"));
}

TEST(AtomicWrite, FullDiskFailsAndKeepsThePreviousFile)
{
    // /dev/full accepts the create nowhere, so use a folder whose device runs out:
    // a file too large for the address space fails in fwrite or the flush.
    Scratch dir;
    std::string target = dir.path("big.bin");
    ASSERT_TRUE(cyc_atomic_write_file(target.c_str(), "old", 3));
    struct rlimit_guard {
        rlimit_guard() { signal(SIGXFSZ, SIG_IGN); }
        ~rlimit_guard() { signal(SIGXFSZ, SIG_DFL); }
    } guard;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit of 1 KB makes the write fail with EFBIG.
        struct rlimit lim = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::vector<uint8_t> big(64 * 1024, 0xAB);
        bool ok = cyc_atomic_write_file(target.c_str(), big.data(), big.size());
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit reported success";
    EXPECT_EQ(read_file(target), bytes("old"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"big.bin"});
}

// Before a write, the temporary files of killed writers of the same target go: the
// project's own two name patterns whose process no longer runs. Everything else stays.
TEST(AtomicWrite, LeftoversOfKilledWritersOfTheTargetAreRemoved)
{
    Scratch dir;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), self = std::to_string(getpid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"save.sav.tmp-" + dead + "-0x7ffd5a3c1e20-0", true},   // the save writer's pattern
        {"save.sav.tmp-" + dead + "-12", true},                 // the platform replace's pattern
        {"save.sav.tmp-1-0x55d0c0ffee00-3", false},              // init runs
        {"save.sav.tmp-" + self + "-0x55d0c0ffee00-0", false},  // this process may be writing it
        {"other.sav.tmp-" + dead + "-0x7ffd5a3c1e20-0", false}, // another target
        {"save.sav.tmp-" + dead, false},
        {"save.sav.tmp-" + dead + "-0x7ffd5a3c1e20-0.bak", false},
        {"save.sav.tmp-" + dead + "-0xZZ-0", false},
        {"save.sav.tmp-x" + dead + "-1", false},
        {"save.sav.tmp-" + dead + "-1-2-3", false},
        {"save.sav.tmp", false},
        {"save.sav.old", false},
    };
    for (const auto &c : cases)
        state_rig::write_file(dir.path(c.name), bytes("partial"));
    ASSERT_TRUE(cyc_atomic_write_file(dir.path("save.sav").c_str(), "whole", 5));
    std::vector<std::string> expected = {"save.sav"};
    for (const auto &c : cases)
        if (!c.removed)
            expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
}
