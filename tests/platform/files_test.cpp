#include "platform/files.h"
#include "platform/threads.h"

#include "tests/platform/scratch_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(PlatformFiles, ExecutablePathAndFolder)
{
    char path[4096], dir[4096];
    ASSERT_TRUE(plat_exe_path(path, sizeof path));
    ASSERT_TRUE(plat_exe_dir(dir, sizeof dir));
    EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir));
    EXPECT_NE(dir[std::strlen(dir) - 1], '/');

    // A buffer one byte short of the path and its terminator is refused, not cut.
    size_t len = std::strlen(path);
    std::vector<char> small(len);
    EXPECT_FALSE(plat_exe_path(small.data(), small.size()));
    std::vector<char> exact(len + 1);
    EXPECT_TRUE(plat_exe_path(exact.data(), exact.size()));
}

TEST(PlatformFiles, AbsolutePathResolvesAgainstTheCurrentFolder)
{
    char cwd[4096], out[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_TRUE(plat_absolute_path("saves/x.sav", out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(cwd) + "/saves/x.sav");
    ASSERT_TRUE(plat_absolute_path("/a/b", out, sizeof out));
    EXPECT_STREQ(out, "/a/b");
    EXPECT_FALSE(plat_absolute_path("", out, sizeof out));
    EXPECT_FALSE(plat_absolute_path("/a/b", out, 4));
}

TEST(PlatformFiles, MakeDirsCreatesParentsAndRefusesAFileInTheWay)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string deep = dir.path("a/b//c/d");
    EXPECT_TRUE(plat_make_dirs(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(plat_make_dirs(deep.c_str())) << "an existing folder is fine";
    EXPECT_TRUE(plat_make_dirs((deep + "/").c_str()));

    write_bytes(dir.path("file"), "x");
    EXPECT_FALSE(plat_make_dirs(dir.path("file").c_str()));
    EXPECT_FALSE(plat_make_dirs(dir.path("file/sub").c_str()));
    EXPECT_EQ(read_bytes(dir.path("file")), "x");
    EXPECT_FALSE(plat_make_dirs(""));
}

TEST(PlatformFiles, ReadFileWholeAndItsFailures)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7 + (i >> 9));
    write_bytes(dir.path("big"), big);
    write_bytes(dir.path("empty"), "");

    std::vector<uint8_t> data;
    char err[256] = "";
    ASSERT_TRUE(plat_read_file(dir.path("big").c_str(), data, err, sizeof err));
    EXPECT_EQ(std::string(data.begin(), data.end()), big);
    ASSERT_TRUE(plat_read_file(dir.path("empty").c_str(), data, err, sizeof err));
    EXPECT_TRUE(data.empty());

    // A file that reports no size is read to its end all the same.
    ASSERT_TRUE(plat_read_file("/proc/self/status", data, err, sizeof err));
    EXPECT_GT(data.size(), 0u);

    data.assign(5, 1);
    std::string missing = dir.path("missing");
    EXPECT_FALSE(plat_read_file(missing.c_str(), data, err, sizeof err));
    EXPECT_TRUE(data.empty());
    EXPECT_NE(std::strstr(err, missing.c_str()), nullptr) << err;
    EXPECT_NE(std::strstr(err, std::strerror(ENOENT)), nullptr) << err;

    EXPECT_FALSE(plat_read_file(dir.path().c_str(), data, err, sizeof err)) << "a folder";
    EXPECT_NE(std::strstr(err, "a folder, not a regular file"), nullptr) << err;
}

TEST(PlatformFiles, ReplaceWritesNewContentAndLeavesNoTemporary)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string target = dir.path("game.sav");
    char err[512] = "";
    ASSERT_TRUE(plat_file_replace(target.c_str(), "first", 5, err, sizeof err)) << err;
    EXPECT_EQ(read_bytes(target), "first");
    ASSERT_TRUE(plat_file_replace(target.c_str(), "second!", 7, err, sizeof err)) << err;
    EXPECT_EQ(read_bytes(target), "second!");
    ASSERT_TRUE(plat_file_replace(target.c_str(), nullptr, 0, err, sizeof err)) << err;
    EXPECT_EQ(read_bytes(target), "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"game.sav"});

    // A relative path lands in the current folder.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    bool ok = plat_file_replace("rel.bin", "r", 1, err, sizeof err);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(read_bytes(dir.path("rel.bin")), "r");
}

TEST(PlatformFiles, ReplaceFailureKeepsTheOldStateAndRemovesTheTemporary)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    char err[512] = "";

    // A folder that does not exist: nothing anywhere.
    std::string nowhere = dir.path("no/such/folder/x.sav");
    EXPECT_FALSE(plat_file_replace(nowhere.c_str(), "x", 1, err, sizeof err));
    EXPECT_NE(std::strstr(err, nowhere.c_str()), nullptr) << err;
    EXPECT_TRUE(dir.names().empty());

    // A target the rename cannot replace (a folder): the temporary goes, the folder stays.
    ASSERT_TRUE(plat_make_dirs(dir.path("slot").c_str()));
    write_bytes(dir.path("slot/inside"), "keep");
    EXPECT_FALSE(plat_file_replace(dir.path("slot").c_str(), "x", 1, err, sizeof err));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"slot"});
    EXPECT_EQ(read_bytes(dir.path("slot/inside")), "keep");

    // Data missing for a non-zero size fails before anything is created.
    EXPECT_FALSE(plat_file_replace(dir.path("y").c_str(), nullptr, 5, err, sizeof err));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"slot"});
}

