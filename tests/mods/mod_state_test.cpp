#include "mods/mods.h"
#include "mods_test_support.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

ModManager manager_at(const fs::path &root)
{
    ModManager m;
    m.root = root;
    return m;
}

TEST(ModState, WritesTheExactLayout)
{
    ScratchDir dir;
    ModManager m = manager_at(dir.path);
    ModPackageState &b = m.state["b.pkg"];
    b.version = "2.0";
    b.features["zeta"].enabled = false;
    ModFeatureState &alpha = b.features["alpha"];
    alpha.enabled = true;
    alpha.values["speed"] = "3";
    alpha.values["look"] = "crt";
    b.resource_paths["disk"] = "/roms/disk.bin";
    b.resource_imports["disk"] = std::string(40, 'c');
    b.resource_paths["empty"] = "";
    b.resource_imports["empty"] = std::string(40, 'd');  // goes with its empty path
    m.state["a"];                                        // no version, no features: still written

    std::string error;
    ASSERT_TRUE(write_mod_state(m, &error)) << error;
    EXPECT_EQ(read_file(dir.path / "state.toml"),
              "format_version = 1\n"
              "\n[[package]]\nid = \"a\"\nversion = \"\"\n"
              "\n[[package]]\nid = \"b.pkg\"\nversion = \"2.0\"\n"
              "\n[[feature]]\npackage_id = \"b.pkg\"\nid = \"alpha\"\nenabled = true\n"
              "\n[feature.values]\nlook = \"crt\"\nspeed = \"3\"\n"
              "\n[[feature]]\npackage_id = \"b.pkg\"\nid = \"zeta\"\nenabled = false\n"
              "\n[[resource]]\npackage_id = \"b.pkg\"\nid = \"disk\"\npath = \"/roms/disk.bin\"\nimported = \"" +
                  std::string(40, 'c') + "\"\n");
    EXPECT_FALSE(fs::exists(dir.path / "state.toml.tmp"));

    ModManager empty = manager_at(dir.path);
    ASSERT_TRUE(write_mod_state(empty, &error));
    EXPECT_EQ(read_file(dir.path / "state.toml"), "format_version = 1\n");
}

TEST(ModState, RoundTripKeepsHostileTexts)
{
    ScratchDir dir;
    const std::string hostile = "q\"b\\s\nn\rr\tt # ] = [[package]] \xc3\xa9\x01";
    ModManager m = manager_at(dir.path / "nested" / "root");  // the writer creates the root
    ModPackageState &p = m.state[hostile];
    p.version = hostile;
    ModFeatureState &f = p.features[hostile];
    f.enabled = true;
    f.values["opt"] = hostile;
    p.features["off"].enabled = false;  // not explicit in memory; explicit once read back
    p.resource_paths[hostile] = hostile;
    p.resource_imports[hostile] = std::string(40, 'e');
    m.state["plain"].version = "1";

    std::string error;
    ASSERT_TRUE(write_mod_state(m, &error)) << error;
    ModManager back = manager_at(m.root);
    back.state["stale"];  // the reader starts from an empty map
    ASSERT_TRUE(read_mod_state(back, &error)) << error;

    ASSERT_EQ(back.state.size(), 2u);
    const ModPackageState &q = back.state.at(hostile);
    EXPECT_EQ(q.version, hostile);
    ASSERT_EQ(q.features.size(), 2u);
    EXPECT_TRUE(q.features.at(hostile).enabled);
    EXPECT_TRUE(q.features.at(hostile).is_explicit);
    EXPECT_EQ(q.features.at(hostile).values, (std::map<std::string, std::string>{{"opt", hostile}}));
    EXPECT_FALSE(q.features.at("off").enabled);
    EXPECT_TRUE(q.features.at("off").is_explicit);
    EXPECT_EQ(q.resource_paths, (std::map<std::string, std::string>{{hostile, hostile}}));
    EXPECT_EQ(q.resource_imports, (std::map<std::string, std::string>{{hostile, std::string(40, 'e')}}));
    EXPECT_EQ(back.state.at("plain").version, "1");
}

