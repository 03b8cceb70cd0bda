// Battery saves: a raw file of exactly the set's size, read before power-on,
// written atomically, refused when its size is wrong.
#include "runtime/states.h"

#include "platform/files.h"
#include "tests/runtime/state_rig.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace state_rig;

namespace {

// Captures what a call prints on stderr.
struct StderrCapture {
    StderrCapture()
    {
        std::fflush(stderr);
        file = std::tmpfile();
        saved = dup(2);
        dup2(fileno(file), 2);
    }
    std::string text()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        std::rewind(file);
        std::string out;
        int c;
        while ((c = std::fgetc(file)) != EOF)
            out += char(c);
        std::fclose(file);
        return out;
    }
    ~StderrCapture()
    {
        if (saved >= 0)
            text();
    }
    FILE *file;
    int saved;
};

bool load_battery_cart()
{
    std::vector<uint8_t> img = idle_image(0, true, false);
    return cyc_machine_load_rom(img.data(), img.size());
}

}  // namespace

TEST(BatterySave, RoundTripSurvivesARestart)
{
    Scratch dir;
    std::string save = dir.path("game.sav");
    ASSERT_TRUE(load_battery_cart());
    cyc_machine_power_on(0);
    size_t size = cyc_battery_size(0);
    ASSERT_EQ(size, 8192u);
    std::vector<uint8_t> pattern(size);
    for (size_t i = 0; i < size; i++)
        pattern[i] = uint8_t(i * 7 + 3);
    ASSERT_TRUE(cyc_battery_write(0, pattern.data(), size));
    ASSERT_TRUE(cyc_battery_save_file(save.c_str(), 0));
    EXPECT_EQ(read_file(save), pattern);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"game.sav"});

    // A new run: the load comes before power-on and power-on keeps it.
    ASSERT_TRUE(load_battery_cart());
    ASSERT_TRUE(cyc_battery_load_file(save.c_str(), 0));
    cyc_machine_power_on(1);
    std::vector<uint8_t> back(size);
    ASSERT_TRUE(cyc_battery_read(0, back.data(), size));
    EXPECT_EQ(back, pattern);
}

TEST(BatterySave, WrongSizesAreRefusedAndNothingChanges)
{
    Scratch dir;
    ASSERT_TRUE(load_battery_cart());
    cyc_machine_power_on(0);
    size_t size = cyc_battery_size(0);
    std::vector<uint8_t> before(size);
    ASSERT_TRUE(cyc_battery_read(0, before.data(), size));
    for (size_t bad : {size_t(0), size - 1, size + 1, size * 2}) {
        std::string path = dir.path("bad" + std::to_string(bad) + ".sav");
        write_file(path, std::vector<uint8_t>(bad, 0x5A));
        StderrCapture err;
        EXPECT_FALSE(cyc_battery_load_file(path.c_str(), 0)) << bad;
        EXPECT_EQ(err.text(), "invalid save " + path + ": expected exactly 8192 bytes\n");
        std::vector<uint8_t> now(size);
        ASSERT_TRUE(cyc_battery_read(0, now.data(), size));
        EXPECT_EQ(now, before) << "a refused file changed the memory (" << bad << " bytes)";
    }
}

TEST(BatterySave, MissingFileNoPathAndNoStorage)
{
    Scratch dir;
    ASSERT_TRUE(load_battery_cart());
    // No save yet is not an error; no path at all is nothing to do.
    std::string missing = dir.path("none.sav");
    EXPECT_TRUE(cyc_battery_load_file(missing.c_str(), 0));
    EXPECT_TRUE(cyc_battery_load_file(nullptr, 0));
    EXPECT_TRUE(cyc_battery_save_file(nullptr, 0));
    EXPECT_TRUE(dir.names().empty());

    // A folder or a FIFO is no save, refused before anything is read (a FIFO would
    // block the start).
    ASSERT_EQ(mkfifo(dir.path("fifo.sav").c_str(), 0600), 0);
    for (const auto &[path, what] : {std::pair<std::string, std::string>{dir.path(), "a folder"},
                                     std::pair<std::string, std::string>{dir.path("fifo.sav"), "a FIFO"}}) {
        StderrCapture err;
        EXPECT_FALSE(cyc_battery_load_file(path.c_str(), 0));
        EXPECT_EQ(err.text(), "cannot read save " + path + ": " + what + ", not a regular file\n");
    }
    std::filesystem::remove(dir.path("fifo.sav"));

    std::vector<uint8_t> plain = idle_image(0, false, false);
    ASSERT_TRUE(cyc_machine_load_rom(plain.data(), plain.size()));
    cyc_machine_power_on(0);
    ASSERT_EQ(cyc_battery_size(0), 0u);
    StderrCapture err;
    EXPECT_FALSE(cyc_battery_load_file(missing.c_str(), 0));
    EXPECT_EQ(err.text(), "save region 0 has no nonvolatile storage\n");
    // Saving a set without storage fails quietly and writes nothing.
    EXPECT_FALSE(cyc_battery_save_file(missing.c_str(), 0));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A failed write says why, then what is on disk: the earlier file where there is one
// (untouched), and that there is none where there was none.
TEST(BatterySave, FailedWriteKeepsThePreviousFile)
{
    Scratch dir;
    ASSERT_TRUE(load_battery_cart());
    cyc_machine_power_on(0);
    const std::string kept = dir.path("kept.sav");
    write_file(kept, std::vector<uint8_t>(8192, 0x42));
    ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
    const struct {
        std::string save, why, after;
    } cases[] = {
        {dir.path("missing-folder/game.sav"), "No such file or directory", "no save file is there"},
        {kept, "the file is read-only (mode 0444); a file its owner made read-only is not replaced",
         "previous file retained"},
    };
    for (const auto &c : cases) {
        StderrCapture err;
        EXPECT_FALSE(cyc_battery_save_file(c.save.c_str(), 0));
        EXPECT_EQ(err.text(), "save " + c.save + ": " + c.why + "\ncannot write save " + c.save + "; " + c.after + "\n");
    }
    EXPECT_EQ(read_file(kept), std::vector<uint8_t>(8192, 0x42));
}

TEST(BatterySave, DefaultPathBesideTheExecutable)
{
    char exe_dir[4096];
    ASSERT_TRUE(plat_exe_dir(exe_dir, sizeof exe_dir));
    std::string saves = std::string(exe_dir) + "/saves";
    bool existed = std::filesystem::exists(saves);
    struct Case {
        const char *rom;
        const char *ext;
        const char *name;
    } cases[] = {
        {"roms/game", "sav", "game.sav"},
        {"/x/y/a.b.nes", "sav", "a.b.sav"},
        {"E:\\roms\\Vorthune.nes", "sav", "Vorthune.sav"},
        {"dir.v2/rom", "veriraze", "rom.veriraze"},
        {"plain.nes", "sav", "plain.sav"},
    };
    for (const Case &c : cases) {
        char out[1024];
        ASSERT_TRUE(cyc_battery_save_path(c.rom, c.ext, out, sizeof out)) << c.rom;
        EXPECT_EQ(std::string(out), saves + "/" + c.name) << c.rom;
    }
    EXPECT_TRUE(std::filesystem::is_directory(saves));
    // The folder already there is fine; a result that does not fit is refused.
    char small[8];
    EXPECT_FALSE(cyc_battery_save_path("game.nes", "sav", small, sizeof small));
    if (!existed)
        std::filesystem::remove(saves);
}
