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
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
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

// Where another user's link stands in the path of an output: the output's own name, a
// folder of its path (the kernel would follow it inside the path), or a folder reached
// through the player's own link. `path` is the output from the test's folder; the
// planted link is shared/`link`, pointing at `points`.
struct Planted {
    const char *name;
    const char *link;
    const char *points;
    const char *path;
};
const Planted k_planted[] = {
    {"the output itself", "out", "../victim/x", "shared/out"},
    {"the output itself, dangling", "out", "../victim/new", "shared/out"},
    {"a folder of the path", "d", "../victim", "shared/d/x"},
    {"a folder of the path, to a new name", "d", "../victim", "shared/d/new"},
    {"a folder behind the player's own link", "d", "../victim", "own/to-d/x"},
};

// A link nobody planted in a sticky folder that anyone may write is never followed,
// wherever it stands in the path: not to root's file in a folder only root may enter
// (which would be overwritten), and not to a name there that does not exist yet (which
// would be created). The run says why in one line and writes nothing: the victim keeps
// its bytes, no file appears beside it, and nothing but the link is left in the shared
// folder.
TEST(OutputHostile, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    for (const Output &o : outputs()) {
        for (const Planted &p : k_planted) {
            TestScratch dir("vorthune-planted-");
            const std::string shared = dir.path("shared"), victim = dir.path("victim"), own = dir.path("own");
            for (const std::string &f : {shared, victim, own})
                std::filesystem::create_directories(f);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
            std::filesystem::create_symlink("../shared/d", own + "/to-d");
            state_rig::write_file(victim + "/x", std::vector<uint8_t>(k_victim.begin(), k_victim.end()));
            const std::string before = hostile_fingerprint(victim + "/x");
            const std::string link = shared + "/" + p.link, path = dir.path(p.path);
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // nobody passes through it to plant the link
            ASSERT_TRUE(plant_link(p.points, link)) << o.name;

            const ProgramRun r = run_output(o, dir.path(), path);
            const std::string what = std::string(o.name) + ", " + p.name;
            EXPECT_EQ(r.code, 2) << what << ": " << r.err;
            EXPECT_NE(r.err.find(o.refused(path, k_link_refusal)), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(hostile_fingerprint(victim + "/x"), before) << what;
            EXPECT_EQ(names_in(victim), std::vector<std::string>{"x"}) << what;
            EXPECT_EQ(names_in(shared), std::vector<std::string>{p.link}) << what;
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
        }
    }
}

// The links the kernel itself would follow are followed: the player's own in the shared
// folder, one of the folder's owner, and anyone's in a folder without the sticky bit,
// as the output's own name and as a folder of its path. The file at the end of the link
// is replaced by the new one, and the link stays.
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
        for (const bool as_folder : {false, true}) {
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
                // The link is the output's own name, or the folder the output is named in.
                const std::string link = shared + (as_folder ? "/d" : "/out");
                const std::string points = as_folder ? "../real" : "../real/x";
                const std::string path = as_folder ? link + "/x" : link;
                if (c.link_of_nobody) {
                    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // nobody passes through it to plant the link
                    ASSERT_TRUE(plant_link(points, link));
                } else {
                    std::filesystem::create_symlink(points, link);
                }

                struct stat before, after;
                ASSERT_EQ(stat((real + "/x").c_str(), &before), 0);

                const ProgramRun r = run_output(o, dir.path(), path);
                const std::string what = std::string(c.name) + (as_folder ? " (as a folder)" : "") + ", " + o.name;
                EXPECT_EQ(r.code, 0) << what << ": " << r.err;
                ASSERT_EQ(stat((real + "/x").c_str(), &after), 0) << what;
                EXPECT_NE(after.st_ino, before.st_ino) << what << ": the file was not replaced through the link";
                EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
                EXPECT_EQ(names_in(real), std::vector<std::string>{"x"}) << what;
            }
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

// The user nobody, in a child of the test: makes `file` (8192 bytes of its own, mode
// 0755, as a small program would be) and its link `link` to `target`, says so on
// `ready`, then exchanges the two names as fast as it can until it is killed.
pid_t start_flipper(const std::string &file, const std::string &link, const std::string &target, int ready)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    child_of_the_test();
    if (!drop_to_nobody())
        _exit(3);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    const std::string bytes(8192, 'n');
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fchmod(fd, 0755) != 0 ||
        close(fd) != 0 || symlink(target.c_str(), link.c_str()) != 0)
        _exit(4);
    (void)!write(ready, "r", 1);
    for (;;)
        renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
}

