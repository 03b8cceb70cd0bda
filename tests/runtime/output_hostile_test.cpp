// Every output of the program against what another user can leave in its way: a link
// planted in a shared sticky folder (as /tmp is), a FIFO nobody reads, and a name as
// long as a folder allows. Each case runs the real program in a folder of its own.
//
// A planted link belongs to the user nobody: it is made by `ln -s` under setpriv, so
// these cases need root (the tests' usual user here) and are skipped without it.
#include "run_program.h"
#include "state_rig.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch.h"

#include "platform/files.h"

#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The one victim file of the link cases: the size of a battery save, so the save's
// load takes it and only the write can refuse it.
const std::string k_victim(8192, 'v');

std::string battery_rom(const std::string &dir)
{
    const std::string rom = dir + "/battery.nes";
    state_rig::write_file(rom, state_rig::idle_image(0, true, false));
    return rom;
}

// One output of the program: its command line for the file at `path`, the lines a
// run prints when it refuses to write the file for `why`, and what the run answers
// when the file is a FIFO.
struct Output {
    const char *name;
    std::function<std::vector<std::string>(const std::string &dir, const std::string &path)> args;
    std::function<std::string(const std::string &path, const std::string &why)> refused;
    std::function<std::string(const std::string &path)> fifo;
    int fifo_code = 2;  // the settings file is only read over: the run goes on without it
    bool windowed = false;
};