TEST(ModState, ReaderIsLenient)
{
    ScratchDir dir;
    const std::string sha = std::string(40, 'a');
    write_file(dir.path / "state.toml",
               "format_version = 2\r\n"
               "stray = \"top level is ignored\"\r\n"
               "[[package]]\r\n"
               "version = \"0.1\"\r\n"  // no current package yet: skipped
               "id = \"p\"\r\n"
               "version = \"1.0\" # a comment\r\n"
               "[[feature]]\n"
               "enabled = true\n"  // before id: skipped
               "id = \"f\"\n"
               "package_id = \"p\"\n"
               "enabled = true\n"
               "[ [package] ]\n"  // no header here: the feature section stays open
               "enabled = false\n"
               "[feature.values]\n"
               "bare = 3\n"  // not a quoted string: skipped
               "hash = \"x # y\"\n"
               "[[feature]]\n"
               "package_id = \"p\"\n"
               "id = \"g\"\n"
               "enabled = maybe\n"
               "[[resource]]\n"
               "id = \"early\"\n"  // before package_id: skipped, and so are its path and import
               "path = \"/lost\"\n"
               "package_id = \"p\"\n"
               "id = \"disk\"\n"
               "path = \"/roms/disk\"\n"
               "imported = \"" + sha.substr(1) + "\"\n"  // 39 characters: skipped
               "imported = \"" + std::string(40, 'A') + "\"\n"  // upper case: skipped
               "[[resource]]\n"
               "package_id = \"p\"\n"
               "id = \"pack\"\n"
               "imported = \"" + sha + "\"\n"
               "[[feature]]\n"
               "package_id = \"q\\x\"\n"  // bad escape: the part before it becomes the current id
               "id = \"h\"\n"
               "enabled = true\n"
               "[[resource]]\n"
               "package_id = \"p\"\n"
               "id = \"blank\"\n");
    ModManager m = manager_at(dir.path);
    std::string error;
    ASSERT_TRUE(read_mod_state(m, &error)) << error;

    ASSERT_EQ(m.state.count("p"), 1u);
    const ModPackageState &p = m.state.at("p");
    EXPECT_EQ(p.version, "1.0");
    ASSERT_EQ(p.features.count("f"), 1u);
    EXPECT_FALSE(p.features.at("f").enabled);  // the later line, read in the still-open section
    EXPECT_TRUE(p.features.at("f").is_explicit);
    EXPECT_EQ(p.features.at("f").values, (std::map<std::string, std::string>{{"hash", "x # y"}}));
    ASSERT_EQ(p.features.count("g"), 1u);
    EXPECT_FALSE(p.features.at("g").is_explicit);
    EXPECT_EQ(p.resource_paths,
              (std::map<std::string, std::string>{{"blank", ""}, {"disk", "/roms/disk"}, {"pack", ""}}));
    EXPECT_EQ(p.resource_imports, (std::map<std::string, std::string>{{"pack", sha}}));
    ASSERT_EQ(m.state.count("q"), 1u);
    EXPECT_TRUE(m.state.at("q").features.at("h").enabled);
    EXPECT_EQ(m.state.size(), 2u);

    // A resource that was read without a path is left out on the next write.
    ASSERT_TRUE(write_mod_state(m, &error));
    EXPECT_EQ(read_file(dir.path / "state.toml").find("\"blank\""), std::string::npos);
    EXPECT_EQ(read_file(dir.path / "state.toml").find("\"pack\""), std::string::npos);
}

TEST(ModState, MissingAndUnreadableFiles)
{
    ScratchDir dir;
    std::string error;
    ModManager missing = manager_at(dir.path);
    missing.state["stale"];
    EXPECT_TRUE(read_mod_state(missing, &error));
    EXPECT_TRUE(missing.state.empty());

    ModManager no_root = manager_at(dir.path / "absent");
    EXPECT_TRUE(read_mod_state(no_root, &error));
    write_file(dir.path / "file", "x");
    ModManager file_root = manager_at(dir.path / "file");  // a root that is no folder
    EXPECT_TRUE(read_mod_state(file_root, &error));

    // A state.toml that exists but cannot be read: a folder in its place.
    fs::create_directories(dir.path / "state.toml");
    ModManager unreadable = manager_at(dir.path);
    unreadable.state["stale"];
    error.clear();
    EXPECT_FALSE(read_mod_state(unreadable, &error));
    EXPECT_EQ(error, "cannot read mod state: " + (dir.path / "state.toml").string() + ": a folder, not a regular file");
    EXPECT_TRUE(unreadable.state.empty());
}

std::vector<std::string> names_in(const fs::path &folder);

