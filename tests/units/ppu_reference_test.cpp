// The reference dot engine on the public PPU test ROMs: each passes, and the
// native engine draws the same pictures with the same memory hashes frame by
// frame. Then the interval engine against dot-by-dot stepping over random
// spans of those runs, and the engine hand-over and notice.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "units/ppu_internal.h"

namespace {

enum Report { PROTOCOL_6000, RESULT_F8 };

struct RomCase {
    const char* path;  // below testroms/
    Report report;
    int frames;        // $6000: at most this many; $F8: exactly this many
    // Why the two engines' pictures differ on this ROM, null when they must
    // not; the CPU's memory and cycles must agree in any case.
    const char* picture_differs = nullptr;
};

// The PPU ROMs that report a result; the long suites are left to their
// single-test parts.
const RomCase k_roms[] = {
    {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/06-suppression.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", PROTOCOL_6000, 400},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", PROTOCOL_6000, 400},
    {"ppu_read_buffer/test_ppu_read_buffer.nes", PROTOCOL_6000, 2000,
     "a mid-line greyscale switch: the reference engine applies it where the pixel delay line leaves, "
     "three pixels after the native engine"},
    {"oam_read/oam_read.nes", PROTOCOL_6000, 200},
    {"oam_stress/oam_stress.nes", PROTOCOL_6000, 2600},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", RESULT_F8, 120},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", RESULT_F8, 120},
};

void PrintTo(const RomCase& rom, std::ostream* out) { *out << rom.path; }

std::string rom_name(const char* path)
{
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.size() - 4);
    for (char& c : name)
        if (!std::isalnum((unsigned char)c))
            c = '_';
    return name;
}

// A stuck machine would hang the test; the bus probe ends it instead.
uint64_t g_cycles_left;

void count_cycle(const CycBusCycle*)
{
    if (g_cycles_left-- == 0) {
        std::fprintf(stderr, "the ROM ran past its cycle budget without finishing a frame\n");
        std::abort();
    }
}

std::vector<uint8_t> load_image(const std::string& path)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    EXPECT_TRUE(plat_read_file(path.c_str(), image, err, sizeof err)) << err;
    // The development boards these tests report through have 8 KB of PRG-RAM.
    if (image.size() > 16 && (image[7] & 0x0C) != 0x08 && image[8] == 0) {
        unsigned mapper = (image[6] >> 4) | (image[7] & 0xF0);
        if (mapper == 0 || mapper == 3)
            image[8] = 1;
    }
    return image;
}

void power_on(const std::vector<uint8_t>& image, int engine, unsigned seed = 0)
{
    cyc_ppu_select_engine(engine);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(seed);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
}

// The $6000 result once the ROM has reported, else -1.
int protocol_result()
{
    uint8_t s[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++)
        cyc_machine_peek((uint16_t)(0x6000 + i), &s[i]);
    if (s[1] == 0xDE && s[2] == 0xB0 && s[3] == 0x61 && s[0] < 0x80)
        return s[0];
    return -1;
}

std::string protocol_text()
{
    std::string text;
    for (uint16_t a = 0x6004; a < 0x7000; a++) {
        uint8_t c = 0;
        if (!cyc_machine_peek(a, &c) || !c)
            break;
        text += (char)c;
    }
    return text;
}

uint64_t picture_hash()
{
    uint64_t h = 0;
    const uint16_t* f = cyc_ppu_frame();
    for (size_t i = 0; i < CYC_PPU_PIXELS; i++)
        h = h * 131 + f[i];
    return h;
}

// What the CPU can see: its RAM, PRG-RAM and the cycle count.
uint64_t cpu_side_hash()
{
    uint64_t h = cyc_cpu_cycles();
    const uint8_t* ram = cyc_machine_ram();
    for (unsigned i = 0; i < 2048; i++)
        h = h * 131 + ram[i];
    for (uint16_t a = 0x6000; a < 0x8000; a++) {
        uint8_t b = 0;
        cyc_machine_peek(a, &b);
        h = h * 131 + b;
    }
    return h;
}

struct FrameMark {
    uint64_t picture;
    uint64_t memory;
    uint64_t cpu_side;
};

class ReferenceRom : public ::testing::TestWithParam<RomCase> {};

}  // namespace

// On the reference engine the ROM passes; the native engine, run for as many
// frames, makes the same picture and the same memory hash after every frame.
TEST_P(ReferenceRom, PassesAndMatchesTheNativeEngine)
{
    const RomCase& rom = GetParam();
    const std::vector<uint8_t> image = load_image(std::string(VORTHUNE_SHARED_DIR "/testroms/") + rom.path);
    power_on(image, 0);
    ASSERT_EQ(cyc_ppu_native_mode, 0);
    std::vector<FrameMark> marks;
    int result = -1;
    std::string text;
    for (int frame = 0; frame < rom.frames; frame++) {
        g_cycles_left = 20 * 29781;
        cyc_bus_probe = count_cycle;
        cyc_run_frame();
        cyc_bus_probe = nullptr;
        marks.push_back({picture_hash(), cyc_machine_hash_memory(), cpu_side_hash()});
        if (rom.report == PROTOCOL_6000 && (result = protocol_result()) >= 0) {
            text = protocol_text();
            break;
        }
    }
    if (rom.report == RESULT_F8)
        result = cyc_machine_ram()[0xF8] == 1 ? 0 : cyc_machine_ram()[0xF8];
    EXPECT_EQ(result, 0) << rom.path << (result < 0 ? ": no result within the frames" : "") << "\n" << text;

    power_on(image, 1);
    ASSERT_EQ(cyc_ppu_native_mode, 1);
    for (size_t frame = 0; frame < marks.size(); frame++) {
        cyc_run_frame();
        const FrameMark got = {picture_hash(), cyc_machine_hash_memory(), cpu_side_hash()};
        ASSERT_EQ(got.cpu_side, marks[frame].cpu_side) << "CPU memory and cycles after frame " << frame;
        if (rom.picture_differs)
            continue;
        ASSERT_EQ(got.picture, marks[frame].picture) << "picture of frame " << frame;
        ASSERT_EQ(got.memory, marks[frame].memory) << "memory hash of frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(TestRoms, ReferenceRom, ::testing::ValuesIn(k_roms),
                         [](const ::testing::TestParamInfo<RomCase>& info) { return rom_name(info.param.path); });