// A file the player names in a shared folder, that another user keeps exchanging with
// a link of theirs to a set-user-id program of root's: whatever the write found, what
// it leaves under either name is never a set-id file and never belongs to anyone but
// that user, whose file it replaced; root's program is never touched. Each output races
// the exchange many times; some runs find the link and refuse, the others write.
TEST(OutputHostile, AFileExchangedWithALinkNeverBecomesASetIdFileOfAnotherOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root to start";
    const char *const outputs[] = {"--save-file", "--hash-out", "--save-state"};
    constexpr int k_trials = 40;
    for (const char *output : outputs) {
        TestScratch dir("vorthune-exchanged-");
        const std::string shared = dir.path("shared"), victim = dir.path("victim");
        std::filesystem::create_directories(shared);
        std::filesystem::create_directories(victim);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(chmod(victim.c_str(), 0755), 0);
        const std::string program = victim + "/setuid";
        state_rig::write_file(program, std::vector<uint8_t>(k_victim.begin(), k_victim.end()));
        ASSERT_EQ(chmod(program.c_str(), 04755), 0);
        const std::string before = hostile_fingerprint(program);
        const std::string file = shared + "/g.sav", link = shared + "/l";

        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t flipper = start_flipper(file, link, program, ready[1]);
        close(ready[1]);
        char c = 0;
        const bool started = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(started) << "the flipper did not start";

        const std::string rom = battery_rom(dir.path());
        int written = 0, refused = 0;
        for (int trial = 0; trial < k_trials; ++trial) {
            const std::vector<std::string> args =
                std::string(output) == "--save-state"
                    ? headless(demo_rom(), {"--save-state", "1:" + file})
                    : std::string(output) == "--save-file" ? headless(rom, {"--save-file", file})
                                                           : headless(demo_rom(), {output, file});
            const int code = run_child(program_path(), args, dir.path("run.out"), dir.path("run.err"), 20, [&] {
                setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path().c_str(), 1);
            });
            (code == 0 ? written : refused) += 1;
            bool sound = code == 0 || code == 2;
            EXPECT_TRUE(sound) << output << " trial " << trial << ": " << read_file(dir.path("run.err"));
            for (const std::string &name : {file, link}) {
                struct stat st;
                if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const bool plain = (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, own = st.st_uid == k_nobody;
                EXPECT_TRUE(plain && own) << output << " trial " << trial << ": " << name << " has mode " << std::oct
                                          << st.st_mode << std::dec << " and owner " << st.st_uid;
                sound = sound && plain && own;
            }
            const bool untouched = hostile_fingerprint(program) == before;
            EXPECT_TRUE(untouched) << output << " trial " << trial << ": root's program was changed";
            if (!sound || !untouched)
                break;  // one such file is the fault; the rest of the trials would repeat it
        }
        kill(flipper, SIGKILL);
        waitpid(flipper, nullptr, 0);
        EXPECT_GT(written, 0) << output << ": no run wrote its file (" << refused << " refused)";
        EXPECT_EQ(names_in(victim), std::vector<std::string>{"setuid"}) << output;
    }
}