TEST(PlatformFiles, StepsCreateExclusivelyAndRenameWithOrWithoutReplacing)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string target = dir.path("t");
    write_bytes(target, "old");

    // The exclusive create refuses an existing name, dangling links included.
    errno = 0;
    EXPECT_EQ(plat_file_create_new(target.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(symlink(dir.path("nowhere").c_str(), dir.path("link").c_str()), 0);
    EXPECT_EQ(plat_file_create_new(dir.path("link").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(fs::exists(dir.path("nowhere")));

    // Two temporaries of one target never share a name.
    char t1[4096], t2[4096];
    int fd1 = plat_file_create_temp(target.c_str(), t1, sizeof t1);
    int fd2 = plat_file_create_temp(target.c_str(), t2, sizeof t2);
    ASSERT_GE(fd1, 0);
    ASSERT_GE(fd2, 0);
    EXPECT_STRNE(t1, t2);
    EXPECT_EQ(fs::path(t1).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(std::string(t1).rfind(target + ".tmp-", 0), 0u) << t1;

    EXPECT_TRUE(plat_file_write_all(fd1, "new", 3));
    EXPECT_TRUE(plat_file_sync(fd1));
    EXPECT_TRUE(plat_file_close(fd1));
    FILE *f2 = plat_file_stream(fd2);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(std::fwrite("other", 1, 5, f2), 5u);
    EXPECT_EQ(std::fclose(f2), 0);

    // Without replacing, an existing target wins and both names stay as they were.
    errno = 0;
    EXPECT_FALSE(plat_file_rename(t1, target.c_str(), false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_EQ(read_bytes(t1), "new");
    EXPECT_TRUE(plat_file_rename(t2, dir.path("fresh").c_str(), false));
    EXPECT_EQ(read_bytes(dir.path("fresh")), "other");

    EXPECT_TRUE(plat_file_rename(t1, target.c_str(), true));
    EXPECT_TRUE(plat_sync_parent_dir(target.c_str()));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_FALSE(fs::exists(t1));
    EXPECT_FALSE(fs::exists(t2));

    EXPECT_TRUE(plat_file_remove(dir.path("fresh").c_str()));
    EXPECT_TRUE(plat_file_remove(dir.path("fresh").c_str())) << "already gone";
    EXPECT_FALSE(plat_sync_parent_dir(dir.path("no/such/x").c_str()));
}

namespace {
struct ReplaceRace {
    std::string target;
    int id;
    bool all_ok;
};

std::string race_content(int id)
{
    return std::string(size_t(4000 + id * 333), char('A' + id));
}

void replace_many(void *user)
{
    ReplaceRace *r = static_cast<ReplaceRace *>(user);
    std::string content = race_content(r->id);
    char err[512];
    r->all_ok = true;
    for (int i = 0; i < 40; i++)
        r->all_ok &= plat_file_replace(r->target.c_str(), content.data(), content.size(), err, sizeof err);
}
} // namespace

TEST(PlatformFiles, ConcurrentReplacementsLeaveOneWholeContent)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ReplaceRace races[6];
    PlatThread *threads[6];
    for (int i = 0; i < 6; i++) {
        races[i] = {dir.path("shared.state"), i, false};
        threads[i] = plat_thread_start(replace_many, &races[i], "replace");
        ASSERT_NE(threads[i], nullptr);
    }
    for (int i = 0; i < 6; i++) {
        plat_thread_join(threads[i]);
        EXPECT_TRUE(races[i].all_ok) << i;
    }
    std::string final_content = read_bytes(dir.path("shared.state"));
    bool whole = false;
    for (int i = 0; i < 6; i++)
        whole |= final_content == race_content(i);
    EXPECT_TRUE(whole);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shared.state"});
}

TEST(PlatformFiles, ListFilesSkipsFolders)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    write_bytes(dir.path("a.ini"), "x");
    write_bytes(dir.path("B.INI"), "y");
    ASSERT_TRUE(plat_make_dirs(dir.path("sub.ini").c_str()));
    std::vector<std::string> names;
    ASSERT_TRUE(plat_list_files(dir.path().c_str(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.INI", "a.ini"}));
    EXPECT_FALSE(plat_list_files(dir.path("missing").c_str(), names));
    EXPECT_TRUE(names.empty());
}

// Outside input is read only from a regular file within the caller's limit; what
// else it is, is decided before a byte is read, and the refusal says what was found.
TEST(PlatformFiles, LimitedReadRefusesWhatIsNoFileOrTooLarge)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::ofstream(dir.path("five")) << "12345";
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("five", dir.path("link").c_str()), 0);
    // A gigabyte that takes no room: refused from its size alone.
    {
        std::ofstream sparse(dir.path("sparse"));
    }
    ASSERT_EQ(truncate(dir.path("sparse").c_str(), off_t(1) << 30), 0);
    const struct {
        std::string path;
        size_t limit;
        PlatReadResult result;
        const char *err;
    } cases[] = {
        {dir.path("five"), 5, PLAT_READ_OK, ""},
        {dir.path("link"), 5, PLAT_READ_OK, ""},
        {dir.path("five"), 4, PLAT_READ_TOO_LARGE, "5 bytes, larger than 4"},
        {dir.path("sparse"), 1 << 20, PLAT_READ_TOO_LARGE, "1073741824 bytes, larger than 1048576"},
        {dir.path("fifo"), 5, PLAT_READ_NOT_REGULAR, "a FIFO, not a regular file"},
        {"/dev/zero", 5, PLAT_READ_NOT_REGULAR, "a character device, not a regular file"},
        {dir.path(), 5, PLAT_READ_NOT_REGULAR, "a folder, not a regular file"},
        {dir.path("none"), 5, PLAT_READ_MISSING, "No such file or directory"},
        {dir.path("five/under"), 5, PLAT_READ_MISSING, "Not a directory"},
        // A file there that open refuses even to root: write-only in /proc.
        {"/proc/sys/vm/drop_caches", 5, PLAT_READ_OPEN, "Permission denied"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out = {9};
        char err[64] = "";
        EXPECT_EQ(plat_read_regular_file(c.path.c_str(), c.limit, out, err, sizeof err), c.result) << c.path;
        EXPECT_STREQ(err, c.err) << c.path;
        EXPECT_EQ(out.size(), c.result == PLAT_READ_OK ? 5u : 0u) << c.path;
        // The check without a read, and the stream over the bytes, decide alike.
        char check_err[64] = "";
        EXPECT_EQ(plat_check_regular_file(c.path.c_str(), c.limit, check_err, sizeof check_err), c.result) << c.path;
        EXPECT_STREQ(check_err, c.err) << c.path;
        PlatReadResult streamed = PLAT_READ_FAILED;
        FILE *f = plat_open_regular_file(c.path.c_str(), c.limit, &streamed, nullptr, 0);
        EXPECT_EQ(streamed, c.result) << c.path;
        EXPECT_EQ(f != nullptr, c.result == PLAT_READ_OK) << c.path;
        if (f) {
            char line[16] = "";
            EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
            EXPECT_STREQ(line, "12345");
            EXPECT_EQ(std::fgetc(f), EOF);
            EXPECT_EQ(std::fclose(f), 0);
        }
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(plat_read_regular_file(nullptr, 5, out, nullptr, 0), PLAT_READ_MISSING);
}

// Every replacement keeps the mode (and, where this process may, the owner) of the
// file it replaces; a device gets the bytes in place; a file the program reads back
// but cannot read is left alone.
TEST(PlatformFiles, ReplacementKeepsModeWritesDevicesAndLeavesUnreadableFiles)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string kept = dir.path("kept.ini");
    write_bytes(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(kept.c_str(), 65534, 65534), 0);
    }
    char err[512] = "";
    ASSERT_TRUE(plat_file_replace(kept.c_str(), "new", 3, err, sizeof err)) << err;
    struct stat st;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    // The steps on their own take the same mode.
    char temp[4096];
    int fd = plat_file_create_temp(kept.c_str(), temp, sizeof temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(plat_file_close(fd));
    EXPECT_TRUE(plat_file_remove(temp));

    // Only the permission bits: a set-user-id, set-group-id or sticky bit never goes over
    // to the new file, whose bytes the file's owner did not choose.
    const struct {
        mode_t before, after;
    } modes[] = {{04755, 0755}, {02750, 0750}, {01644, 0644}, {06711, 0711}};
    for (const auto &m : modes) {
        ASSERT_EQ(chmod(kept.c_str(), m.before), 0);
        ASSERT_TRUE(plat_file_replace(kept.c_str(), "set", 3, err, sizeof err)) << err;
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, m.after) << std::oct << m.before;
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 65534u) << std::oct << m.before;
        }
    }
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);

    EXPECT_TRUE(plat_output_is_device("/dev/null"));
    EXPECT_FALSE(plat_output_is_device(kept.c_str()));
    EXPECT_FALSE(plat_output_is_device(dir.path().c_str()));
    EXPECT_FALSE(plat_output_is_device(dir.path("none").c_str()));
    EXPECT_TRUE(plat_file_replace("/dev/null", "x", 1, err, sizeof err)) << err;
    EXPECT_FALSE(plat_file_replace("/dev/full", "x", 1, err, sizeof err));
    EXPECT_NE(std::strstr(err, std::strerror(ENOSPC)), nullptr) << err;

    // A file read back later: created when missing, replaced when readable, never
    // written over when it is there but refused.
    EXPECT_TRUE(plat_file_rewrite(dir.path("fresh.ini").c_str(), 64, "a", 1, err, sizeof err)) << err;
    EXPECT_EQ(read_bytes(dir.path("fresh.ini")), "a");
    EXPECT_TRUE(plat_file_rewrite(dir.path("fresh.ini").c_str(), 64, "b", 1, err, sizeof err)) << err;
    EXPECT_EQ(read_bytes(dir.path("fresh.ini")), "b");
    write_bytes(dir.path("big.ini"), std::string(100, 'x'));
    EXPECT_FALSE(plat_file_rewrite(dir.path("big.ini").c_str(), 64, "c", 1, err, sizeof err));
    EXPECT_EQ(std::string(err), dir.path("big.ini") + " cannot be read (100 bytes, larger than 64), so it is left as it is");
    EXPECT_EQ(read_bytes(dir.path("big.ini")), std::string(100, 'x'));
    ASSERT_EQ(mkfifo(dir.path("fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(plat_file_rewrite(dir.path("fifo.ini").c_str(), 64, "c", 1, err, sizeof err));
    struct stat fifo;
    ASSERT_EQ(lstat(dir.path("fifo.ini").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

// Valid UTF-8 from start to end: no character cut in two.
static bool whole_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The temporary name beside a target of any length fits the folder's limit of 255
// bytes with the longest process id, address and number after its prefix: a short
// name keeps "NAME.tmp-", a long one gets a shorter stem of whole characters, and
// two long names alike at the start get stems of their own.
TEST(PlatformFiles, TemporaryNamesFitBesideTargetsOfAnyLength)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string longest_rest = "999999999-0xffffffffffffffff-4294967295";
    const std::string kana = "\xE3\x82\xA2";  // three bytes
    for (size_t bytes = 1; bytes <= 255; ++bytes) {
        for (const bool katakana : {false, true}) {
            std::string name;
            while (katakana && name.size() + kana.size() <= bytes)
                name += kana;
            name += std::string(bytes - name.size(), 'n');
            const std::string prefix = plat_temp_prefix(dir.path(name).c_str());
            ASSERT_EQ(prefix.rfind(dir.path() + "/", 0), 0u) << name;
            const std::string stem = prefix.substr(dir.path().size() + 1);
            EXPECT_LE(stem.size() + longest_rest.size(), 255u) << bytes;
            EXPECT_TRUE(whole_utf8(stem)) << bytes;
            if (name.size() + 5 + longest_rest.size() <= 255) {
                EXPECT_EQ(stem, name + ".tmp-") << bytes;
            } else {
                ASSERT_GT(stem.size(), 14u);
                EXPECT_EQ(stem.substr(stem.size() - 14, 1) + stem.substr(stem.size() - 5), "~.tmp-") << stem;
                EXPECT_EQ(name.rfind(stem.substr(0, stem.size() - 14), 0), 0u) << "the stem begins the name";
            }
        }
    }
    const std::string a = dir.path(std::string(240, 'n') + "a"), b = dir.path(std::string(240, 'n') + "b");
    EXPECT_NE(plat_temp_prefix(a.c_str()), plat_temp_prefix(b.c_str()));
    EXPECT_EQ(plat_temp_prefix("x.sav"), "x.sav.tmp-");
    // And a temporary is made under it, beside a target of 255 bytes.
    char temp[4096];
    const std::string target = dir.path(std::string(255, 'n'));
    const int fd = plat_file_create_temp(target.c_str(), temp, sizeof temp);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(plat_file_close(fd));
    EXPECT_EQ(std::string(temp).rfind(plat_temp_prefix(target.c_str()), 0), 0u) << temp;
    EXPECT_TRUE(plat_file_remove(temp));
}

// A FIFO in place of a file the program writes is refused at once, whether nothing
// reads it or something does: no open waits, and the FIFO is left as it is.
TEST(PlatformFiles, AFifoIsNeverWrittenAndNeverWaitedOn)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    char err[400];
    for (const bool reader : {false, true}) {
        const int held = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        EXPECT_FALSE(plat_file_replace(fifo.c_str(), "x", 1, err, sizeof err));
        EXPECT_EQ(std::string(err), "cannot write " + fifo + ": a FIFO, not a regular file");
        std::string target;
        char why[200];
        EXPECT_FALSE(plat_write_target(fifo.c_str(), target, why, sizeof why));
        EXPECT_STREQ(why, "a FIFO, not a regular file");
        EXPECT_FALSE(plat_output_is_device(fifo.c_str()));
        errno = 0;
        EXPECT_EQ(plat_file_open_device(fifo.c_str()), -1);
        EXPECT_EQ(errno, EINVAL);
        if (held >= 0)
            close(held);
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"fifo"});
}

// The links a write follows, by the kernel's rule for shared folders: in a folder that
// anyone may write and that has the sticky bit, only the player's links and the
// folder owner's; anywhere else every link. Each link of a chain answers for itself.
TEST(PlatformFiles, WriteTargetFollowsLinksOnlyAsTheKernelWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const uid_t nobody = 65534;
    const std::string shared = dir.path("shared"), own = dir.path("own"), open_dir = dir.path("open");
    for (const std::string &f : {shared, own, open_dir})
        fs::create_directories(f);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
    write_bytes(dir.path("file"), "x");
    // A link `name` to `to`, owned by `owner`.
    auto link = [](const std::string &to, const std::string &name, uid_t owner) {
        return symlink(to.c_str(), name.c_str()) == 0 && lchown(name.c_str(), owner, owner) == 0;
    };
    ASSERT_TRUE(link("../file", shared + "/nobody", nobody));
    ASSERT_TRUE(link("../file", shared + "/mine", 0));
    ASSERT_TRUE(link("../new", shared + "/dangling", nobody));
    ASSERT_TRUE(link("../file", open_dir + "/nobody", nobody));
    ASSERT_TRUE(link("../shared/nobody", own + "/to-nobody", 0));
    ASSERT_TRUE(link("../shared/mine", own + "/to-mine", 0));
    // Links as folders of the path: the rule holds at every step, not only the last.
    ASSERT_TRUE(link("..", shared + "/up-nobody", nobody));
    ASSERT_TRUE(link("..", shared + "/up-mine", 0));
    ASSERT_TRUE(link("..", open_dir + "/up-nobody", nobody));
    ASSERT_TRUE(link("../shared/up-nobody", own + "/to-up-nobody", 0));
    const struct {
        std::string path;
        bool followed;
        std::string target;  // where a followed chain ends
    } cases[] = {
        {shared + "/nobody", false, ""},
        {shared + "/dangling", false, ""},
        {shared + "/mine", true, dir.path("file")},
        {open_dir + "/nobody", true, dir.path("file")},
        {own + "/to-nobody", false, ""},
        {own + "/to-mine", true, dir.path("file")},
        {shared + "/up-nobody/file", false, ""},
        {shared + "/up-nobody/new", false, ""},
        {shared + "/up-mine/file", true, dir.path("file")},
        {open_dir + "/up-nobody/file", true, dir.path("file")},
        {own + "/to-up-nobody/file", false, ""},
        {shared + "/up-mine/shared/nobody", false, ""},
    };
    for (const auto &c : cases) {
        std::string target;
        char why[256] = "";
        errno = 0;
        EXPECT_EQ(plat_write_target(c.path.c_str(), target, why, sizeof why), c.followed) << c.path << ": " << why;
        if (c.followed) {
            EXPECT_EQ(fs::weakly_canonical(target), fs::path(c.target)) << c.path;
        } else {
            EXPECT_EQ(errno, EACCES) << c.path;
            EXPECT_STREQ(why, "a link owned by another user (uid 65534) in a folder anyone may write (sticky); such a "
                              "link is not followed")
                << c.path;
        }
    }
    // The folder's owner's links are the folder's own.
    ASSERT_EQ(chown(shared.c_str(), nobody, nobody), 0);
    std::string target;
    char why[256] = "";
    EXPECT_TRUE(plat_write_target((shared + "/nobody").c_str(), target, why, sizeof why)) << why;
    // And the refused writes leave everything as it was.
    char err[400];
    ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
    EXPECT_FALSE(plat_file_replace((shared + "/dangling").c_str(), "y", 1, err, sizeof err));
    EXPECT_FALSE(fs::exists(dir.path("new")));
    EXPECT_EQ(read_bytes(dir.path("file")), "x");
}

// Every step of a write, every way the program makes a file or a folder, and every
// removal refuses a path through another user's link in a shared folder: the link is a
// folder of the path, so the kernel would follow it into a folder only the player may
// enter. Each fails with EACCES, and nothing in that folder changes; a removal says why
// in the one line of the writer's refusals.
TEST(PlatformFiles, EveryStepRefusesAFolderLinkOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string shared = dir.path("shared"), victim = dir.path("victim");
    fs::create_directories(shared);
    fs::create_directories(victim);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    write_bytes(victim + "/x", "root's");
    fs::create_directories(victim + "/e");
    write_bytes(dir.path("source"), "bytes");
    ASSERT_EQ(symlink("../victim", (shared + "/d").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/d").c_str(), 65534, 65534), 0);
    const std::string x = shared + "/d/x", fresh = shared + "/d/new", source = dir.path("source");
    const std::string k_refusal =
        "a link owned by another user (uid 65534) in a folder anyone may write (sticky); such a link is not followed";
    char err[400], why[200];
    auto closed = [](int fd) {
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    };
    const struct {
        const char *step;
        std::function<bool()> run;
    } steps[] = {
        {"plat_file_replace", [&] { return plat_file_replace(x.c_str(), "y", 1, err, sizeof err); }},
        {"plat_file_rewrite", [&] { return plat_file_rewrite(x.c_str(), 64, "y", 1, err, sizeof err); }},
        {"plat_write_target", [&] { std::string t; return plat_write_target(fresh.c_str(), t, why, sizeof why); }},
        {"plat_file_create_new", [&] { return closed(plat_file_create_new(fresh.c_str())); }},
        {"plat_file_create_temp", [&] { char t[4096]; return closed(plat_file_create_temp(x.c_str(), t, sizeof t)); }},
        {"plat_file_open_write new", [&] { return closed(plat_file_open_write(fresh.c_str(), PLAT_OPEN_NEW, 0666, why, sizeof why)); }},
        {"plat_file_open_write fresh", [&] { return closed(plat_file_open_write(x.c_str(), PLAT_OPEN_FRESH, 0666, why, sizeof why)); }},
        {"plat_file_open_write replace", [&] { return closed(plat_file_open_write(x.c_str(), PLAT_OPEN_REPLACE, 0666, why, sizeof why)); }},
        {"plat_file_rename", [&] { return plat_file_rename(source.c_str(), x.c_str(), true); }},
        {"plat_file_remove", [&] { return plat_file_remove(x.c_str()) && !fs::exists(victim + "/x"); }},
        {"plat_file_remove, told why",
         [&] {
             const bool removed = plat_file_remove(x.c_str(), err, sizeof err);
             EXPECT_EQ(std::string(err), "cannot remove " + x + ": " + k_refusal + "; it is left as it is");
             return removed;
         }},
        {"plat_dir_remove",
         [&] {
             const bool removed = plat_dir_remove((shared + "/d/e").c_str(), err, sizeof err);
             EXPECT_EQ(std::string(err), "cannot remove " + shared + "/d/e: " + k_refusal + "; it is left as it is");
             return removed;
         }},
        {"plat_remove_place", [&] { PlatPlace p; return plat_remove_place(x.c_str(), p, err, sizeof err); }},
        {"plat_file_remove_existing", [&] { return plat_file_remove_existing(x.c_str(), err, sizeof err); }},
        {"plat_file_copy_new", [&] { return plat_file_copy_new(source.c_str(), fresh.c_str(), 0666); }},
        {"plat_file_link_new", [&] { return plat_file_link_new(source.c_str(), fresh.c_str()); }},
        {"plat_file_symlink_new", [&] { return plat_file_symlink_new("anything", fresh.c_str()); }},
        {"plat_make_dirs", [&] { return plat_make_dirs((fresh + "/deeper").c_str()); }},
        {"plat_make_dir", [&] { return plat_make_dir(fresh.c_str()) && fs::exists(victim + "/new"); }},
        {"plat_dir_open", [&] { return closed(plat_dir_open((shared + "/d").c_str(), why, sizeof why)); }},
        {"plat_dir_open_read", [&] { return closed(plat_dir_open_read((shared + "/d").c_str(), why, sizeof why)); }},
        {"plat_dir_open_locked", [&] { return closed(plat_dir_open_locked((shared + "/d").c_str(), 0)); }},
        {"plat_file_open_device", [&] { return closed(plat_file_open_device(x.c_str())); }},
    };
    for (const auto &s : steps) {
        errno = 0;
        EXPECT_FALSE(s.run()) << s.step;
        if (std::string(s.step) != "plat_file_open_device") {
            EXPECT_EQ(errno, EACCES) << s.step << ": " << std::strerror(errno);
        }
        EXPECT_EQ(read_bytes(victim + "/x"), "root's") << s.step;
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(victim))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"e", "x"})) << s.step;
    }
    EXPECT_TRUE(fs::is_symlink(shared + "/d"));
    EXPECT_EQ(read_bytes(source), "bytes");
}

// The links a removal follows are the ones a write follows: the player's own and the
// folder owner's in a shared sticky folder, and anyone's in a folder without the sticky
// bit, as folders of the path; what is removed is the name at the end, a link there as a
// link (never what it points at), whoever owns it.
TEST(PlatformFiles, ARemovalFollowsTheLinksAWriteFollowsAndRemovesTheNameAtTheEnd)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    const uid_t nobody = 65534;
    const struct {
        const char *name;
        const char *link;  // the link, from the test's folder, to "../real" or to "../real/a"
        bool to_file;
        uid_t owner;
        bool folder_of_nobody;  // the shared folder belongs to nobody
        const char *removed;    // the path removed, from the test's folder
        std::vector<std::string> real_after;
        bool link_after;
    } cases[] = {
        {"the player's link as a folder", "shared/d", false, 0, false, "shared/d/a", {"b", "e"}, true},
        {"the folder owner's link as a folder", "shared/d", false, nobody, true, "shared/d/a", {"b", "e"}, true},
        {"anyone's link in a folder without the sticky bit", "open/d", false, nobody, false, "open/d/a", {"b", "e"}, true},
        {"an empty folder behind the player's link", "shared/d", false, 0, false, "shared/d/e", {"a", "b"}, true},
        {"another user's link at the end", "shared/l", true, nobody, false, "shared/l", {"a", "b", "e"}, false},
        {"the player's link at the end", "shared/l", true, 0, false, "shared/l", {"a", "b", "e"}, false},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        fs::create_directories(dir.path("real/e"));
        write_bytes(dir.path("real/a"), "a");
        write_bytes(dir.path("real/b"), "b");
        fs::create_directories(dir.path("shared"));
        fs::create_directories(dir.path("open"));
        ASSERT_EQ(chmod(dir.path("shared").c_str(), 01777), 0);
        ASSERT_EQ(chmod(dir.path("open").c_str(), 0777), 0);
        if (c.folder_of_nobody) {
            ASSERT_EQ(chown(dir.path("shared").c_str(), nobody, nobody), 0);
        }
        const std::string link = dir.path(c.link);
        ASSERT_EQ(symlink(c.to_file ? "../real/a" : "../real", link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
        const std::string removed = dir.path(c.removed);
        const bool folder = fs::is_directory(fs::symlink_status(removed));
        char err[400] = "";
        EXPECT_TRUE(folder ? plat_dir_remove(removed.c_str(), err, sizeof err)
                           : plat_file_remove(removed.c_str(), err, sizeof err))
            << c.name << ": " << err;
        EXPECT_EQ(dir.names("real"), c.real_after) << c.name;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(link)), c.link_after) << c.name;
    }
}