std::vector<std::string> headless(const std::string &rom, std::vector<std::string> rest)
{
    std::vector<std::string> args = {rom, "--frames", "3"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// Refused before the first frame, in one line.
std::string at_start(const std::string &path, const std::string &why)
{
    return "cannot write " + path + ": " + why + "; it is left as it is and not written\n";
}

std::string fifo_at_start(const std::string &path)
{
    return at_start(path, "a FIFO, not a regular file");
}

std::string log_fifo(const std::string &path)
{
    return "cannot read " + path + ": a FIFO, not a regular file; it is left as it is and not written\n";
}

const std::vector<Output> &outputs()
{
    const auto demo = [](std::vector<std::string> options) {
        return [options](const std::string &, const std::string &path) {
            std::vector<std::string> rest = options;
            rest.push_back(path);
            return headless(demo_rom(), rest);
        };
    };
    static const std::vector<Output> table = {
        {"--screenshot", demo({"--screenshot"}), at_start, fifo_at_start},
        {"--hash-out", demo({"--hash-out"}), at_start, fifo_at_start},
        {"--wav-out", demo({"--wav-out"}), at_start, fifo_at_start},
        {"--frame-log", demo({"--frame-log"}), at_start, fifo_at_start},
        {"--state-out", demo({"--state-frame", "1", "--state-out"}), at_start, fifo_at_start},
        {"--mem-out", demo({"--mem-frame", "1", "--mem-out"}), at_start, fifo_at_start},
        {"--trace-out", demo({"--trace-frame", "1", "--trace-out"}), at_start, fifo_at_start},
        {"--present-out", demo({"--present-out"}), at_start, fifo_at_start},
        {"--ram-view-list", demo({"--ram-view-list"}), at_start, fifo_at_start},
        {"--miss-log", demo({"--interp-only", "--miss-log"}), at_start, log_fifo},
        {"--capture-log", demo({"--interp-only", "--capture-log"}), at_start, log_fifo},
        {"--save-state",
         [](const std::string &, const std::string &path) { return headless(demo_rom(), {"--save-state", "1:" + path}); },
         [](const std::string &path, const std::string &why) {
             return "--save-state " + path + ": cannot write the save state file: " + why + "\n";
         },
         [](const std::string &path) {
             return "--save-state " + path + ": cannot write the save state file: a FIFO, not a regular file\n";
         }},
        // The player's battery save is read first, and written when the run ends; a save
        // that could not be written is refused before the first frame too.
        {"--save-file",
         [](const std::string &dir, const std::string &path) {
             return headless(battery_rom(dir), {"--save-file", path});
         },
         [](const std::string &path, const std::string &why) {
             return "cannot write save " + path + ": " + why + "; it is left as it is and not written\n";
         },
         [](const std::string &path) { return "cannot read save " + path + ": a FIFO, not a regular file\n"; }},
        // The window's settings file, written when a first start leaves the defaults.
        {"--config",
         [](const std::string &, const std::string &path) {
             return std::vector<std::string>{demo_rom(), "--config", path, "--exit-after", "3"};
         },
         [](const std::string &path, const std::string &why) {
             return path + ": " + why + "\ncannot write the settings file " + path + "\n";
         },
         [](const std::string &path) {
             return "cannot read the settings file " + path +
                    ": a FIFO, not a regular file; this run uses the defaults and leaves the file alone\n";
         },
         0, true},
    };
    return table;
}

ProgramRun run_output(const Output &o, const std::string &dir, const std::string &path)
{
    ProgramRun r;
    const std::string out = dir + "/run.out", err = dir + "/run.err", diag = dir + "/diagnostics";
    std::filesystem::create_directories(diag);
    r.code = run_child(program_path(), o.args(dir, path), out, err, 20, [&] {
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        unsetenv("QL_SESSION");
        if (o.windowed) {
            setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
    });
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// `ln -s target link` as the user nobody (who may pass through the test's folders).
bool plant_link(const std::string &target, const std::string &link)
{
    chmod(std::filesystem::path(link).parent_path().parent_path().c_str(), 0755);
    const int code = run_child("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-s", target, link},
                               link + ".out", link + ".err", 10);
    std::filesystem::remove(link + ".out");
    std::filesystem::remove(link + ".err");
    return code == 0;
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string k_link_refusal =
    "a link owned by another user (uid 65534) in a folder anyone may write (sticky); such a link is not followed";

// A link nobody planted in a sticky folder that anyone may write is never followed:
// not to root's file in a folder only root may enter (which would be overwritten), and
// not when it dangles (which would create a file there). The run says why in one line
// and writes nothing: the victim keeps its bytes, no file appears beside it, and
// nothing but the link is left in the shared folder.
TEST(OutputHostile, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    for (const Output &o : outputs()) {
        for (const bool dangling : {false, true}) {
            TestScratch dir("vorthune-planted-");
            const std::string shared = dir.path("shared"), victim = dir.path("victim");
            std::filesystem::create_directories(shared);
            std::filesystem::create_directories(victim);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
            state_rig::write_file(victim + "/x", std::vector<uint8_t>(k_victim.begin(), k_victim.end()));
            const std::string before = hostile_fingerprint(victim + "/x");
            const std::string link = shared + "/out";
            ASSERT_TRUE(plant_link(dangling ? "../victim/new" : "../victim/x", link)) << o.name;

            const ProgramRun r = run_output(o, dir.path(), link);
            const std::string what = std::string(o.name) + (dangling ? " (dangling)" : "");
            EXPECT_EQ(r.code, 2) << what << ": " << r.err;
            EXPECT_NE(r.err.find(o.refused(link, k_link_refusal)), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(hostile_fingerprint(victim + "/x"), before) << what;
            EXPECT_EQ(names_in(victim), std::vector<std::string>{"x"}) << what;
            EXPECT_EQ(names_in(shared), std::vector<std::string>{"out"}) << what;
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
        }
    }
}

// The links the kernel itself would follow are followed: the player's own in the shared
// folder, one of the folder's owner, and anyone's in a folder without the sticky bit.
// The file at the end of the link is replaced by the new one, and the link stays.
TEST(OutputHostile, ALinkOfThePlayerOrOfTheFolderOwnerIsFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    const struct {
        const char *name;
        mode_t mode;
        bool folder_of_nobody, link_of_nobody;
    } cases[] = {
        {"the player's link in a sticky folder", 01777, false, false},
        {"the folder owner's link in a sticky folder", 01777, true, true},
        {"another user's link in a folder without the sticky bit", 0777, false, true},
    };
    for (const auto &c : cases) {
        for (const Output &o : outputs()) {
            if (o.windowed)
                continue;  // the settings file's own tests cover following its link
            TestScratch dir("vorthune-followed-");
            const std::string shared = dir.path("shared"), real = dir.path("real");
            std::filesystem::create_directories(shared);
            std::filesystem::create_directories(real);
            ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
            if (c.folder_of_nobody) {
                ASSERT_EQ(chown(shared.c_str(), k_nobody, k_nobody), 0);
            }
            state_rig::write_file(real + "/x", std::vector<uint8_t>(k_victim.begin(), k_victim.end()));
            const std::string link = shared + "/out";
            if (c.link_of_nobody)
                ASSERT_TRUE(plant_link("../real/x", link));
            else
                std::filesystem::create_symlink("../real/x", link);

            struct stat before, after;
            ASSERT_EQ(stat((real + "/x").c_str(), &before), 0);

            const ProgramRun r = run_output(o, dir.path(), link);
            const std::string what = std::string(c.name) + ", " + o.name;
            EXPECT_EQ(r.code, 0) << what << ": " << r.err;
            ASSERT_EQ(stat((real + "/x").c_str(), &after), 0) << what;
            EXPECT_NE(after.st_ino, before.st_ino) << what << ": the file was not replaced through the link";
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
            EXPECT_EQ(names_in(real), std::vector<std::string>{"x"}) << what;
        }
    }
}

// A FIFO that nothing reads, in place of any output, never holds the run: it is refused
// before the first frame with one line, the run ends with exit 2 (the settings file,
// which is read first, is left alone and the window plays on its defaults), and the
// FIFO is still there, with nothing created beside it.
TEST(OutputHostile, AFifoInPlaceOfAnOutputIsRefusedAtOnce)
{
    for (const Output &o : outputs()) {
        TestScratch dir("vorthune-fifo-");
        const std::string out = dir.path("out");
        std::filesystem::create_directories(out);
        const std::string fifo = out + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const ProgramRun r = run_output(o, dir.path(), fifo);
        EXPECT_EQ(r.code, o.fifo_code) << o.name << ": " << r.err;
        EXPECT_NE(r.err.find(o.fifo(fifo)), std::string::npos) << o.name << ": " << r.err;
        if (!o.windowed) {
            EXPECT_EQ(r.out.find("mode="), std::string::npos) << o.name << ": no frame ran: " << r.out;
        }
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0) << o.name;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << o.name;
        EXPECT_EQ(names_in(out), std::vector<std::string>{"fifo"}) << o.name;
    }
}

// A Datach cartridge (mapper 157, 256 KB of NOPs, CHR-RAM), whose shared EEPROM has a
// save file of its own.
std::string datach_rom(const std::string &dir)
{
    std::string img(16 + 256 * 1024, char(0xEA));
    const char header[16] = {'N', 'E', 'S', 0x1A, 16, 0, char(0xD0), char(0x90), 0, 0, 0, 0, 0, 0, 0, 0};
    img.replace(0, 16, header, 16);
    img[img.size() - 4] = 0x00;  // reset vector $C000
    img[img.size() - 3] = char(0xC0);
    const std::string rom = dir + "/datach.nes";
    state_rig::write_file(rom, std::vector<uint8_t>(img.begin(), img.end()));
    return rom;
}

// An output that no write could ever make is refused before the first frame, in one
// line: a missing folder, a folder in the output's place, a file its owner made
// read-only, a folder this user may not write. The run is asked for far more frames
// than a test could wait for, so a refusal found only after them would never come;
// no frame ran (no summary, no numbered file), and nothing is made or changed.
TEST(OutputHostile, AnOutputThatCannotBeWrittenIsRefusedBeforeTheFirstFrame)
{
    enum Rom { demo, battery, datach };
    enum Kind { plain, state, save, log };
    const struct {
        const char *name;
        std::vector<std::string> options;  // the path follows
        Rom rom;
        Kind kind;
        const char *prefix = "";  // before the path in the option's value
    } rows[] = {
        {"--hash-out", {"--hash-out"}, demo, plain},
        {"--screenshot", {"--screenshot"}, demo, plain},
        {"--shot-every", {"--shot-every", "1", "--screenshot"}, demo, plain},
        {"--wav-out", {"--wav-out"}, demo, plain},
        {"--frame-log", {"--frame-log"}, demo, plain},
        {"--state-out", {"--state-frame", "1", "--state-out"}, demo, plain},
        {"--mem-out", {"--mem-frame", "1", "--mem-out"}, demo, plain},
        {"--trace-out", {"--trace-frame", "1", "--trace-out"}, demo, plain},
        {"--present-out", {"--present-out"}, demo, plain},
        {"--present-every", {"--present-every", "1", "--present-out"}, demo, plain},
        {"--ram-view-list", {"--ram-view-list"}, demo, plain},
        {"--miss-log", {"--interp-only", "--miss-log"}, demo, log},
        {"--capture-log", {"--interp-only", "--capture-log"}, demo, log},
        {"--save-state", {"--save-state"}, demo, state, "1:"},
        {"--save-file", {"--save-file"}, battery, save},
        {"--datach-save-file", {"--datach-save-file"}, datach, save},
    };
    enum Case { missing_folder, folder_in_place, read_only_file, read_only_folder };
    const char *const case_names[] = {"missing folder", "folder in place", "read-only file", "read-only folder"};
    for (const auto &row : rows) {
        for (const Case c : {missing_folder, folder_in_place, read_only_file, read_only_folder}) {
            const std::string what = std::string(row.name) + ", " + case_names[c];
            TestScratch dir("vorthune-refused-");
            open_to_everyone(dir.path());
            const std::string rom = row.rom == battery  ? battery_rom(dir.path())
                                    : row.rom == datach ? datach_rom(dir.path())
                                                        : demo_rom();
            // A save of the right size, for the case that needs one there.
            const size_t save_size = row.rom == battery ? 8192 : row.rom == datach ? 256 : 7;
            const std::string out = dir.path("out"), ro = dir.path("ro");
            std::filesystem::create_directories(out);
            std::filesystem::create_directories(ro);
            open_to_everyone(out);
            std::string path, why;
            switch (c) {
            case missing_folder:
                path = dir.path("nodir") + "/out.bin";
                why = "the folder " + dir.path("nodir") + " does not exist";
                break;
            case folder_in_place:
                path = out + "/adir";
                std::filesystem::create_directories(path);
                why = "a folder, not a regular file";
                break;
            case read_only_file:
                path = out + "/ro.bin";
                state_rig::write_file(path, std::vector<uint8_t>(save_size, 0x5A));
                ASSERT_EQ(chmod(path.c_str(), 0444), 0);
                why = "the file is read-only (mode 0444); a file its owner made read-only is not replaced";
                break;
            case read_only_folder:
                path = ro + "/out.bin";
                ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
                why = "the folder " + ro + " cannot be written: Permission denied";
                break;
            }
            std::string line;
            if (row.kind == state)
                line = "--save-state " + path + ": cannot write the save state file: " + why + "\n";
            else if (row.kind == save && c == folder_in_place)
                line = "cannot read save " + path + ": a folder, not a regular file\n";  // read first
            else if (row.kind == save)
                line = "cannot write save " + path + ": " + why + "; it is left as it is and not written\n";
            else if (row.kind == log && c == folder_in_place)
                line = "cannot read " + path + ": " + why + "; it is left as it is and not written\n";
            else
                line = "cannot write " + path + ": " + why + "; it is left as it is and not written\n";
            const std::string before_out = hostile_fingerprint(path);
            const std::vector<std::string> names_out = names_in(out), names_ro = names_in(ro);

            std::vector<std::string> args = {rom, "--frames", "100000000"};
            args.insert(args.end(), row.options.begin(), row.options.end());
            args.back() == "--save-state" ? args.push_back(row.prefix + path) : args.push_back(path);
            const std::string diag = dir.path("diagnostics"), out_file = dir.path("run.out"),
                              err_file = dir.path("run.err");
            std::filesystem::create_directories(diag);
            open_to_everyone(diag);
            // Root may write any folder: the read-only folder is tried as the user nobody.
            const bool as_nobody = c == read_only_folder;
            const int code = run_child(program_path(), args, out_file, err_file, 120, [&] {
                setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                unsetenv("QL_SESSION");
                if (as_nobody && !drop_to_nobody())
                    _exit(126);
            });
            // The Datach board's engine note of the power-on is no refusal.
            std::string err = read_file(err_file);
            const std::string note = "[ppu native] mapper 157: ";
            if (err.rfind(note, 0) == 0)
                err.erase(0, err.find('\n') + 1);
            const std::string stdout_text = read_file(out_file);
            EXPECT_EQ(code, 2) << what << ": " << err;
            EXPECT_EQ(err, line) << what;
            EXPECT_EQ(stdout_text.find("mode="), std::string::npos) << what << ": a frame ran";
            EXPECT_EQ(hostile_fingerprint(path), before_out) << what;
            EXPECT_EQ(names_in(out), names_out) << what;
            EXPECT_EQ(names_in(ro), names_ro) << what;
            EXPECT_FALSE(std::filesystem::exists(dir.path("nodir"))) << what;
            chmod(ro.c_str(), 0755);
        }
    }
}

// The numbered files of a run are named as the run goes: a FIFO under one of those
// names is refused when its turn comes, at once, and the others are written.
TEST(OutputHostile, AFifoUnderANumberedNameIsRefusedWhenItsTurnComes)
{
    const struct {
        std::vector<std::string> options;
    } cases[] = {
        {{"--shot-every", "1", "--screenshot"}},
        {{"--present-every", "1", "--present-out"}},
    };
    for (const auto &c : cases) {
        TestScratch dir("vorthune-numbered-");
        const std::string fifo = dir.path("pic_00001.png");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = headless(demo_rom(), c.options);
        args.push_back(dir.path("pic.png"));
        const ProgramRun r = run_program(args, "", 20);
        EXPECT_EQ(r.code, 2) << c.options[0] << ": " << r.err;
        EXPECT_NE(r.err.find(fifo + ": a FIFO, not a regular file\ncannot write " + fifo + "\n"), std::string::npos)
            << c.options[0] << ": " << r.err;
        for (const char *name : {"pic.png", "pic_00000.png", "pic_00002.png"})
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.path(name))) << c.options[0] << " " << name;
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.options[0];
    }
}

// A name of `bytes` bytes ending in `ext`: ASCII letters, or katakana (three bytes
// each) with ASCII after them to make up the length.
std::string long_name(size_t bytes, const std::string &ext, bool katakana)
{
    std::string name;
    while (katakana && name.size() + 3 + ext.size() <= bytes)
        name += "\xE3\x82\xA2";  // ア
    name += std::string(bytes - name.size() - ext.size(), 'n');
    return name + ext;
}

// Every output is written under a name as long as the folder allows, and under the
// 238-byte name of a save named with 78 katakana: the temporary file beside it gets a
// shorter name of its own, and none is left when the run ends. A name one byte past
// the limit is refused with the system's reason.
TEST(OutputHostile, NamesUpToTheLimitOfTheFolderAreWritten)
{
    const struct {
        size_t bytes;
        bool katakana;
    } names[] = {{255, false}, {238, true}, {255, true}, {211, false}};
    for (const auto &n : names) {
        for (const Output &o : outputs()) {
            TestScratch dir("vorthune-long-");
            const std::string out = dir.path("out");
            std::filesystem::create_directories(out);
            const std::string name = long_name(n.bytes, ".sav", n.katakana);
            ASSERT_EQ(name.size(), n.bytes);
            const ProgramRun r = run_output(o, dir.path(), out + "/" + name);
            const std::string what = std::string(o.name) + " " + std::to_string(n.bytes) + (n.katakana ? " katakana" : "");
            EXPECT_EQ(r.code, 0) << what << ": " << r.err;
            EXPECT_EQ(names_in(out), std::vector<std::string>{name}) << what;
            EXPECT_GT(std::filesystem::file_size(out + "/" + name), 0u) << what;
        }
    }
    TestScratch dir("vorthune-too-long-");
    const std::string path = dir.path(long_name(256, ".txt", false));
    const ProgramRun r = run_program({demo_rom(), "--frames", "1", "--hash-out", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot write " + path + ": File name too long; it is left as it is and not written\n");
}

// A pid that no process has: a child that has ended and been reaped.
pid_t ended_pid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The shorter temporary name of a long target is still recognised as the program's
// own: a writer killed before its rename left one, and the next write of that target
// removes it, while one of a process that still runs, and one of another long target
// alike at the start, stay.
TEST(OutputHostile, TemporariesOfKilledWritersOfLongNamesAreCleanedUp)
{
    TestScratch dir("vorthune-stale-");
    const std::string target = dir.path(long_name(250, ".txt", true));
    const std::string other = dir.path(long_name(250, ".log", true));
    const std::string prefix = plat_temp_prefix(target.c_str());
    ASSERT_NE(prefix, plat_temp_prefix(other.c_str()));
    const std::string dead = prefix + std::to_string(ended_pid()) + "-0x55d0c0ffee00-0";
    const std::string living = prefix + std::to_string(getpid()) + "-0x55d0c0ffee00-0";
    const std::string others = plat_temp_prefix(other.c_str()) + std::to_string(ended_pid()) + "-3";
    for (const std::string &path : {dead, living, others})
        state_rig::write_file(path, {'t'});
    const ProgramRun r = run_program({demo_rom(), "--frames", "1", "--hash-out", target});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(others));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

}  // namespace
