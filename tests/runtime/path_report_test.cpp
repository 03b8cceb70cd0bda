/*
 * Checks the text of the path report at two levels. The formatter tests fill an input struct by
 * hand, from a shared baseline of round numbers or from all zeros, and pass it through one helper
 * that checks the returned length and gives back the text. The last test runs the whole program
 * and looks for the same lines in its output. Expected strings are literal, so a changed word,
 * order or number of decimals in a line they cover fails here.
 */
#include "runtime/path_report.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

static std::string format(const CycPathReportInputs &in, bool at_exit, size_t cap = 16384)
{
    // The filler is non-zero, so a formatter that forgot its terminator would make strlen run on
    // to the string's own null at index cap, and the length check below would fail.
    std::string text(cap, '\x7f');
    CycReportBuffer buf = {text.data(), cap, 0};
    size_t n = cyc_path_report_format(&buf, cap, at_exit, &in);
    EXPECT_EQ(n, std::strlen(text.data()));
    return std::string(text.data());
}

static CycPathReportInputs typical()
{
    CycPathReportInputs in;
    // Zeroing first gives every field not set below a known value: pal stays false for
    // region=ntsc, and the guard counters print as 0.
    std::memset(&in, 0, sizeof in);
    in.picture_name = "NATIVE";
    in.band_limited = true;
    in.mapper = 2;
    in.native_enabled = true;
    in.ppu_native_frames = 600;
    in.apu_samples = 480000;
    in.guard_clock = "qpc";
    // The parts add up to the total: 750 native + 150 ROM + 100 RAM = 1000, and further down 500
    // interval + 480 full-clock + 20 DMA = 1000. Keep both sums when changing a number.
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
    in.wait_active = true;
    in.wait_cycles = 420;
    in.wait_entries = 12;
    in.wait_attempts = 15;
    return in;
}

TEST(PathReport, StartupAndExitLines)
{
    CycPathReportInputs in = typical();
    // Full equality also proves what is absent: the startup text has six lines and none for cpu,
    // clock or wait.
    EXPECT_EQ(format(in, false),
              "[path] providers picture=NATIVE (engine default) audio=apu-cycle (engine default) "
              "synthesis=band-limited clock=native-intervals (engine default) wait=native-wait (engine default)\n"
              "[path] image mapper=2 region=ntsc cpu=recompiled+interpreter cartridge=stock cheats=0\n"
              "[path] picture unit=completed-picture-frames native=600 emulated=0 native_pct=100.000000 emulated_pct=0.000000\n"
              "[path] audio synthesis=emulated unit=synthesized-mono-samples native=0 emulated=480000 "
              "native_pct=0.000000 emulated_pct=100.000000 scheduling=separate\n"
              "[path] prg_guards engine_default=on built=1 calls=0 rechecks=0 rejected=0 timing_samples=0 "
              "sampled_elapsed_ns=0 clock_errors=0 clock=qpc cost=unmeasured scope=modified-image-validation-only\n"
              "[path] fallbacks none\n");
    std::string exit = format(in, true);
    // Reasons are shares of all cycles, not of the full-clock ones: io is 300 / 1000 = 30.0%,
    // where 300 / 480 would give 62.5%. Declined is candidates minus entries, 15 - 12 = 3.
    EXPECT_NE(exit.find("[path] cpu cycles=1000 recompiled=75.0% interpreted=25.0% (rom 15.00% in 40 "
                        "dispatch misses, ram 10.00% in 30 instructions, $6000+ 0.00%, $2000-$5FFF 0.00%) "
                        "native_cycles=750 interpreted_cycles=250 unit=guest-cycles counted_cycles=1000 "
                        "native_percent=75.000000 interpreted_percent=25.000000\n"
                        "[path] clock frames=600 native_interval=50.0% full_clock=48.0% dma=2.0% "
                        "full-clock reasons: io=30.0% dma=2.0%\n"
                        "[path] wait native=42.0% of cycles, 12 loop entries of 15 candidates (3 declined)\n"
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
    // The wait counters keep their baseline values, so the exit line must still show 42.0% and
    // merely gain the deselected suffix.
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
    // The two entries stay in the array; the count alone decides that none are printed.
    in.reason_count = 0;
    r = format(in, true);
    EXPECT_NE(r.find("reasons: none\n"), std::string::npos);
    EXPECT_NE(r.find("[path] wait native=42.0% of cycles, 12 loop entries of 15 candidates (3 declined), deselected\n"),
              std::string::npos)
        << r;
}

TEST(PathReport, NoCyclesGiveZeroSharesAndTheBufferIsBounded)
{
    CycPathReportInputs in;
    // The name pointers are null here as well as the counters zero, so this covers absent strings
    // along with division by zero cycles.
    std::memset(&in, 0, sizeof in);
    std::string r = format(in, true);
    EXPECT_NE(r.find("recompiled=0.0% interpreted=0.0% (rom 0.00%"), std::string::npos);
    EXPECT_NE(r.find("native_pct=0.000000 emulated_pct=0.000000"), std::string::npos);
    EXPECT_NE(r.find("[path] wait native=0.0% of cycles, 0 loop entries of 0 candidates (0 declined), deselected\n"),
              std::string::npos)
        << r;
    // A capacity of 100 leaves room for 99 characters and the terminator. The helper's length
    // check also requires the return value to be the cut length, not the length the full text
    // would have had.
    std::string cut = format(typical(), true, 100);
    EXPECT_EQ(cut.size(), 99u);
    EXPECT_EQ(cut, format(typical(), true).substr(0, 99));
}

TEST(PathReport, TheProgramReportsTheWaitOfItsRun)
{
    // The interpreter never reaches a translated idle loop: the wait is there,
    // switched on, and skipped nothing.
    ProgramRun r = run_program({demo_rom(), "--frames", "20", "--interp-only"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Later searches start at this offset, so a matching line printed earlier in the output cannot
    // satisfy them.
    const size_t exit = r.out.find("[path] report exit\n");
    ASSERT_NE(exit, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" wait=native-wait (engine default)\n", exit), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n[path] wait native=0.0% of cycles, 0 loop entries of 0 candidates (0 declined)\n"
                         "[path] fallbacks none\n",
                         exit),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("not built"), std::string::npos);
}
