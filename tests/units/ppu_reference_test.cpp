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
#include "runtime/states.h"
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
    unsigned align = 0;  // CPU/PPU alignment at power-on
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
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", PROTOCOL_6000, 400, nullptr, 1},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", PROTOCOL_6000, 400, nullptr, 3},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", PROTOCOL_6000, 400, nullptr, 2},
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
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", RESULT_F8, 120, nullptr, 2},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", RESULT_F8, 120, nullptr, 1},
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
    power_on(image, 0, rom.align);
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

    power_on(image, 1, rom.align);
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
                         [](const ::testing::TestParamInfo<RomCase>& info) {
                             std::string name = rom_name(info.param.path);
                             if (info.param.align)
                                 name += "_align" + std::to_string(info.param.align);
                             return name;
                         });

namespace {

// Everything a span of PPU dots can change, copied whole.
struct PpuWorld {
    std::unique_ptr<CycPpuState> ppu{new CycPpuState};
    std::unique_ptr<CycPpuRuntime> rt{new CycPpuRuntime};
    std::unique_ptr<CycBackgroundLayer> layer{new CycBackgroundLayer};
    CycMachineSettings machine;
    CycRunFlags run;
    CycHwState hw;

    void take()
    {
        *ppu = cyc_ppu;
        *rt = cyc_ppu_rt;
        *layer = cyc_background;
        machine = cyc_machine;
        run = cyc_run;
        hw = cyc_hw;
    }

    void put() const
    {
        cyc_ppu = *ppu;
        cyc_ppu_rt = *rt;
        cyc_background = *layer;
        cyc_machine = machine;
        cyc_run = run;
        cyc_hw = hw;
    }
};

// Where two PPU states differ, by dump row, for the failure message.
std::string first_difference(const CycPpuState& a, const CycPpuState& b)
{
    if (std::memcmp(a.frame, b.frame, sizeof a.frame))
        return "frame";
    if (std::memcmp(a.background_mask, b.background_mask, sizeof a.background_mask))
        return "background_mask";
    if (std::memcmp(a.line_snapshot, b.line_snapshot, sizeof a.line_snapshot))
        return "line_snapshot";
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a.regs);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b.regs);
    for (size_t i = 0; i < sizeof a.regs; i++)
        if (x[i] != y[i])
            return "register block byte " + std::to_string(i);
    return "";
}

// The half-dots the clock runs in n CPU cycles from tick 1 of the current one.
void step_dot_by_dot(unsigned n)
{
    const unsigned align = cyc_hw.align & 3;
    for (unsigned t = 1; t <= 12 * n; t++) {
        const unsigned pos = (t + align) & 3;
        if (pos == 0)
            cyc_ppu_half_dot1();
        else if (pos == 2)
            cyc_ppu_half_dot2();
    }
}

struct SpanCase {
    const char* rom;  // below testroms/, or null for the demo cartridge
    unsigned seed;    // power-on alignment (kind of every span)
    int frames;
    bool extras = false;  // a Zapper on port 2 aimed at the picture, and the background layer
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << (c.rom ? c.rom : "demo") << " seed " << c.seed; }

const SpanCase k_span_cases[] = {
    {"sprite_hit_tests_2005.10.05/01.basics.nes", 0, 40},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", 1, 40, true},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 2, 40},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", 3, 40},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", 1, 40},
    {"oam_read/oam_read.nes", 2, 30},
    {nullptr, 0, 30},
    {nullptr, 1, 30, true},
    {nullptr, 2, 30},
    {nullptr, 3, 30},
};

class IntervalSpans : public ::testing::TestWithParam<SpanCase> {};

}  // namespace

