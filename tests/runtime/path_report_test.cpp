#include "runtime/path_report.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

static std::string format(const CycPathReportInputs &in, bool at_exit, size_t cap = 16384)
{
    std::string text(cap, '\x7f');
    CycReportBuffer buf = {text.data(), cap, 0};
    size_t n = cyc_path_report_format(&buf, cap, at_exit, &in);
    EXPECT_EQ(n, std::strlen(text.data()));
    return std::string(text.data());
}

static CycPathReportInputs typical()
{
    CycPathReportInputs in;
    std::memset(&in, 0, sizeof in);
    in.picture_name = "NATIVE";
    in.band_limited = true;
    in.mapper = 2;
    in.native_enabled = true;
    in.ppu_native_frames = 600;
    in.apu_samples = 480000;
    in.guard_clock = "qpc";
    in.cycles = 1000;
    in.native_cycles = 750;
    in.interp_rom = 150;
    in.interp_ram = 100;
    in.dispatch_misses = 40;
    in.ram_instructions = 30;
    in.frames = 600;
    in.interval_cycles = 500;
    in.full_clock_cycles = 480;
    in.dma_cycles = 20;
    in.reasons[0] = {"io", 300};
    in.reasons[1] = {"dma", 20};
    in.reason_count = 2;
    return in;
}

TEST(PathReport, StartupAndExitLines)
{
    CycPathReportInputs in = typical();
    EXPECT_EQ(format(in, false),
              "[path] providers picture=NATIVE (engine default) audio=apu-cycle (engine default) "
              "synthesis=band-limited clock=native-intervals (engine default) wait=cpu-loop (engine default)\n"
              "[path] image mapper=2 region=ntsc cpu=recompiled+interpreter cartridge=stock cheats=0\n"
              "[path] picture unit=completed-picture-frames native=600 emulated=0 native_pct=100.000000 emulated_pct=0.000000\n"
              "[path] audio synthesis=emulated unit=synthesized-mono-samples native=0 emulated=480000 "
              "native_pct=0.000000 emulated_pct=100.000000 scheduling=separate\n"
              "[path] prg_guards engine_default=on built=1 calls=0 rechecks=0 rejected=0 timing_samples=0 "
              "sampled_elapsed_ns=0 clock_errors=0 clock=qpc cost=unmeasured scope=modified-image-validation-only\n"
              "[path] fallbacks none\n");
    std::string exit = format(in, true);
    EXPECT_NE(exit.find("[path] cpu cycles=1000 recompiled=75.0% interpreted=25.0% (rom 15.00% in 40 "
                        "dispatch misses, ram 10.00% in 30 instructions, $6000+ 0.00%, $2000-$5FFF 0.00%) "
                        "native_cycles=750 interpreted_cycles=250 unit=guest-cycles counted_cycles=1000 "
                        "native_percent=75.000000 interpreted_percent=25.000000\n"
                        "[path] clock frames=600 native_interval=50.0% full_clock=48.0% dma=2.0% "
                        "full-clock reasons: io=30.0% dma=2.0%\n"
                        "[path] wait native waits not built: idle loops run as CPU instructions\n"
                        "[path] fallbacks none\n"),
              std::string::npos)
        << exit;
    size_t lines = 0;
    for (char c : exit)
        lines += c == '\n';
    EXPECT_EQ(lines, 9u);
}

TEST(PathReport, VariantsOfTheProviderAndImageLines)
{
    CycPathReportInputs in = typical();
    in.native_off_reason = "trace mode (a traced session or netplay trace)";
    in.wait_built = true;
    in.wait_active = false;
    in.pal = true;
    in.native_enabled = false;
    in.code_overlay = in.data_overlay = true;
    in.extra_scanlines = true;
    in.apu_operation = true;
    in.band_limited = false;
    std::string r = format(in, false);
    EXPECT_NE(r.find("audio=apu-operation (engine default) synthesis=legacy clock=full-clock (trace mode "
                     "(a traced session or netplay trace)) wait=cpu-loop (built, deselected by the session profile)\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("region=pal cpu=interpreter-only cartridge=code-overlay+data-overlay extra-scanlines cheats=0\n"),
              std::string::npos);
    in.wait_active = true;
    in.wait_cycles = 100;
    in.wait_entries = 3;
    in.wait_attempts = 5;
    in.reason_count = 0;
    r = format(in, true);
    EXPECT_NE(r.find("wait=native-wait (engine default)"), std::string::npos);
    EXPECT_NE(r.find("reasons: none\n"), std::string::npos);
    EXPECT_NE(r.find("[path] wait native=10.0% of cycles, 3 loop entries of 5 candidates (2 declined)\n"),
              std::string::npos);
}

TEST(PathReport, NoCyclesGiveZeroSharesAndTheBufferIsBounded)
{
    CycPathReportInputs in;
    std::memset(&in, 0, sizeof in);
    std::string r = format(in, true);
    EXPECT_NE(r.find("recompiled=0.0% interpreted=0.0% (rom 0.00%"), std::string::npos);
    EXPECT_NE(r.find("native_pct=0.000000 emulated_pct=0.000000"), std::string::npos);
    std::string cut = format(typical(), true, 100);
    EXPECT_EQ(cut.size(), 99u);
    EXPECT_EQ(cut, format(typical(), true).substr(0, 99));
}
