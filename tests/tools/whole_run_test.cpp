// Whole runs of translated builds against the interpreter. Each runner
// carries the translation of one cartridge, made at build time from the
// interpreter's miss log of the same scripted run; with "--interp-only" the
// same program is the reference. The hash lines of every frame (the rolling
// trace hash included), the state and memory dumps and the last picture of a
// run without tracing (native spans and the idle-loop wait on) must be the
// same, and the run must be nearly all translated code.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools_test_support.h"

using namespace tools_test;

namespace {

enum Check
{
    CHECK_NONE,
    CHECK_PASSED_TEXT, // the blargg tests print "Passed" into the name table
    CHECK_NESTEST,     // nestest's menu shows "OK" beside "Run all tests"
};

struct WholeRun
{
    const char* name;
    const char* rom;   // under the shared test ROMs, or the demo cartridge
    int frames;        // the scripted run (the one the translation was made from)
    const char* input; // script under tests/tools/inputs, or null
    Check check;
};

const WholeRun RUNS[] = {
    {"demo", nullptr, 600, "demo.input", CHECK_NONE},
    {"nestest", "nestest/nestest.nes", 360, "nestest.input", CHECK_NESTEST},
    {"cpu_interrupts", "cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 240, nullptr, CHECK_PASSED_TEXT},
    {"ppu_vbl_nmi", "ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 720, nullptr, CHECK_PASSED_TEXT},
    {"apu_irq_flag", "apu_test/rom_singles/3-irq_flag.nes", 120, nullptr, CHECK_PASSED_TEXT},
    {"instr_timing", "instr_timing/rom_singles/1-instr_timing.nes", 1500, nullptr, CHECK_PASSED_TEXT},
    {"accuracycoin", "accuracycoin/AccuracyCoin.nes", 4200, "accuracycoin.input", CHECK_NONE},
};

[[maybe_unused]] std::string rom_path(const WholeRun& r)
{
    if (!r.rom)
        return std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
    return std::string(VORTHUNE_SHARED_DIR) + "/testroms/" + r.rom;
}

#ifdef VORTHUNE_TRANSLATED_RUNS
std::string runner(const WholeRun& r)
{
    return std::string(VORTHUNE_XL_DIR) + "/vorthune_xl_" + r.name;
}
#endif

// The first line where two files differ, for the message.
std::string first_difference(const std::string& a, const std::string& b)
{
    size_t line = 1, start = 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            const size_t end_a = a.find('\n', i), end_b = b.find('\n', i);
            return "line " + std::to_string(line) + ":\n  translated:  " + a.substr(start, end_a - start) +
                   "\n  interpreted: " + b.substr(start, end_b - start);
        }
        if (a[i] == '\n') {
            line++;
            start = i + 1;
        }
    }
    return "one file is a prefix of the other (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " bytes)";
}

[[maybe_unused]] void expect_same_file(const std::string& translated, const std::string& interpreted, const std::string& what)
{
    const std::string a = read_text(translated), b = read_text(interpreted);
    EXPECT_FALSE(a.empty()) << what << ": " << translated << " was not written";
    if (a != b)
        ADD_FAILURE() << what << " differ at " << first_difference(a, b);
}

// The bytes of the dump lines that begin with `tag` ("ram", "ciram").
[[maybe_unused]] std::string dump_bytes(const std::string& dump, const std::string& tag)
{
    std::string out;
    size_t pos = 0;
    while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos)
            end = dump.size();
        const std::string line = dump.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, tag.size() + 1, tag + " ") != 0)
            continue;
        std::istringstream bytes(line.substr(line.find(':') + 1));
        std::string token;
        while (bytes >> token)
            out += char(std::stoul(token, nullptr, 16));
    }
    return out;
}

// "native_cycles=N (P%)" of the run summary.
[[maybe_unused]] double native_share(const std::string& out)
{
    const size_t at = out.find("native_cycles=");
    if (at == std::string::npos)
        return -1;
    const size_t open = out.find('(', at);
    return open == std::string::npos ? -1 : std::atof(out.c_str() + open + 1);
}

class Translated : public ::testing::TestWithParam<WholeRun>
{
protected:
    void SetUp() override
    {
#ifndef VORTHUNE_TRANSLATED_RUNS
        GTEST_SKIP() << "configure with -DVORTHUNE_TRANSLATED_RUNS=ON to build the translated runners";
#endif
    }

    std::vector<std::string> input_args(const WholeRun& r) const
    {
        if (!r.input)
            return {};
        return {"--input", std::string(VORTHUNE_TOOLS_TEST_DIR) + "/inputs/" + r.input};
    }
};

} // namespace