// The files a window run makes on its own, by names from the environment, against
// another user's links in a shared folder (sticky, anyone may write): the replay
// history under names that can be foreseen (the game, the time to the second and the
// process id, planted before the run for every second it could start in), the replay
// and session log folders behind a link, and both pacing logs. Root's files behind the
// links keep their bytes and no name appears beside them; the replay is still recorded
// where it was asked for.
TEST(OutputHostile, AWindowRunWritesNoFileThroughAnotherUsersLink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    // The replay files of one segment, each planted as a link to a file of root's.
    const char *const k_segment_files[] = {"", ".state", ".config.ini", ".mods.toml"};
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> env;  // '@' is the test's folder
        bool foreseen;       // links planted under the replay's own names
        std::string said;    // a line the run prints
    } cases[] = {
        {"replay segments under names that can be foreseen", {{"VURUDOVE_REPLAY_DIR", "@/shared"}}, true,
         "[replay] recording to @/shared/Vorthune-replay-"},
        {"the replay folder behind a link", {{"VURUDOVE_REPLAY_DIR", "@/shared/d/replays"}}, false,
         "[replay] no writable diagnostics folder; replay recording is off"},
        {"the session log's folder behind a link", {{"VURUDOVE_DIAGNOSTICS_DIR", "@/shared/d/diagnostics"}}, false,
         "[diagnostics] Cannot create a session log"},
        {"the pacing logs", {{"VURUDOVE_PACING_LOG", "@/shared/frames.csv"}, {"CYC_PACING_LOG", "@/shared/d/presents.log"}},
         false, ""},
    };
    for (const auto &c : cases) {
        TestScratch dir("vorthune-window-links-");
        const std::string shared = dir.path("shared"), victim = dir.path("victim");
        std::filesystem::create_directories(shared);
        std::filesystem::create_directories(victim);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
        std::vector<std::string> kept = {"frames", "presents.log"};
        for (const char *suffix : k_segment_files)
            kept.push_back(std::string("replay") + suffix);
        std::sort(kept.begin(), kept.end());
        std::map<std::string, std::string> before;
        for (const std::string &name : kept) {
            state_rig::write_file(victim + "/" + name, std::vector<uint8_t>(k_victim.begin(), k_victim.end()));
            before[name] = hostile_fingerprint(victim + "/" + name);
        }
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // nobody passes through it to plant the links
        ASSERT_TRUE(plant_link("../victim", shared + "/d"));
        ASSERT_TRUE(plant_link("../victim/frames", shared + "/frames.csv"));
        state_rig::write_file(dir.path("config.ini"), {'\n'});
        const std::string out = dir.path("run.out"), err = dir.path("run.err"), diag = dir.path("diagnostics");
        std::filesystem::create_directories(diag);
        auto with_folder = [&](std::string text) {
            if (const size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, dir.path());
            return text;
        };
        const int code = run_child(
            program_path(), {demo_rom(), "--config", dir.path("config.ini"), "--exit-after", "20"}, out, err, 60, [&] {
                setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                setenv("SDL_VIDEODRIVER", "dummy", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                setenv("VURUDOVE_REPLAY_RECORD", "1", 1);
                setenv("TZ", "UTC", 1);
                unsetenv("QL_SESSION");
                for (const auto &[name, value] : c.env)
                    setenv(name.c_str(), with_folder(value).c_str(), 1);
                if (!c.foreseen)
                    return;
                // This very process becomes the program: its id and the coming seconds
                // name the segment's files.
                const time_t now = time(nullptr);
                for (time_t t = now - 1; t <= now + 30; ++t) {
                    struct tm utc;
                    gmtime_r(&t, &utc);
                    char stem[128];
                    strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", &utc);
                    for (const char *suffix : k_segment_files) {
                        const std::string name = shared + "/Vorthune-replay-" + stem + "-" +
                                                 std::to_string(getpid()) + "-000001.cycreplay" + suffix;
                        const std::string to = "../victim/replay" + std::string(suffix);
                        if (symlink(to.c_str(), name.c_str()) != 0 || lchown(name.c_str(), k_nobody, k_nobody) != 0)
                            _exit(5);
                    }
                }
            });
        const std::string printed = read_file(out) + read_file(err);
        EXPECT_EQ(code, 0) << c.name << ": " << printed;
        if (!c.said.empty()) {
            EXPECT_NE(printed.find(with_folder(c.said)), std::string::npos) << c.name << ": " << printed;
        }
        EXPECT_EQ(printed.find("recording stopped"), std::string::npos) << c.name << ": " << printed;
        EXPECT_EQ(names_in(victim), kept) << c.name;
        for (const std::string &name : kept)
            EXPECT_EQ(hostile_fingerprint(victim + "/" + name), before[name]) << c.name << ": " << name;
        if (c.foreseen) {
            // The segment was written, as files of the player's own, where the links stood.
            size_t segments = 0;
            for (const std::string &name : names_in(shared)) {
                struct stat st;
                if (name.size() > 10 && name.compare(name.size() - 10, 10, ".cycreplay") == 0 &&
                    lstat((shared + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0)
                    ++segments;
            }
            EXPECT_EQ(segments, 1u) << c.name << ": " << printed;
        }
    }
}

}  // namespace