// At random instruction boundaries where the reference engine grants a span,
// the interval engine's catch-up and plain half-dot stepping leave the same
// PPU, picture, Zapper counter and clock; the run then goes on unchanged.
TEST_P(IntervalSpans, LeaveTheStateDotByDotSteppingLeaves)
{
    const SpanCase& c = GetParam();
    std::vector<uint8_t> image;
    if (c.rom) {
        image = load_image(std::string(VORTHUNE_SHARED_DIR "/testroms/") + c.rom);
    } else {
        char err[256] = "";
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
    }
    power_on(image, 0, c.seed);
    ASSERT_EQ(cyc_ppu_native_mode, 0);
    cyc_background_enable(c.extras);
    if (c.extras) {
        ASSERT_TRUE(cyc_zapper_set_port(2));
        cyc_zapper_set(100, 60, false);
    }
    std::mt19937 random(1234 + c.seed);
    PpuWorld before, batched;
    unsigned spans = 0, paths = 0;
    uint64_t seen[4] = {0, 0, 0, 0};  // dots by path: quiet, raster, sprite span, short
    cyc_run_frame();
    for (int frame = 1; frame < c.frames; frame++) {
        cyc_run.frame_done = cyc_run.stop = 0;
        while (!cyc_run.stop) {
            const unsigned budget = cyc_hw.tick == 1 ? cyc_ppu_span_budget() : 0;
            if (budget && random() % 8 == 0) {
                const unsigned n = random() % 2 ? budget : 1 + random() % budget;
                const CycPpuCounters counts = cyc_ppu_rt.count;
                before.take();
                cyc_ppu_run_span(n, cyc_hw.align);
                const CycPpuCounters& after = cyc_ppu_rt.count;
                seen[0] += after.idle_bulk - counts.idle_bulk;
                seen[1] += after.raster_span - counts.raster_span;
                seen[2] += after.sprite_span - counts.sprite_span;
                seen[3] += after.short_dots - counts.short_dots;
                batched.take();
                before.put();
                step_dot_by_dot(n);
                const std::string diff = first_difference(*batched.ppu, cyc_ppu);
                ASSERT_EQ(diff, "") << "span of " << n << " cycles at line " << before.ppu->regs.scanline << " dot "
                                    << before.ppu->regs.dot << " (state " << unsigned(before.rt->dot_state)
                                    << "), frame " << frame << " s0 " << int(batched.ppu->regs.s0hit)
                                    << int(batched.ppu->regs.s0hit_late) << int(batched.ppu->regs.s0hit_pending1)
                                    << int(batched.ppu->regs.s0hit_pending2) << " vs " << int(cyc_ppu.regs.s0hit)
                                    << int(cyc_ppu.regs.s0hit_late) << int(cyc_ppu.regs.s0hit_pending1)
                                    << int(cyc_ppu.regs.s0hit_pending2) << " before " << int(before.ppu->regs.s0hit)
                                    << int(before.ppu->regs.s0hit_late) << int(before.ppu->regs.s0hit_pending1)
                                    << int(before.ppu->regs.s0hit_pending2) << int(before.ppu->regs.can_s0hit);
                ASSERT_EQ(batched.machine.light_counter, cyc_machine.light_counter);
                ASSERT_EQ(batched.machine.light_until, cyc_machine.light_until);
                ASSERT_EQ(std::memcmp(batched.layer.get(), &cyc_background, sizeof cyc_background), 0)
                    << "background layer after a span of " << n << " cycles";
                ASSERT_EQ(batched.hw.cycles, cyc_hw.cycles);
                ASSERT_EQ(batched.run.frame_done, cyc_run.frame_done);
                before.put();
                spans++;
            }
            cyc_cpu_interpret();
        }
    }
    cyc_background_enable(false);
    cyc_zapper_set_port(0);
    paths = (seen[0] != 0) + (seen[1] != 0) + (seen[2] != 0) + (seen[3] != 0);
    EXPECT_GT(spans, 100u);
    EXPECT_GE(paths, 2u) << "quiet " << seen[0] << " raster " << seen[1] << " sprite " << seen[2] << " short "
                         << seen[3];
}

INSTANTIATE_TEST_SUITE_P(TestRoms, IntervalSpans, ::testing::ValuesIn(k_span_cases),
                         [](const ::testing::TestParamInfo<SpanCase>& info) {
                             return (info.param.rom ? rom_name(info.param.rom) : std::string("demo")) + "_seed" +
                                    std::to_string(info.param.seed);
                         });
