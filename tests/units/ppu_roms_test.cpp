// The public PPU test ROMs, run on the whole machine frame by frame. blargg's
// ROMs report through $6000 (status, signature $DE $B0 $61, text at $6004);
// the 2005 sprite-hit ROMs keep the number of the test running in $F8 and end
// with 1 when all passed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/files.h"
#include "units/ppu.h"

namespace {

enum Report { PROTOCOL_6000, RESULT_F8 };

struct RomCase {
    const char* path;      // below testroms/
    Report report;
    int frames;            // $6000: at most this many; $F8: exactly this many
    const char* known_failure;  // null: must pass
    unsigned align = 0;    // CPU/PPU alignment at power-on
};

const RomCase k_roms[] = {
    {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/06-suppression.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", PROTOCOL_6000, 400, nullptr},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", PROTOCOL_6000, 400, nullptr},
    // The console passes some of these at some power-on alignments only. At
    // alignment 2 the $2001 enable lands a dot later than at the others, and the
    // test reports #2, the skip coming too soon after enabling the background.
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", PROTOCOL_6000, 400,
     "alignment 2: the enable lands a dot later and the test sees the skip too soon", 2},
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", PROTOCOL_6000, 2400, nullptr},
    {"ppu_read_buffer/test_ppu_read_buffer.nes", PROTOCOL_6000, 2000, nullptr},
    {"oam_read/oam_read.nes", PROTOCOL_6000, 200, nullptr},
    {"oam_stress/oam_stress.nes", PROTOCOL_6000, 2600, nullptr},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", RESULT_F8, 120, nullptr},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", RESULT_F8, 120, nullptr},
};

void PrintTo(const RomCase& rom, std::ostream* out) { *out << rom.path; }

// A machine that is stuck (one CPU cycle that never ends, a frame that never
// comes) would hang the test; the bus probe sees every cycle and ends it instead.
uint64_t g_cycles_left;

void count_cycle(const CycBusCycle*)
{
    if (g_cycles_left-- == 0) {
        std::fprintf(stderr, "the ROM ran past its cycle budget without finishing a frame\n");
        std::abort();
    }
}

void run_frame_guarded()
{
    g_cycles_left = 20 * 29781;
    cyc_bus_probe = count_cycle;
    cyc_run_frame();
    cyc_bus_probe = nullptr;
}

std::vector<uint8_t> load_image(const std::string& path)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    EXPECT_TRUE(plat_read_file(path.c_str(), image, err, sizeof err)) << err;
    // Boards without PRG-RAM of their own get 8 KB (iNES byte 8), the RAM of
    // the development boards these tests report through.
    if (image.size() > 16 && (image[7] & 0x0C) != 0x08 && image[8] == 0) {
        unsigned mapper = (image[6] >> 4) | (image[7] & 0xF0);
        if (mapper == 0 || mapper == 3)
            image[8] = 1;
    }
    return image;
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

class PpuRom : public ::testing::TestWithParam<RomCase> {};

}  // namespace

TEST_P(PpuRom, Passes)
{
    const RomCase& rom = GetParam();
    std::vector<uint8_t> image = load_image(std::string(VORTHUNE_SHARED_DIR "/testroms/") + rom.path);
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(rom.align);
    cyc_exec_power_on();

    int result = -1;
    std::string text;
    for (int frame = 0; frame < rom.frames; frame++) {
        run_frame_guarded();
        if (rom.report != PROTOCOL_6000)
            continue;
        uint8_t s[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; i++)
            cyc_machine_peek((uint16_t)(0x6000 + i), &s[i]);
        if (s[1] == 0xDE && s[2] == 0xB0 && s[3] == 0x61 && s[0] < 0x80) {
            result = s[0];
            text = protocol_text();
            break;
        }
    }
    if (rom.report == RESULT_F8)
        result = cyc_machine_ram()[0xF8] == 1 ? 0 : cyc_machine_ram()[0xF8];

    if (rom.known_failure) {
        EXPECT_NE(result, 0) << rom.path << " is listed as failing (" << rom.known_failure << ") but passed";
        return;
    }
    EXPECT_EQ(result, 0) << rom.path << (result < 0 ? ": no result within the frames" : "") << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(TestRoms, PpuRom, ::testing::ValuesIn(k_roms),
                         [](const ::testing::TestParamInfo<RomCase>& info) {
                             // The file name without ".nes", in identifier characters.
                             std::string name = info.param.path;
                             name = name.substr(name.find_last_of('/') + 1);
                             name = name.substr(0, name.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum((unsigned char)c))
                                     c = '_';
                             if (info.param.align)
                                 name += "_align" + std::to_string(info.param.align);
                             return name;
                         });
