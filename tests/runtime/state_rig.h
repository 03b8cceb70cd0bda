// Shared pieces of the save-state, battery, cheat and presentation tests:
// scratch folders, whole-file reads, and booting the machine on the demo
// cartridge or a public test ROM as the runner does.
#pragma once
#include "tests/support/scratch.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/cart.h"
#include "machine/machine.h"

namespace state_rig {

class Scratch : public TestScratch {
public:
    Scratch() : TestScratch("vorthune-states-") {}
};

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string demo_path()
{
    return std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
}

inline std::string rom_path(const std::string &rel)
{
    return std::string(VORTHUNE_SHARED_DIR) + "/testroms/" + rel;
}

// Loads the image and powers the machine on as the runner does. Empty image: false.
inline bool boot(const std::vector<uint8_t> &image, uint32_t seed = 0, int region = 0)
{
    if (image.empty() || !cyc_set_region(region) || !cyc_machine_load_rom(image.data(), image.size()))
        return false;
    cyc_machine_power_on(seed);
    cyc_exec_power_on();
    return true;
}

inline void run_frames(int n)
{
    for (int i = 0; i < n; i++)
        cyc_run_frame();
}

// A 32 KB NROM or 128 KB UxROM image whose program idles in a loop, with
// optional battery-backed PRG-RAM (iNES flag 6 bit 1).
inline std::vector<uint8_t> idle_image(unsigned mapper, bool battery, bool chr_ram)
{
    size_t prg_size = mapper == 2 ? 0x20000 : 0x8000;
    std::vector<uint8_t> img(16 + prg_size + (chr_ram ? 0 : 8192), 0);
    img[0] = 'N';
    img[1] = 'E';
    img[2] = 'S';
    img[3] = 0x1A;
    img[4] = uint8_t(prg_size / 16384);
    img[5] = chr_ram ? 0 : 1;
    img[6] = uint8_t((mapper & 0x0F) << 4 | 1 | (battery ? 2 : 0));
    img[7] = uint8_t(mapper & 0xF0);
    img[8] = battery ? 1 : 0;  // 8 KB of PRG-RAM, battery-backed
    uint8_t *prg = img.data() + 16;
    // The last 16 KB: reset at $C000 loops on itself; NMI and IRQ return.
    uint8_t *last = prg + prg_size - 0x4000;
    last[0] = 0x4C;  // JMP $C000
    last[1] = 0x00;
    last[2] = 0xC0;
    last[3] = 0x40;  // RTI at $C003
    last[0x3FFA] = 0x03;
    last[0x3FFB] = 0xC0;
    last[0x3FFC] = 0x00;
    last[0x3FFD] = 0xC0;
    last[0x3FFE] = 0x03;
    last[0x3FFF] = 0xC0;
    return img;
}

// Runs `body` in a forked child, for tests of process-wide records; its assertion
// failures print there and fail the test here.
inline void isolated(const std::function<void()> &body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (see above)";
}

}  // namespace state_rig