TEST_P(Translated, HashLinesOfEveryFrameEqualTheInterpreters)
{
#ifdef VORTHUNE_TRANSLATED_RUNS
    const WholeRun& r = GetParam();
    std::vector<std::string> native = {rom_path(r), "--frames", std::to_string(r.frames)};
    const std::vector<std::string> in = input_args(r);
    native.insert(native.end(), in.begin(), in.end());
    std::vector<std::string> interp = native;
    interp.insert(interp.begin() + 1, "--interp-only");
    const std::string a = scratch(std::string(r.name) + ".native.hash"), b = scratch(std::string(r.name) + ".interp.hash");
    native.insert(native.end(), {"--hash-out", a});
    interp.insert(interp.end(), {"--hash-out", b});
    const ProgramRun n = run_program(runner(r), native), i = run_program(runner(r), interp);
    ASSERT_EQ(n.code, 0) << n.err;
    ASSERT_EQ(i.code, 0) << i.err;
    expect_same_file(a, b, "hash lines");
    // Tracing keeps every cycle on the clock; the pages still ran.
    EXPECT_GT(native_share(n.out), 50.0) << n.out;
    EXPECT_EQ(native_share(i.out), 0.0) << i.out;
#endif
}

TEST_P(Translated, DumpsPictureAndResultsEqualTheInterpretersWithSpans)
{
#ifdef VORTHUNE_TRANSLATED_RUNS
    const WholeRun& r = GetParam();
    const std::string last = std::to_string(r.frames - 1);
    auto outputs = [&](const std::string& mode) {
        const std::string base = scratch(std::string(r.name) + "." + mode);
        std::vector<std::string> args = {rom_path(r), "--frames", std::to_string(r.frames)};
        const std::vector<std::string> in = input_args(r);
        args.insert(args.end(), in.begin(), in.end());
        args.insert(args.end(), {"--state-frame", last, "--state-out", base + ".state", "--mem-frame", last,
                                 "--mem-out", base + ".mem", "--screenshot", base + ".png"});
        if (mode == "interp")
            args.insert(args.begin() + 1, "--interp-only");
        return std::make_pair(base, run_program(runner(r), args));
    };
    const auto [n_base, n] = outputs("native");
    const auto [i_base, i] = outputs("interp");
    ASSERT_EQ(n.code, 0) << n.err;
    ASSERT_EQ(i.code, 0) << i.err;
    expect_same_file(n_base + ".state", i_base + ".state", "state dumps");
    expect_same_file(n_base + ".mem", i_base + ".mem", "memory dumps");
    expect_same_file(n_base + ".png", i_base + ".png", "last pictures");

    // The report shows how much ran translated: nearly all of it, since the
    // translation was made from this very run.
    EXPECT_NE(n.out.find("[path] cpu cycles="), std::string::npos) << n.out;
    EXPECT_GE(native_share(n.out), 95.0) << n.out;

    const std::string mem = read_text(n_base + ".mem");
    if (r.check == CHECK_PASSED_TEXT) {
        EXPECT_NE(dump_bytes(mem, "ciram").find("Passed"), std::string::npos) << r.name << " did not pass";
    } else if (r.check == CHECK_NESTEST) {
        // The last page run is the unofficial opcodes'.
        EXPECT_NE(dump_bytes(mem, "ciram").find("OK Run all tests"), std::string::npos) << "nestest failed";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Runs, Translated, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<WholeRun>& info) { return std::string(info.param.name); });

namespace {

// The harness's report: one line per test that did not pass, and the total.
[[maybe_unused]] std::string acccoin_report(const std::string& out)
{
    std::istringstream lines(out);
    std::string line, report;
    while (std::getline(lines, line))
        if (line.rfind("  [", 0) == 0 || line.rfind("AccuracyCoin:", 0) == 0)
            report += line + "\n";
    return report;
}

} // namespace

TEST(TranslatedAccuracyCoin, HarnessReportEqualsTheInterpretersTestForTest)
{
#ifndef VORTHUNE_TRANSLATED_RUNS
    GTEST_SKIP() << "configure with -DVORTHUNE_TRANSLATED_RUNS=ON to build the translated runners";
#else
    const WholeRun& r = RUNS[sizeof RUNS / sizeof RUNS[0] - 1];
    ASSERT_STREQ(r.name, "accuracycoin");
    const ProgramRun n = run_program(runner(r), {rom_path(r), "--headless", "--acccoin"});
    const ProgramRun i = run_program(runner(r), {rom_path(r), "--headless", "--acccoin", "--interp-only"});
    EXPECT_EQ(n.code, i.code) << n.err << i.err;
    const std::string a = acccoin_report(n.out), b = acccoin_report(i.out);
    EXPECT_NE(a.find("AccuracyCoin: "), std::string::npos) << n.out;
    EXPECT_EQ(a, b);
    EXPECT_GE(native_share(n.out), 95.0) << n.out;
#endif
}

