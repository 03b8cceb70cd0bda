// Native spans change how the devices are paid, never what the program sees:
// every public test ROM and the demo cartridge, run with all ROM code going
// through the dispatcher into the generic page (so that RAM-only stretches
// run as spans and idle self-jumps take the native wait), leaves the machine
// exactly where the interpreter leaves it, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "generic_page.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "units/units.h"

using namespace machine_test;

namespace {

const unsigned CHECKPOINTS[] = {3, 12, 30};

struct Snapshot
{
    unsigned frame;
    uint64_t cycles;
    std::string cpu;   // the "CPU " section bytes
    std::string state; // the state text dump
    std::string memory; // what the memory dump shows: RAM, nametables, OAM, palette, CHR-RAM, PRG-RAM, picture
};

void append(std::string& out, const void* data, size_t size)
{
    if (data)
        out.append(static_cast<const char*>(data), size);
}

std::string memory_bytes()
{
    std::string m;
    size_t len = 0;
    append(m, cyc_machine_ram(), 2048);
    const uint8_t* ciram = cyc_machine_ciram(&len);
    append(m, ciram, len);
    append(m, cyc_machine_oam(), 256);
    append(m, cyc_machine_palette_ram(), 32);
    const uint8_t* chr = cyc_cart_chr_ram(&len);
    append(m, chr, len);
    const uint8_t* prg = cyc_cart_prg_ram(&len);
    append(m, prg, len);
    append(m, cyc_frame_indices(), 256 * 240 * sizeof(uint16_t));
    return m;
}

// The state text dump's lines, made from the same parts as the machine's own
// dump: the clock and bus record, then the cartridge, PPU and APU dumps.
std::string state_text()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    cyc_ppu_sync_now();
    std::fprintf(f, "hw %02X %02X %llu %04X %02X %02X %02X %02X %02X\n", cyc_hw.tick, cyc_hw.align,
                 (unsigned long long)cyc_hw.cycles, cyc_hw.cpu_addr, cyc_hw.cpu_reading, cyc_hw.data_bus,
                 cyc_hw.internal_bus, cyc_hw.data_driven, cyc_hw.irq_line);
    cyc_cart_dump_state(f);
    cyc_ppu_dump_state(f);
    cyc_apu_dump_state(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

std::vector<Snapshot> run(const std::vector<uint8_t>& image, bool native)
{
    std::vector<Snapshot> out;
    cyc_native_enabled = native;
    if (!boot(image))
        return out;
    unsigned frame = 0;
    for (unsigned checkpoint : CHECKPOINTS) {
        while (frame < checkpoint) {
            cyc_run_frame();
            frame++;
        }
        Snapshot s;
        s.frame = frame;
        s.cycles = cyc_cpu_cycles();
        s.cpu.assign(reinterpret_cast<const char*>(&cyc_cpu), sizeof cyc_cpu);
        s.state = state_text();
        s.memory = memory_bytes();
        out.push_back(s);
    }
    cyc_native_enabled = true;
    return out;
}

std::vector<std::string> rom_paths()
{
    std::vector<std::string> paths;
    std::error_code ec;
    const std::string root = shared_path("testroms");
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".nes")
            paths.push_back(it->path().string().substr(root.size() + 1));
    std::sort(paths.begin(), paths.end());
    paths.push_back("demo");
    return paths;
}

std::string image_path(const std::string& rom)
{
    if (rom == "demo")
        return std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
    return shared_path("testroms/" + rom);
}

class NativeRom : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST(NativeRoms, EveryPublicTestRomIsListed)
{
    // The table below is built from the folder; an empty folder would make
    // every comparison vacuous.
    EXPECT_GT(rom_paths().size(), 80u);
}

TEST_P(NativeRom, SpansLeaveTheMachineAsTheInterpreterDoes)
{
    const std::vector<uint8_t> image = read_file(image_path(GetParam()));
    ASSERT_GT(image.size(), 16u);
    const std::vector<Snapshot> reference = run(image, false);
    if (reference.empty())
        GTEST_SKIP() << "the machine does not load this image's board";

    native_test::GenericTables tables;
    const uint64_t spans_before = cyc_span_stats.spans;
    const std::vector<Snapshot> native = run(image, true);
    ASSERT_EQ(native.size(), reference.size());
    EXPECT_GT(native_test::page_instructions, 0u) << "no ROM instruction ran as native code";
    EXPECT_GT(cyc_span_stats.spans, spans_before) << "no native span opened";
    for (size_t i = 0; i < reference.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(reference[i].frame));
        EXPECT_EQ(native[i].cycles, reference[i].cycles);
        EXPECT_EQ(native[i].cpu, reference[i].cpu);
        EXPECT_EQ(native[i].state, reference[i].state);
        EXPECT_TRUE(native[i].memory == reference[i].memory) << "memory differs";
    }
}

INSTANTIATE_TEST_SUITE_P(All, NativeRom, ::testing::ValuesIn(rom_paths()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.rfind('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
