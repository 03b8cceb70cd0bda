// AccuracyCoin's whole test run on each PPU engine, in process: the harness's
// automaton drives the menu frame by frame and the report, one line per test
// with its result byte, must equal the one recorded for that engine. The
// reference dot engine is chosen for the cartridge (mapper 0 gets the native
// engine by board) so both engines run the same image in the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/acccoin.h"
#include "units/ppu.h"

namespace {

std::string read_text(const std::string& path)
{
    std::vector<uint8_t> bytes;
    char err[256] = "";
    EXPECT_TRUE(plat_read_file(path.c_str(), bytes, err, sizeof err)) << err;
    return std::string(bytes.begin(), bytes.end());
}

// The verbose report of a whole run; the automaton ends the run by itself.
std::string run_accuracycoin(int engine, CycAcccoinResult* result)
{
    std::vector<uint8_t> image;
    char err[256] = "";
    EXPECT_TRUE(plat_read_file(VORTHUNE_SHARED_DIR "/testroms/accuracycoin/AccuracyCoin.nes", image, err,
                               sizeof err))
        << err;
    if (image.size() < 16)
        return "";
    cyc_ppu_select_engine(engine);
    const bool loaded = cyc_machine_load_rom(image.data(), image.size());
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    cyc_ppu_select_engine(-1);
    EXPECT_TRUE(loaded);
    if (!loaded)
        return "";

    CycAcccoinDriver driver;
    cyc_acccoin_reset(&driver);
    // The harness gives up long before this; the bound only stops a run that hangs.
    for (int frame = 0; frame < 20000 && !driver.done; frame++) {
        cyc_set_pad(0, cyc_acccoin_input(&driver, cyc_machine_ram()));
        cyc_run_frame();
    }
    EXPECT_TRUE(driver.done) << "the run never finished";
    EXPECT_FALSE(driver.timed_out);
    cyc_set_pad(0, 0);

    const size_t prg_size = size_t(image[4]) * 16384;
    EXPECT_GE(image.size(), 16 + prg_size);
    std::string text;
    if (FILE* f = std::tmpfile()) {
        cyc_acccoin_report(result, image.data() + 16, prg_size, cyc_machine_ram(), f, true);
        std::rewind(f);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

struct EngineCase {
    int engine;
    const char* expected;  // below tests/roms/accuracycoin/
    int passed;
};

void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.expected; }

class AccuracyCoinEngine : public ::testing::TestWithParam<EngineCase> {};

}  // namespace

TEST_P(AccuracyCoinEngine, ReportEqualsTheRecordedOne)
{
    const EngineCase& c = GetParam();
    CycAcccoinResult result{};
    const std::string report = run_accuracycoin(c.engine, &result);
    EXPECT_EQ(report, read_text(std::string(VORTHUNE_SOURCE_DIR "/tests/roms/accuracycoin/") + c.expected));
    EXPECT_EQ(result.total, 141);
    EXPECT_EQ(result.passed, c.passed);
    EXPECT_EQ(cyc_ppu_native_mode, c.engine);
}

INSTANTIATE_TEST_SUITE_P(Engines, AccuracyCoinEngine,
                         ::testing::Values(EngineCase{1, "native.txt", 130}, EngineCase{0, "reference.txt", 141}),
                         [](const ::testing::TestParamInfo<EngineCase>& info) {
                             return std::string(info.param.engine ? "Native" : "Reference");
                         });