TEST(TranslatedDemo, HistogramPagesCountWhatTheInterpreterCounts)
{
#ifndef VORTHUNE_TRANSLATED_RUNS
    GTEST_SKIP() << "configure with -DVORTHUNE_TRANSLATED_RUNS=ON to build the translated runners";
#else
    // With HR_PCHIST the dispatcher takes the histogram variants; they count
    // every instruction start, and the cycles up to the next, exactly as the
    // interpreter does for the same run. The hash lines keep the idle loop's
    // passes on the clock: the wait would skip passes that then count nowhere.
    const WholeRun& r = RUNS[0];
    ASSERT_STREQ(r.name, "demo");
    const std::string input = std::string(VORTHUNE_TOOLS_TEST_DIR) + "/inputs/" + r.input;
    const std::string a = scratch("demo.native.pchist"), b = scratch("demo.interp.pchist");
    std::vector<std::string> args = {rom_path(r), "--headless", "--frames", "300", "--input", input, "--hash-out"};
    std::vector<std::string> interp = args;
    args.push_back(scratch("demo.native.pchist.hash"));
    interp.insert(interp.end(), {scratch("demo.interp.pchist.hash"), "--interp-only"});
    const ProgramRun n = run_program(runner(r), args, 300, {{"HR_PCHIST", a}});
    const ProgramRun i = run_program(runner(r), interp, 300, {{"HR_PCHIST", b}});
    ASSERT_EQ(n.code, 0) << n.err;
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_GT(native_share(n.out), 50.0) << n.out;
    expect_same_file(a, b, "PC histograms");
#endif
}

namespace {

// The numbers of one report line after `key`, read as "%lf ... %llu ..." in order.
[[maybe_unused]] std::vector<double> numbers_after(const std::string& out, const std::string& key)
{
    std::vector<double> values;
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return values;
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at + key.size(), end - at - key.size());
    for (size_t i = 0; i < line.size();) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            size_t used = 0;
            values.push_back(std::stod(line.substr(i), &used));
            i += used;
        } else {
            i++;
        }
    }
    return values;
}

} // namespace

TEST(TranslatedDemo, ExitReportGivesTheIdleLoopsShareOfTheCycles)
{
#ifndef VORTHUNE_TRANSLATED_RUNS
    GTEST_SKIP() << "configure with -DVORTHUNE_TRANSLATED_RUNS=ON to build the translated runners";
#else
    // The demo waits for its NMI in a self-jump: translated, the wait skips nearly
    // all of the frame. The report's figures are the wait's own counters.
    const WholeRun& r = RUNS[0];
    ASSERT_STREQ(r.name, "demo");
    const std::string input = std::string(VORTHUNE_TOOLS_TEST_DIR) + "/inputs/" + r.input;
    const std::vector<std::string> args = {rom_path(r), "--frames", "300", "--input", input};
    const ProgramRun n = run_program(runner(r), args);
    ASSERT_EQ(n.code, 0) << n.err;
    const std::string exit = n.out.substr(n.out.find("[path] report exit\n"));
    EXPECT_NE(exit.find("wait=native-wait (engine default)\n"), std::string::npos) << exit;
    const std::vector<double> wait = numbers_after(exit, "[path] wait native=");
    const std::vector<double> cpu = numbers_after(exit, "[path] cpu cycles=");
    const std::vector<double> hr = numbers_after(n.out, "HR_wait built=1 active=1 cycles=");
    const std::vector<double> jump = numbers_after(n.out, "HR_wait_jump attempts=");
    ASSERT_EQ(wait.size(), 4u) << exit;
    ASSERT_FALSE(cpu.empty() || hr.empty() || jump.size() < 2) << n.out;
    EXPECT_GT(wait[0], 90.0) << exit;
    EXPECT_NEAR(wait[0], 100.0 * hr[0] / cpu[0], 0.05) << exit;
    EXPECT_EQ(wait[1], jump[1]) << "loop entries";
    EXPECT_EQ(wait[2], jump[0]) << "candidates";
    EXPECT_EQ(wait[3], jump[0] - jump[1]) << "declined";
    EXPECT_GT(wait[1], 0.0);

    // On the interpreter no translated loop asks for the wait; with the trace on
    // there are no spans, so every pass asks, is declined and runs on the clock.
    std::vector<std::string> interp = args;
    interp.insert(interp.begin() + 1, "--interp-only");
    const ProgramRun i = run_program(runner(r), interp);
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_NE(i.out.find("[path] wait native=0.0% of cycles, 0 loop entries of 0 candidates (0 declined)\n"),
              std::string::npos)
        << i.out;
    std::vector<std::string> traced = args;
    traced.insert(traced.end(), {"--hash-out", scratch("demo.wait.hash")});
    const ProgramRun t = run_program(runner(r), traced);
    ASSERT_EQ(t.code, 0) << t.err;
    const std::vector<double> declined = numbers_after(t.out, "[path] wait native=");
    ASSERT_EQ(declined.size(), 4u) << t.out;
    EXPECT_EQ(declined[0], 0.0);
    EXPECT_EQ(declined[1], 0.0);
    EXPECT_GT(declined[2], 0.0);
    EXPECT_EQ(declined[3], declined[2]);
    EXPECT_NE(t.out.find(" decline_intervals_disabled="), std::string::npos) << t.out;
#endif
}
