// Native spans change how the devices are paid, never what the program sees:
// every public test ROM and the demo cartridge, run with all ROM code going
// through the dispatcher into the generic page (so that RAM-only stretches
// run as spans and idle self-jumps take the native wait), leaves the machine
// exactly where the interpreter leaves it, frame by frame. A traced run turns
// the spans off: then the bus trace itself, every cycle of it, is the
// interpreter's.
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
#include "native_fixture.h"
#include "machine/machine.h"
#include "machine/core.h"
#include "machine_helpers.h"
#include "runtime/runtime.h"
#include "units/units.h"

using namespace machine_test;
using namespace native_test;

namespace {

const unsigned CHECKPOINTS[] = {2, 8, 20};

struct Snapshot
{
    unsigned frame;
    uint64_t cycles;
    std::string cpu;   // the "CPU " section bytes
    std::string state; // the state text dump
    std::string memory; // what the memory dump shows: RAM, nametables, OAM, palette, CHR-RAM, PRG-RAM, picture
    uint64_t trace;     // the rolling hash of the bus and instruction trace
};

std::vector<Snapshot> run(const std::vector<uint8_t>& image, bool native, bool traced)
{
    std::vector<Snapshot> out;
    cyc_native_enabled = native;
    cyc_trace_switch = traced ? 1 : 0;
    if (!boot(image)) {
        cyc_trace_switch = 0;
        return out;
    }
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
        s.state = machine_state_text();
        s.memory = machine_memory_bytes();
        s.trace = cyc_trace.hash;
        out.push_back(s);
    }
    cyc_native_enabled = true;
    cyc_trace_switch = 0;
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

void expect_same_machine(const std::vector<Snapshot>& native, const std::vector<Snapshot>& reference, bool trace)
{
    ASSERT_EQ(native.size(), reference.size());
    for (size_t i = 0; i < reference.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(reference[i].frame));
        EXPECT_EQ(native[i].cycles, reference[i].cycles);
        EXPECT_EQ(native[i].cpu, reference[i].cpu);
        EXPECT_EQ(native[i].state, reference[i].state);
        EXPECT_TRUE(native[i].memory == reference[i].memory) << "memory differs";
        if (trace) {
            EXPECT_EQ(native[i].trace, reference[i].trace) << "the bus trace differs";
        }
    }
}

TEST_P(NativeRom, SpansLeaveTheMachineAsTheInterpreterDoes)
{
    const std::vector<uint8_t> image = read_file(image_path(GetParam()));
    ASSERT_GT(image.size(), 16u);
    const std::vector<Snapshot> reference = run(image, false, true);
    if (reference.empty())
        GTEST_SKIP() << "the machine does not load this image's board";

    native_test::GenericTables tables;
    {
        SCOPED_TRACE("traced: spans off");
        expect_same_machine(run(image, true, true), reference, true);
        EXPECT_EQ(cyc_span_stats.spans, 0u); // counted since the run's power-on
        EXPECT_GT(native_test::page_instructions, 0u) << "no ROM instruction ran as native code";
    }
    {
        SCOPED_TRACE("spans on");
        expect_same_machine(run(image, true, false), reference, false);
        EXPECT_GT(cyc_span_stats.spans, 0u) << "no native span opened";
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
