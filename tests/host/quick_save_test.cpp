// Quick save and load on the demo cartridge: the quick-save file's name, a
// save that a load returns to exactly (the serialised machine is the same
// bytes), the frame counter taken from the state, and the status lines.
#include "host/host.h"
#include "host_test_support.h"

#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/states.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Gives the folder the host is expected to use. SDL_GetBasePath returns a path that already ends
// in a separator, so "saves" is appended directly; the string belongs to the caller and must go
// back through SDL_free. If SDL has no base path, the result is the relative name "saves".
std::string saves_folder()
{
    char *base = SDL_GetBasePath();
    std::string folder = std::string(base ? base : "") + "saves";
    SDL_free(base);
    return folder;
}

// Serialises the whole machine and returns a copy, so two moments can be compared byte for byte
// with ==. A failed save is only recorded by EXPECT_TRUE, and the function still goes on to build
// and return a vector.
std::vector<uint8_t> machine_bytes()
{
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256];
    EXPECT_TRUE(cyc_state_save_buffer(&data, &size, err, sizeof err)) << err;
    std::vector<uint8_t> bytes(data, data + size);
    // The serialised buffer is handed to the caller, who releases it with free; the vector already
    // holds its own copy.
    std::free(data);
    return bytes;
}

TEST(QuickSavePath, IsTheRomNameWithoutItsExtensionInTheSavesFolder)
{
    // Only the last extension goes, so "rom.usa.nes" keeps "rom.usa". Both kinds of slash separate
    // folders, even mixed in one path. A name that is nothing but ".nes" counts as having no
    // extension and stays whole, and an empty ROM path falls back to "game".
    const struct {
        const char *rom, *file;
    } cases[] = {
        {"D:\\games\\rom.usa.nes", "rom.usa.veriraze"},
        {"/home/p/roms/Vorthune (USA).nes", "Vorthune (USA).veriraze"},
        {"roms/.nes", ".nes.veriraze"},
        {"", "game.veriraze"},
        {"C:\\x/y\\plain", "plain.veriraze"},
    };
    for (const auto &c : cases) {
        host_set_rom_path(c.rom);
        char out[1200];
        int n = host_quick_save_path(out, sizeof out);
        EXPECT_EQ(std::string(out), saves_folder() + "/" + c.file) << c.rom;
        EXPECT_EQ(n, int(std::strlen(out)));
    }
    // The formatted length is answered even when the text is cut.
    char small[8];
    host_set_rom_path("demo.nes");
    int n = host_quick_save_path(small, sizeof small);
    EXPECT_EQ(n, int((saves_folder() + "/demo.veriraze").size()));
    // Seven characters and the terminator fill the eight bytes, so the cut text is still a proper
    // string.
    EXPECT_EQ(std::strlen(small), 7u);
    // The ROM path is shared host state; it is emptied so the next test does not inherit demo.nes.
    host_set_rom_path("");
}

// Starts each test from a freshly powered-on demo cartridge with no quick-save file on disk. The
// file name comes from host_quick_save_path, so the fixture checks and deletes the same file the
// host writes.
class QuickSave : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time from sharing one save file.
    std::string rom = "quick-save-test-" + std::to_string(getpid()) + ".nes";
    std::string file;

    void SetUp() override
    {
        std::vector<uint8_t> image;
        char err[256];
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        host_set_rom_path(rom.c_str());
        char path[1200];
        host_quick_save_path(path, sizeof path);
        file = path;
        // A file left by an interrupted run would make the missing-file test load something.
        std::filesystem::remove(file);
        // run() counts host_frame by itself, so it has to start level with the machine's own
        // counter.
        host_frame = cyc_frame_number;
    }
    void TearDown() override
    {
        std::filesystem::remove(file);
        host_set_rom_path("");
    }

    // Plays frames with a fixed input pattern. The pattern depends only on i, which starts at 0 in
    // each call, so two calls with the same count from the same state give the machine the same
    // input; the replay check in the load test relies on this.
    void run(int frames)
    {
        for (int i = 0; i < frames; i++) {
            // Frames 0, 3, 6 and so on send 0x08, the others 0x01, so the input keeps changing
            // while the machine runs.
            cyc_set_pad(0, i % 3 ? 0x01 : 0x08); // right, and now and then up
            cyc_run_frame();
            host_frame++;
        }
    }
};

