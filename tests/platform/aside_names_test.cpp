// Damaged files kept beside themselves under "NAME.bad", "NAME.bad.2", ...: the name
// a new one takes, moving a file aside, and keeping a copy while the file stays.
#include "platform/files.h"

#include "tests/platform/scratch_dir.h"
#include "tests/support/hostile_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What lies beside g.sav before it is moved: files, a folder, a link, or other names
// of the same stem that are no part of the series.
struct Existing {
    const char *name;
    enum { file, folder, link } kind;
};

void make(const ScratchDir &dir, const Existing &e)
{
    const std::string path = dir.path(e.name);
    if (e.kind == Existing::folder)
        fs::create_directories(path);
    else if (e.kind == Existing::link)
        fs::create_symlink(dir.path("elsewhere"), path);
    else
        write_bytes(path, std::string("older ") + e.name);
}

}  // namespace

// The new name is the plain one while no name of the series is in use, else one above
// the highest number in use, however high; names that only look alike do not count,
// and nothing in use is replaced or followed.
TEST(AsideNames, ANewNameIsOneAboveTheHighestInUse)
{
    std::vector<std::string> numbered;
    for (int n = 2; n <= 99; ++n)
        numbered.push_back("g.sav.bad." + std::to_string(n));
    std::vector<Existing> ninety_nine = {{"g.sav.bad", Existing::file}};
    for (const std::string &name : numbered)
        ninety_nine.push_back({name.c_str(), Existing::file});
    const struct {
        const char *what;
        std::vector<Existing> existing;
        const char *expected;
    } cases[] = {
        {"nothing yet", {}, "g.sav.bad"},
        {"the plain name taken", {{"g.sav.bad", Existing::file}}, "g.sav.bad.2"},
        {"up to .99 taken", ninety_nine, "g.sav.bad.100"},
        {"only a high number, none below it", {{"g.sav.bad.7", Existing::file}}, "g.sav.bad.8"},
        {"a folder holds a number", {{"g.sav.bad", Existing::file}, {"g.sav.bad.4", Existing::folder}},
         "g.sav.bad.5"},
        {"a link holds the plain name", {{"g.sav.bad", Existing::link}}, "g.sav.bad.2"},
        {"look-alikes are no part of the series",
         {{"g.sav.bad.02", Existing::file},
          {"g.sav.bad.1", Existing::file},
          {"g.sav.bad.x", Existing::file},
          {"g.sav.bad.9999999999999999999", Existing::file},
          {"g.sav.bad2", Existing::file},
          {"h.sav.bad", Existing::file}},
         "g.sav.bad"},
        {"numbers past 999", {{"g.sav.bad.1000", Existing::file}}, "g.sav.bad.1001"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        for (const Existing &e : c.existing)
            make(dir, e);
        write_bytes(dir.path("g.sav"), "damaged");
        const std::string save = dir.path("g.sav");
        std::string predicted, kept;
        ASSERT_TRUE(plat_file_aside_name(save.c_str(), ".bad", predicted)) << c.what;
        EXPECT_EQ(predicted, dir.path(c.expected)) << c.what;
        std::vector<std::string> before = dir.names();
        ASSERT_TRUE(plat_file_set_aside(save.c_str(), ".bad", kept)) << c.what << ": " << std::strerror(errno);
        EXPECT_EQ(kept, predicted) << c.what;
        EXPECT_EQ(read_bytes(kept), "damaged") << c.what;
        EXPECT_FALSE(fs::exists(save)) << c.what;
        // Only the moved file changed its name; what was there is as it was.
        before.erase(std::find(before.begin(), before.end(), "g.sav"));
        before.push_back(c.expected);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(dir.names(), before) << c.what;
        for (const Existing &e : c.existing) {
            if (e.kind == Existing::file) {
                EXPECT_EQ(read_bytes(dir.path(e.name)), std::string("older ") + e.name) << c.what;
            }
        }
        EXPECT_FALSE(fs::exists(dir.path("elsewhere"))) << c.what;
    }
}

// A copy kept while the file stays in place: the original is untouched, the copy has
// its bytes, and a second keep of the same bytes (a run killed after keeping them)
// makes no second copy. Other bytes get the next name.
TEST(AsideNames, AKeptCopyLeavesTheFileAndIsMadeOnce)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.path("state.toml");
    write_bytes(dir.path("state.toml.bad"), "an older damaged file");
    write_bytes(file, "damaged once");
    std::string kept;
    ASSERT_TRUE(plat_file_keep_copy(file.c_str(), ".bad", kept));
    EXPECT_EQ(kept, file + ".bad.2");
    EXPECT_EQ(read_bytes(file), "damaged once");
    EXPECT_EQ(read_bytes(kept), "damaged once");

    const struct {
        const char *what;
        const char *bytes;
        const char *expected;
    } cases[] = {
        {"the same file again", nullptr, "state.toml.bad.2"},
        {"the same bytes in a new file", "damaged once", "state.toml.bad.2"},
        {"other bytes", "damaged twice", "state.toml.bad.3"},
        {"bytes an older copy holds", "an older damaged file", "state.toml.bad.4"},
    };
    for (const auto &c : cases) {
        if (c.bytes) {
            fs::remove(file);
            write_bytes(file, c.bytes);
        }
        const std::string bytes = read_bytes(file);
        std::string name;
        ASSERT_TRUE(plat_file_keep_copy(file.c_str(), ".bad", name)) << c.what;
        EXPECT_EQ(name, dir.path(c.expected)) << c.what;
        EXPECT_EQ(read_bytes(name), bytes) << c.what;
        EXPECT_EQ(read_bytes(file), bytes) << c.what;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"state.toml", "state.toml.bad", "state.toml.bad.2",
                                                     "state.toml.bad.3", "state.toml.bad.4"}));
    EXPECT_EQ(read_bytes(dir.path("state.toml.bad")), "an older damaged file");

    // A link is kept as a link, never followed.
    fs::remove(file);
    fs::create_symlink("state.toml", file);
    ASSERT_TRUE(plat_file_keep_copy(file.c_str(), ".bad", kept));
    EXPECT_EQ(kept, file + ".bad.5");
    EXPECT_TRUE(fs::is_symlink(kept));
    EXPECT_EQ(fs::read_symlink(kept), "state.toml");

    // Nothing to keep: nothing made.
    errno = 0;
    EXPECT_FALSE(plat_file_keep_copy(dir.path("absent").c_str(), ".bad", kept));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(plat_file_set_aside(dir.path("absent").c_str(), ".bad", kept));
}

