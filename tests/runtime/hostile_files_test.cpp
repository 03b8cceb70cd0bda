// Every file the headless program takes from outside, handed over as a FIFO, as
// /dev/zero, as a sparse gigabyte and as a file it may not read: each is refused
// at once with one line naming the path and the reason, the run ends with exit 2,
// and the file is left as it was. Each run has 10 seconds (a FIFO used to block
// the open for ever, /dev/zero to spin, the gigabyte to take a minute).
#include "run_program.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch.h"

#include <functional>
#include <utility>

namespace {

struct Row {
    const char *name;
    size_t limit;  // the reader's limit, named in the refusal of the gigabyte
    // The command line, the environment and the refusal for the file at `path` in `dir`.
    std::function<std::vector<std::string>(const std::string &path, const std::string &dir)> args;
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string &path, const std::string &dir)> env;
    std::function<std::string(const std::string &path, const std::string &dir)> line;
    std::string file;  // the name of the hostile file in the row's folder
};

ProgramRun run_as(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env,
                  const std::string &dir, bool as_nobody)
{
    ProgramRun r;
    const std::string out = dir + "/run.out", err = dir + "/run.err", diag = dir + "/diagnostics";
    std::filesystem::create_directories(diag);
    open_to_everyone(diag);
    r.code = run_child(program_path(), args, out, err, 10, [&] {
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        unsetenv("QL_SESSION");
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (as_nobody && !drop_to_nobody())
            _exit(126);
    });
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

const std::vector<Row> &rows()
{
    using Env = std::vector<std::pair<std::string, std::string>>;
    static const std::vector<Row> table = {
        {"--input", size_t(64) << 20,
         [](const std::string &p, const std::string &) {
             return std::vector<std::string>{demo_rom(), "--frames", "1", "--input", p};
         },
         [](const std::string &, const std::string &) { return Env{}; },
         [](const std::string &p, const std::string &) { return "cannot read " + p + ": "; }, "script.txt"},
        {"--zapper-input", size_t(64) << 20,
         [](const std::string &p, const std::string &) {
             return std::vector<std::string>{demo_rom(), "--frames", "1", "--zapper-port", "2", "--zapper-input", p};
         },
         [](const std::string &, const std::string &) { return Env{}; },
         [](const std::string &p, const std::string &) { return "cannot read Zapper input " + p + ": "; },
         "zapper.txt"},
        {"QL_ACH_TEST", 4194303,
         [](const std::string &, const std::string &) {
             return std::vector<std::string>{demo_rom(), "--frames", "1"};
         },
         [](const std::string &p, const std::string &dir) {
             return Env{{"QL_ACH_TEST", p}, {"QL_ACH_TEST_LOG", dir + "/ach.log"}};
         },
         [](const std::string &p, const std::string &) {
             return "[Quarn Achievements] PROBLEM: couldn't read the list at " + p + ": ";
         },
         "list.json"},
        {"mods/state.toml", size_t(8) << 20,
         [](const std::string &, const std::string &dir) {
             return std::vector<std::string>{demo_rom(), "--headless", "--frames", "0", "--mods-root", dir + "/mods"};
         },
         [](const std::string &, const std::string &) { return Env{}; },
         [](const std::string &p, const std::string &dir) {
             return "cannot read the mod catalog " + dir + "/mods: cannot read mod state: " + p + ": ";
         },
         "mods/state.toml"},
    };
    return table;
}

TEST(HostileFiles, EveryReadOfTheHeadlessRunRefusesAtOnceAndLeavesTheFile)
{
    for (const Row &row : rows()) {
        for (Hostile h : all_hostile()) {
            TestScratch dir("vorthune-hostile-");
            ASSERT_FALSE(dir.path().empty());
            open_to_everyone(dir.path());
            std::filesystem::create_directories(dir.path("mods"));
            open_to_everyone(dir.path("mods"));
            const std::string path = dir.path(row.file);
            ASSERT_TRUE(make_hostile(h, path)) << row.name << " " << hostile_name(h);
            const std::string before = hostile_fingerprint(path);

            const ProgramRun r = run_as(row.args(path, dir.path()), row.env(path, dir.path()), dir.path(),
                                        h == Hostile::unreadable);
            const std::string line = row.line(path, dir.path()) + hostile_reason(h, row.limit) + "\n";
            EXPECT_EQ(r.code, 2) << row.name << " " << hostile_name(h) << ": " << r.err;
            EXPECT_NE(r.err.find(line), std::string::npos) << row.name << " " << hostile_name(h) << ": " << r.err;
            EXPECT_EQ(hostile_fingerprint(path), before) << row.name << " " << hostile_name(h);
        }
    }
}

// The checks that the files a run writes are not the files it reads compare the
// files, not their names: the ROM under another case of its name is another file
// on this system, and the same file under a link is the same file.
TEST(HostileFiles, SaveFilesAreComparedAsFilesNotAsNames)
{
    TestScratch dir("vorthune-same-");
    const std::string rom = dir.path("demo.nes");
    std::filesystem::copy_file(demo_rom(), rom);
    const std::string upper = dir.path("DEMO.nes");
    {
        std::ofstream(upper) << "keep";
    }
    ProgramRun r = run_program({rom, "--frames", "0", "--save-file", upper});
    EXPECT_NE(r.err.find("save region 0 has no nonvolatile storage"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("must be different"), std::string::npos) << r.err;
    std::filesystem::create_hard_link(rom, dir.path("linked.nes"));
    r = run_program({rom, "--frames", "0", "--save-file", dir.path("linked.nes")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "save files must be different from the ROM image\n");
    r = run_program({rom, "--frames", "0", "--save-file", dir.path("a.sav"), "--datach-save-file",
                     dir.path("sub/../a.sav")});
    EXPECT_EQ(r.err, "cartridge and Datach saves must use different files\n");
}

}  // namespace