TEST_F(QuickSave, ALoadReturnsToTheSavedFrame)
{
    run(90);
    const std::vector<uint8_t> saved = machine_bytes();
    const int saved_frame = host_frame;
    CaptureStdout();
    EXPECT_TRUE(host_quick_save());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "[cyc state] f=" + std::to_string(saved_frame) + " STATE SAVED\n");
    EXPECT_STREQ(host_toast_title, "STATE SAVED");
    EXPECT_STREQ(host_toast_text, "");
    // The time is read after the save, so this asks for at least two more seconds of display from
    // now, not for an exact duration.
    EXPECT_GE(host_toast_until, SDL_GetTicks64() + 2000);
    EXPECT_TRUE(std::filesystem::exists(file));

    run(60);
    // Without a real change here, the equality after the load would prove nothing.
    EXPECT_NE(machine_bytes(), saved);
    CaptureStdout();
    EXPECT_TRUE(host_quick_load());
    out = GetCapturedStdout();
    EXPECT_EQ(out, "[cyc state] f=" + std::to_string(saved_frame) + " STATE LOADED\n");
    EXPECT_EQ(host_frame, saved_frame);
    // The host's counter and the machine's counter are separate variables, and a load must set
    // both.
    EXPECT_EQ(cyc_frame_number, saved_frame);
    EXPECT_EQ(machine_bytes(), saved);

    // The machine goes on from there as it did the first time.
    run(30);
    const std::vector<uint8_t> again = machine_bytes();
    // The same file is loaded a second time, so a load must leave it in place and usable.
    EXPECT_TRUE(host_quick_load());
    run(30);
    EXPECT_EQ(machine_bytes(), again);
}

TEST_F(QuickSave, AMissingFileIsNotLoadedAndSaysWhy)
{
    run(10);
    const std::vector<uint8_t> before = machine_bytes();
    CaptureStdout();
    EXPECT_FALSE(host_quick_load());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "[cyc state] f=10 STATE NOT LOADED: no save state there\n");
    EXPECT_STREQ(host_toast_title, "STATE NOT LOADED");
    EXPECT_STREQ(host_toast_text, "no save state there");
    EXPECT_EQ(machine_bytes(), before);
    EXPECT_EQ(host_frame, 10);
}

TEST_F(QuickSave, ABufferLoadSetsTheFrameCounter)
{
    run(20);
    const std::vector<uint8_t> at20 = machine_bytes();
    run(40);
    char err[256] = "";
    EXPECT_TRUE(host_load_state_buffer(at20.data(), at20.size(), err, sizeof err)) << err;
    EXPECT_EQ(host_frame, 20);
    // A state cut short is refused and changes nothing.
    run(5);
    // Five frames move the counter from 20 to 25, so a refused load that had already written the
    // state's frame number would show up as 20.
    const std::vector<uint8_t> at25 = machine_bytes();
    EXPECT_FALSE(host_load_state_buffer(at20.data(), at20.size() / 2, err, sizeof err));
    EXPECT_NE(err[0], '\0');
    EXPECT_EQ(host_frame, 25);
    EXPECT_EQ(machine_bytes(), at25);
}

TEST(MenuCallbacks, QuitEndsTheLoopAndTheCounterIsTheWindows)
{
    host_running = true;
    host_request_quit();
    EXPECT_FALSE(host_running);
    host_running = true;
    host_frame = 1234;
    EXPECT_EQ(host_frame_counter(), 1234);
    EXPECT_TRUE(host_always_true());
    // The counter is global, so it is set back to zero for whatever test follows.
    host_frame = 0;
}

} // namespace

// Notices nobody asked for wait their turn on the status line, so two that come at
// start-up are both read; a player's own message still shows at once.
TEST(StatusLine, NoticesWaitForTheLineAndComeInOrder)
{
    host_toast_until = 0;
    host_toast_advance(SDL_GetTicks64()); // nothing waiting from an earlier test
    host_show_notice("Window scale", "4x does not fit", 5000, 0);
    EXPECT_STREQ(host_toast_title, "Window scale");
    // The end time is kept so the test can step to exact moments: host_toast_advance is handed the
    // time, and nothing here has to sleep.
    const uint64_t first_end = host_toast_until;
    host_show_notice("NO SOUND", "No sound device", 8000, 2);
    host_show_notice("SHADER NOT LOADED", "no such file", 8000, 2);
    EXPECT_STREQ(host_toast_title, "Window scale");
    // One millisecond before the end the first notice still holds the line, although two others
    // wait.
    host_toast_advance(first_end - 1);
    EXPECT_STREQ(host_toast_title, "Window scale");
    host_show_toast("STATE SAVED", "", 2500, 1); // the player's key: at once
    EXPECT_STREQ(host_toast_title, "STATE SAVED");
    // The player's message replaced "Window scale", which does not return, but the waiting notices
    // were kept and now follow in the order they were added.
    host_toast_advance(host_toast_until);
    EXPECT_STREQ(host_toast_title, "NO SOUND");
    EXPECT_STREQ(host_toast_text, "No sound device");
    EXPECT_EQ(host_toast_tone, 2);
    host_toast_advance(host_toast_until);
    EXPECT_STREQ(host_toast_title, "SHADER NOT LOADED");
    const uint64_t last_end = host_toast_until;
    // With an empty queue, advancing changes neither the title nor the end time; the old text
    // stays stored after its time is over.
    host_toast_advance(last_end);
    EXPECT_STREQ(host_toast_title, "SHADER NOT LOADED"); // nothing more waits
    EXPECT_EQ(host_toast_until, last_end);
}