// Where a second name for the file is refused (a file of another user, which the
// kernel's hard-link protection keeps from being linked), a copy is made instead.
// As root the keeper runs as nobody.
TEST(AsideNames, ACopyIsWrittenWhereASecondNameIsRefused)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user";
    open_to_everyone(dir.path());
    const std::string file = dir.path("state.toml");
    write_bytes(file, "root's damaged file");
    chmod(file.c_str(), 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string kept;
        _exit(drop_to_nobody() && plat_file_keep_copy(file.c_str(), ".bad", kept) && kept == file + ".bad" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st, kept_st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    ASSERT_EQ(lstat((file + ".bad").c_str(), &kept_st), 0);
    EXPECT_NE(st.st_ino, kept_st.st_ino) << "a copy, not a second name";
    EXPECT_EQ(kept_st.st_uid, k_nobody);
    EXPECT_EQ(read_bytes(file + ".bad"), "root's damaged file");
    EXPECT_EQ(read_bytes(file), "root's damaged file");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"state.toml", "state.toml.bad"})) << "no temporary is left";
}

// A folder that cannot be listed (write and search only) is probed name by name.
TEST(AsideNames, AFolderThatCannotBeListedIsProbed)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string sub = dir.path("hidden");
    fs::create_directories(sub);
    write_bytes(sub + "/g.sav", "damaged");
    write_bytes(sub + "/g.sav.bad", "older");
    write_bytes(sub + "/g.sav.bad.2", "older");
    open_to_everyone(dir.path());
    chmod(sub.c_str(), 0333);
    if (geteuid() == 0)
        chown(sub.c_str(), k_nobody, k_nobody);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string predicted, kept;
        const bool ok = drop_to_nobody() && opendir(sub.c_str()) == nullptr &&
                        plat_file_aside_name((sub + "/g.sav").c_str(), ".bad", predicted) &&
                        predicted == sub + "/g.sav.bad.3" &&
                        plat_file_set_aside((sub + "/g.sav").c_str(), ".bad", kept) && kept == predicted;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    chmod(sub.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_bytes(sub + "/g.sav.bad.3"), "damaged");
    EXPECT_EQ(read_bytes(sub + "/g.sav.bad.2"), "older");
}
