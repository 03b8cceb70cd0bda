// Every file the program writes goes into a temporary file beside it and is renamed
// over it at the end: on a full disk each output fails with its line, the run ends
// with exit 2, and every file that was there before keeps its bytes, with no
// temporary file left behind. A replaced file keeps its mode (and owner). A device
// named as an output (/dev/null) is written in place.
//
// The full disk is a small tmpfs, mounted in a mount namespace of the test's own
// (unshare -rm), filled to its last block before the program runs.
#include "run_program.h"
#include "state_rig.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch.h"

#include <map>
#include <sys/stat.h>

namespace {

// The headless outputs, each given as (options, file name); the battery save and the
// states are the player's files, the others the tester's.
struct OutputArg {
    std::vector<std::string> options;
    std::string file;
};

std::vector<OutputArg> headless_outputs()
{
    return {
        {{"--screenshot"}, "shot.png"},
        {{"--mem-frame", "1", "--mem-out"}, "mem.txt"},
        {{"--frame-log"}, "frames.log"},
        {{"--trace-frame", "1", "--trace-out"}, "trace.txt"},
        {{"--hash-out"}, "hash.txt"},
        {{"--wav-out"}, "sound.wav"},
        {{"--state-frame", "1", "--state-out"}, "state.txt"},
        {{"--present-out"}, "present.png"},
        {{"--ram-view-list"}, "views.txt"},
        {{"--save-file"}, "game.sav"},
    };
}

// The command line writing every output into `folder`, with a state saved after frame 1.
std::vector<std::string> headless_args(const std::string &rom, const std::string &folder)
{
    std::vector<std::string> args = {rom, "--frames", "2"};
    for (const OutputArg &o : headless_outputs()) {
        args.insert(args.end(), o.options.begin(), o.options.end());
        args.push_back(folder + "/" + o.file);
    }
    args.push_back("--save-state");
    args.push_back("1:" + folder + "/game.veriraze");
    return args;
}

// The earlier files of the outputs: the battery save must be a whole save to be read.
std::map<std::string, std::string> earlier_files()
{
    std::map<std::string, std::string> files;
    for (const OutputArg &o : headless_outputs())
        files[o.file] = "earlier " + o.file + "\n";
    files["game.sav"] = std::string(8192, '\x42');
    files["game.veriraze"] = "earlier state\n";
    files["config.ini"] = "[Display]\nWindowScale = 2\n";
    return files;
}

std::string battery_rom(const std::string &dir)
{
    const std::string rom = dir + "/battery.nes";
    state_rig::write_file(rom, state_rig::idle_image(0, true, false));
    return rom;
}

std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `script` in a mount namespace of its own; false when this machine allows none.
int run_in_namespace(const std::string &script, const std::string &dir)
{
    return run_child("/usr/bin/unshare", {"-rm", "sh", "-c", script}, dir + "/ns.out", dir + "/ns.err", 60);
}

bool tmpfs_available(const std::string &dir)
{
    std::filesystem::create_directories(dir + "/probe");
    return run_in_namespace("mount -t tmpfs -o size=64k tmpfs " + quoted(dir + "/probe"), dir) == 0;
}

// In the namespace: a 1 MB tmpfs at dir/disk holding the earlier files, filled to its
// last block; the program runs with `args`; what the disk then holds is copied to
// dir/after.
int run_on_full_disk(const std::string &dir, const std::vector<std::string> &args,
                     const std::vector<std::string> &env)
{
    std::string command;
    for (const std::string &e : env)
        command += e + " ";
    command += quoted(program_path());
    for (const std::string &a : args) {
        command += ' ';
        command += quoted(a);
    }
    const std::string disk = quoted(dir + "/disk");
    const std::string script = "set -e; mount -t tmpfs -o size=1m tmpfs " + disk + "; cp -a " +
                               quoted(dir + "/earlier") + "/. " + disk + "/; " + "dd if=/dev/zero of=" + disk +
                               "/fill bs=4096 2>/dev/null || true; set +e; " + command + " >" +
                               quoted(dir + "/run.out") + " 2>" + quoted(dir + "/run.err") + "; code=$?; rm -f " +
                               disk + "/fill; cp -a " + disk + "/. " + quoted(dir + "/after") + "/; exit $code";
    return run_in_namespace(script, dir);
}

std::map<std::string, std::string> files_in(const std::string &folder)
{
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        out[e.path().filename().string()] = read_file(e.path().string());
    return out;
}

class FullDisk : public ::testing::Test {
protected:
    TestScratch dir{"vorthune-full-"};
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        if (!tmpfs_available(dir.path()))
            GTEST_SKIP() << "no mount namespace for a small tmpfs here: " << read_file(dir.path("ns.err"));
        std::filesystem::create_directories(dir.path("earlier"));
        std::filesystem::create_directories(dir.path("after"));
        std::filesystem::create_directories(dir.path("disk"));
        std::filesystem::create_directories(dir.path("diagnostics"));
        for (const auto &[name, bytes] : earlier_files())
            state_rig::write_file(dir.path("earlier/" + name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
};

TEST_F(FullDisk, EveryHeadlessOutputFailsAndKeepsTheEarlierFile)
{
    const std::string disk = dir.path("disk");
    const int code = run_on_full_disk(dir.path(), headless_args(battery_rom(dir.path()), disk),
                                      {"VURUDOVE_DIAGNOSTICS_DIR=" + quoted(dir.path("diagnostics"))});
    const std::string err = read_file(dir.path("run.err"));
    EXPECT_EQ(code, 2) << err << read_file(dir.path("ns.err"));
    // Each says why, then its line.
    for (const OutputArg &o : headless_outputs()) {
        const std::string path = disk + "/" + o.file;
        if (o.file == "game.sav")
            EXPECT_NE(err.find("save " + path + ": No space left on device\ncannot write save " + path +
                               "; previous file retained\n"),
                      std::string::npos)
                << err;
        else
            EXPECT_NE(err.find(path + ": No space left on device\ncannot write " + path + "\n"), std::string::npos)
                << o.file << ": " << err;
    }
    EXPECT_NE(err.find("--save-state " + disk + "/game.veriraze: cannot write the save state file: No space left on "
                       "device\n"),
              std::string::npos)
        << err;
    // Every earlier file is whole, and nothing else was left on the disk.
    EXPECT_EQ(files_in(dir.path("after")), earlier_files());
}

TEST_F(FullDisk, AMissLogOnAFullDiskEndsTheRunWithItsReason)
{
    const std::string disk = dir.path("disk");
    const int code = run_on_full_disk(dir.path(), {demo_rom(), "--frames", "2", "--miss-log", disk + "/game.miss"},
                                      {"VURUDOVE_DIAGNOSTICS_DIR=" + quoted(dir.path("diagnostics"))});
    const std::string err = read_file(dir.path("run.err"));
    EXPECT_EQ(code, 2) << err << read_file(dir.path("ns.err"));
    EXPECT_NE(err.find("cannot write " + disk + "/game.miss: No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(files_in(dir.path("after")), earlier_files());
}

TEST_F(FullDisk, SettingsThatCannotBeSavedEndTheWindowedRunWithTheirLine)
{
    const std::string disk = dir.path("disk");
    const int code = run_on_full_disk(dir.path(), {demo_rom(), "--config", disk + "/config.ini", "--exit-after", "3"},
                                      {"VURUDOVE_DIAGNOSTICS_DIR=" + quoted(dir.path("diagnostics")),
                                       "VURUDOVE_NO_LAUNCHER=1", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    const std::string err = read_file(dir.path("run.err"));
    EXPECT_EQ(code, 2) << err << read_file(dir.path("ns.err"));
    EXPECT_NE(err.find(disk + "/config.ini: No space left on device\ncannot write the settings file " + disk +
                       "/config.ini\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(files_in(dir.path("after")), earlier_files());
}

// Each file replaced by a run keeps the mode it had (and, where the run may set it,
// its owner): a save kept private stays private.
TEST(OutputFiles, AReplacedFileKeepsItsModeAndOwner)
{
    TestScratch dir("vorthune-modes-");
    const std::string out = dir.path("out");
    std::filesystem::create_directories(out);
    const uid_t owner = geteuid() == 0 ? k_nobody : geteuid();
    std::map<std::string, ino_t> inodes;
    for (const auto &[name, bytes] : earlier_files()) {
        const std::string path = out + "/" + name;
        state_rig::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        inodes[name] = st.st_ino;
    }
    ProgramRun r = run_program(headless_args(battery_rom(dir.path()), out));
    EXPECT_EQ(r.code, 0) << r.err;
    const int windowed = run_child(program_path(), {demo_rom(), "--config", out + "/config.ini", "--exit-after", "3"},
                                   dir.path("w.out"), dir.path("w.err"), 60, [&] {
                                       setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                       setenv("SDL_VIDEODRIVER", "dummy", 1);
                                       setenv("SDL_AUDIODRIVER", "dummy", 1);
                                       setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path().c_str(), 1);
                                   });
    EXPECT_EQ(windowed, 0) << read_file(dir.path("w.err"));
    for (const auto &entry : earlier_files()) {
        const std::string &name = entry.first;
        struct stat st;
        ASSERT_EQ(stat((out + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(st.st_uid, owner) << name;
        EXPECT_NE(st.st_ino, inodes[name]) << name << " was replaced by a new file";
    }
    size_t count = 0;
    for (const auto &e : std::filesystem::directory_iterator(out)) {
        (void)e;
        ++count;
    }
    EXPECT_EQ(count, earlier_files().size()) << "no temporary file is left";
}

// A device named as an output is written in place: benchmarks send the sound to
// /dev/null, and nothing is created beside it.
TEST(OutputFiles, ADeviceIsWrittenInPlace)
{
    ProgramRun r = run_program({demo_rom(), "--frames", "5", "--wav-out", "/dev/null", "--hash-out", "/dev/null",
                                "--screenshot", "/dev/null", "--state-frame", "1", "--state-out", "/dev/null"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_program({demo_rom(), "--frames", "5", "--hash-out", "/dev/full"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "/dev/full: No space left on device\ncannot write /dev/full\n");
}

// Names are bytes: a battery save in a folder whose name is not UTF-8 is read and
// written back there, and so are a state and the outputs, so no session's progress is
// lost to the name of a folder.
TEST(OutputFiles, NamesThatAreNotUtf8AreWrittenWhereTheyCouldBeRead)
{
    TestScratch dir("vorthune-bytes-");
    const std::string folder = dir.path("caf\xE9");
    std::filesystem::create_directories(folder);
    const std::string save = folder + "/game.sav", state = folder + "/state-\xFF.veriraze";
    state_rig::write_file(save, std::vector<uint8_t>(8192, 0x42));
    ProgramRun r = run_program({battery_rom(dir.path()), "--frames", "2", "--save-file", save, "--save-state",
                                "1:" + state, "--hash-out", folder + "/hash.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(save).size(), 8192u);
    EXPECT_TRUE(std::filesystem::is_regular_file(state));
    EXPECT_FALSE(read_file(folder + "/hash.txt").empty());
    // And it loads again from there.
    r = run_program({battery_rom(dir.path()), "--frames", "1", "--save-file", save, "--load-state", state});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A save or output that is a link is written through it: the file it points at gets
// the new bytes (replaced whole, beside itself) and the link stays. A file its owner
// made read-only (0444) is not replaced: the run says why and ends with exit 2.
TEST(OutputFiles, LinksAreWrittenThroughAndReadOnlyFilesAreRefused)
{
    TestScratch dir("vorthune-links-");
    const std::string out = dir.path("out"), real = dir.path("real");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(real);
    const std::map<std::string, std::string> earlier = earlier_files();
    std::map<std::string, ino_t> inodes;
    for (const OutputArg &o : headless_outputs()) {
        const std::string bytes = earlier.at(o.file), target = real + "/" + o.file;
        state_rig::write_file(target, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::filesystem::create_symlink("../real/" + o.file, out + "/" + o.file);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        inodes[o.file] = st.st_ino;
    }
    ProgramRun r = run_program(headless_args(battery_rom(dir.path()), out));
    EXPECT_EQ(r.code, 0) << r.err;
    for (const OutputArg &o : headless_outputs()) {
        EXPECT_TRUE(std::filesystem::is_symlink(out + "/" + o.file)) << o.file;
        struct stat st;
        ASSERT_EQ(stat((real + "/" + o.file).c_str(), &st), 0) << o.file;
        EXPECT_NE(st.st_ino, inodes[o.file]) << o.file << " was not replaced through the link";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), {}), long(headless_outputs().size()))
        << "no temporary file is left beside the targets";

    // Read-only, one at a time (a refused output before the first frame ends the run
    // there): the file keeps its bytes, and its line says why.
    const std::string reason = ": the file is read-only (mode 0444); a file its owner made read-only is not replaced";
    for (const OutputArg &o : headless_outputs()) {
        const std::string target = real + "/" + o.file, shown = out + "/" + o.file;
        const std::string bytes = earlier.at(o.file);
        std::filesystem::remove(target);
        state_rig::write_file(target, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        std::vector<std::string> args = {battery_rom(dir.path()), "--frames", "2"};
        args.insert(args.end(), o.options.begin(), o.options.end());
        args.push_back(shown);
        r = run_program(args);
        EXPECT_EQ(r.code, 2) << o.file << ": " << r.err;
        EXPECT_EQ(read_file(target), bytes) << o.file;
        const std::string line = std::string(o.file == "game.sav" ? "cannot write save " : "cannot write ") + shown +
                                 reason + "; it is left as it is and not written\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << o.file << ": " << r.err;
    }
}

// The settings file of a windowed run likewise: written through a link, refused when
// its owner made it read-only (the run ends with exit 2, the file keeps its bytes).
TEST(OutputFiles, TheSettingsFileIsWrittenThroughALinkAndNeverOverAReadOnlyOne)
{
    TestScratch dir("vorthune-config-");
    const std::string real = dir.path("real.ini"), link = dir.path("config.ini");
    state_rig::write_file(real, {'[', 'D', 'i', 's', 'p', 'l', 'a', 'y', ']', '\n'});
    std::filesystem::create_symlink("real.ini", link);
    auto windowed = [&] {
        return run_child(program_path(), {demo_rom(), "--config", link, "--exit-after", "3"}, dir.path("w.out"),
                         dir.path("w.err"), 60, [&] {
                             setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                             setenv("SDL_VIDEODRIVER", "dummy", 1);
                             setenv("SDL_AUDIODRIVER", "dummy", 1);
                             setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path().c_str(), 1);
                         });
    };
    EXPECT_EQ(windowed(), 0) << read_file(dir.path("w.err"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_file(real).find("WindowScale"), std::string::npos) << "the settings went through the link";

    ASSERT_EQ(chmod(real.c_str(), 0444), 0);
    const std::string before = read_file(real);
    EXPECT_EQ(windowed(), 2);
    EXPECT_NE(read_file(dir.path("w.err"))
                  .find(link + ": the file is read-only (mode 0444); a file its owner made read-only is not replaced\n"
                               "cannot write the settings file " + link + "\n"),
              std::string::npos)
        << read_file(dir.path("w.err"));
    EXPECT_EQ(read_file(real), before);
}

// A coverage log that cannot be written is no silent success: a folder or a FIFO in
// its place is left alone, the run says why and ends with exit 2.
TEST(OutputFiles, AMissLogThatCannotBeWrittenEndsTheRunWithItsReason)
{
    TestScratch dir("vorthune-miss-");
    const std::string folder = dir.path("log-folder"), fifo = dir.path("log.fifo");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, reason;
    } cases[] = {{folder, "a folder, not a regular file"}, {fifo, "a FIFO, not a regular file"}};
    for (const auto &c : cases) {
        for (const char *option : {"--miss-log", "--capture-log"}) {
            ProgramRun r = run_program({demo_rom(), "--frames", "2", "--interp-only", option, c.path}, "", 20);
            EXPECT_EQ(r.code, 2) << option << " " << c.path << ": " << r.err;
            EXPECT_NE(r.err.find("cannot read " + c.path + ": " + c.reason + "; it is left as it is and not written\n"),
                      std::string::npos)
                << option << ": " << r.err;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    const std::string log = dir.path("miss.log");
    ProgramRun r = run_program({demo_rom(), "--frames", "2", "--interp-only", "--miss-log", log});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(read_file(log).find("--miss-log (merged across runs)"), std::string::npos);
}

}  // namespace