// A file the reader had to skip lines of, cut short, or with a section the writer
// never leaves incomplete is damaged: the damage is named, and the next write keeps the
// file as it was beside the mended one (saying so), once. A sound file is just replaced.
TEST(ModState, ADamagedFileIsKeptBesideTheMendedOne)
{
    const std::string sound = "format_version = 1\n\n[[package]]\nid = \"p\"\nversion = \"1.0\"\n"
                              "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
                              "\n[feature.values]\nspeed = \"3\"\n";
    const struct {
        const char *what;
        std::string text;
        std::string damage;
    } cases[] = {
        {"sound", sound, ""},
        {"a value without quotes", "format_version = 1\n[[package]]\nid = \"p\"\nversion = 1.0\n",
         "line 4 cannot be used: version = 1.0 (and 1 more)"},
        {"cut short", sound.substr(0, sound.size() - 4), "line 13 cannot be used: speed = (and 1 more)"},
        {"cut at a line end", sound.substr(0, sound.find("enabled")),
         "[[feature]] at line 7 is incomplete"},
        {"empty", "", "the file is empty"},
        {"an unknown header", sound + "[[packages]]\n", "line 14 cannot be used: [[packages]]"},
        {"values of no feature", "[[package]]\nid = \"p\"\nversion = \"1\"\n[feature.values]\nx = \"1\"\n",
         "line 4 cannot be used: [feature.values] (and 1 more)"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        write_file(dir.path / "state.toml", c.text);
        ModManager m = manager_at(dir.path);
        std::string error;
        ASSERT_TRUE(read_mod_state(m, &error)) << c.what << ": " << error;
        EXPECT_EQ(m.state_damage, c.damage) << c.what;
        EXPECT_EQ(m.notices.size(), c.damage.empty() ? 0u : 1u) << c.what;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(write_mod_state(m, &error)) << c.what << ": " << error;
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (c.damage.empty()) {
            EXPECT_EQ(printed, "") << c.what;
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"state.toml"}) << c.what;
            EXPECT_EQ(read_file(dir.path / "state.toml"), sound) << c.what;
            continue;
        }
        const std::string file = (dir.path / "state.toml").string();
        EXPECT_EQ(printed, "[Mods] " + file + ": " + c.damage + "; the original is kept as " + file +
                               ".bad and a mended one is written\n")
            << c.what;
        EXPECT_EQ(read_file(dir.path / "state.toml.bad"), c.text) << c.what;
        // Mended once: the next write replaces it like any sound file.
        ASSERT_TRUE(write_mod_state(m, &error)) << c.what;
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"state.toml", "state.toml.bad"})) << c.what;
    }
}

// state.toml as a link: written through to the file it names, which keeps the player's
// link working; a link that loops holds no choices and is itself kept aside.
TEST(ModState, LinksAreWrittenThroughAndALoopIsKeptAside)
{
    ScratchDir dir, elsewhere;
    write_file(elsewhere.path / "mine.toml", "format_version = 1\n");
    fs::create_symlink(elsewhere.path / "mine.toml", dir.path / "state.toml");
    ModManager m = manager_at(dir.path);
    std::string error;
    ASSERT_TRUE(read_mod_state(m, &error)) << error;
    m.state["p"].version = "2";
    ASSERT_TRUE(write_mod_state(m, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path / "state.toml"));
    EXPECT_NE(read_file(elsewhere.path / "mine.toml").find("version = \"2\""), std::string::npos);
    EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{"mine.toml"});

    fs::remove(dir.path / "state.toml");
    fs::create_symlink("state.toml", dir.path / "state.toml");
    ModManager looped = manager_at(dir.path);
    ASSERT_TRUE(read_mod_state(looped, &error)) << error;
    EXPECT_EQ(looped.state_damage, "it is a link that loops");
    looped.state["p"].version = "3";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(write_mod_state(looped, &error)) << error;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("it is a link that loops; the original is kept as"),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir.path / "state.toml.bad"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "state.toml")));
    EXPECT_NE(read_file(dir.path / "state.toml").find("version = \"3\""), std::string::npos);

    // A state file its owner made read-only is refused with the reason, and kept.
    fs::permissions(dir.path / "state.toml", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = read_file(dir.path / "state.toml");
    EXPECT_FALSE(write_mod_state(looped, &error));
    EXPECT_EQ(error, "cannot write mod state: the file is read-only (mode 0444); a file its owner made read-only is "
                     "not replaced");
    EXPECT_EQ(read_file(dir.path / "state.toml"), before);
}

TEST(ModState, WriteFailures)
{
    ScratchDir dir;
    std::string error;
    // The root is a file: neither the folder nor the temporary file can be made.
    write_file(dir.path / "file", "x");
    ModManager blocked = manager_at(dir.path / "file");
    EXPECT_FALSE(write_mod_state(blocked, &error));
    EXPECT_EQ(error, "cannot write mod state: cannot create a file in " + (dir.path / "file").string() +
                         ": Not a directory");

    // state.toml is a folder: the rename fails, the folder stays and no temporary
    // file is left behind.
    ModManager m = manager_at(dir.path);
    m.state["p"].version = "1";
    for (bool empty : {false, true}) {
        fs::remove_all(dir.path / "state.toml");
        fs::create_directories(dir.path / "state.toml");
        if (!empty)
            write_file(dir.path / "state.toml" / "inside", "x");
        EXPECT_FALSE(write_mod_state(m, &error));
        EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
        EXPECT_GT(error.size(), std::string("cannot publish mod state: ").size());
        EXPECT_TRUE(fs::is_directory(dir.path / "state.toml"));
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"file", "state.toml"}));
    }
}

// The names directly in `folder`, sorted.
std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

ModManager manager_with_version(const fs::path &root, const std::string &version)
{
    ModManager m = manager_at(root);
    m.state["p"].version = version;
    return m;
}

// A write that runs out of space (here: out of the file-size limit) keeps the old file.
TEST(ModState, FullDiskKeepsTheOldFile)
{
    ScratchDir dir;
    std::string error;
    ModManager old_state = manager_with_version(dir.path, "old");
    ASSERT_TRUE(write_mod_state(old_state, &error)) << error;
    const std::string before = read_file(dir.path / "state.toml");

    ModManager big = manager_with_version(dir.path, std::string(100000, 'v'));
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = write_mod_state(big, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot finish writing mod state: writing the new " + (dir.path / "state.toml").string() +
                         ": File too large");
    EXPECT_EQ(read_file(dir.path / "state.toml"), before);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"state.toml"});
}

// A folder the writer may not change keeps its file; root may write anywhere, so the
// write runs in a child as another user then.
TEST(ModState, ReadOnlyFolderKeepsTheOldFile)
{
    ScratchDir dir;
    std::string error;
    ModManager old_state = manager_with_version(dir.path, "old");
    ASSERT_TRUE(write_mod_state(old_state, &error)) << error;
    const std::string before = read_file(dir.path / "state.toml");
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        ModManager m = manager_with_version(dir.path, "new");
        std::string e;
        const std::string why = "cannot write mod state: cannot create a file in " + dir.path.string() +
                                ": Permission denied";
        _exit(write_mod_state(m, &e) ? 1 : e == why ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fs::permissions(dir.path, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir.path / "state.toml"), before);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"state.toml"});
}

// Killed at any moment, a writer leaves the old file or the new one, whole; its
// temporary file (and the fixed name earlier versions used) goes with the next write.
TEST(ModState, KillInTheMiddleLeavesOldOrNewAndTheNextWriteCleansUp)
{
    ScratchDir dir;
    std::string error;
    ModManager a = manager_with_version(dir.path, std::string(300000, 'a'));
    ModManager b = manager_with_version(dir.path, std::string(300000, 'b'));
    ASSERT_TRUE(write_mod_state(a, &error)) << error;
    const std::string text_a = read_file(dir.path / "state.toml");
    ASSERT_TRUE(write_mod_state(b, &error)) << error;
    const std::string text_b = read_file(dir.path / "state.toml");
    write_file(dir.path / "state.toml.tmp", "left by an earlier version");
    write_file(dir.path / "state.toml.tmp-notes", "not ours");
    int leftovers = 0;
    pid_t dead = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = dead = fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                std::string e;
                write_mod_state(i % 2 ? a : b, &e);
            }
        }
        usleep(useconds_t(2000 + 1500 * round));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string now = read_file(dir.path / "state.toml");
        EXPECT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
        for (const std::string &name : names_in(dir.path))
            leftovers += name.rfind("state.toml.tmp-", 0) == 0 && name != "state.toml.tmp-notes";
    }
    // However the kills fell, one leftover of a writer that is gone is certain.
    write_file(dir.path / ("state.toml.tmp-" + std::to_string(dead) + "-7"), "partial");
    ASSERT_TRUE(write_mod_state(a, &error)) << error;
    EXPECT_EQ(read_file(dir.path / "state.toml"), text_a);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"state.toml", "state.toml.tmp-notes"}))
        << leftovers << " leftovers seen";
}

}  // namespace
