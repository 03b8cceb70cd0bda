// The accuracy-test harness: the report over a fixture of the test ROM's
// tables, the run automaton and the spam driver on RAM fixtures, the walks on
// images that are not the test ROM, and the harness through the real program.
#include "run_program.h"

#include "runtime/acccoin.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct FixtureEntry {
    std::string name;
    uint16_t result;
};
struct FixturePage {
    std::string name;
    std::vector<FixtureEntry> entries;
};

// A PRG image laid out as the test ROM's: the page table at $8100, the pages after it.
std::vector<uint8_t> build_prg(const std::vector<FixturePage> &pages, size_t size = 0x8000)
{
    std::vector<uint8_t> prg(size, 0xEA);
    size_t at = 0x100 + 2 * pages.size();
    for (size_t p = 0; p < pages.size(); ++p) {
        const uint16_t addr = uint16_t(0x8000 + at);
        prg[0x100 + 2 * p] = uint8_t(addr);
        prg[0x101 + 2 * p] = uint8_t(addr >> 8);
        auto put_name = [&](const std::string &s) {
            for (char c : s)
                prg[at++] = uint8_t(c);
            prg[at++] = 0xFF;
        };
        put_name(pages[p].name);
        for (const FixtureEntry &e : pages[p].entries) {
            put_name(e.name);
            prg[at++] = uint8_t(e.result);
            prg[at++] = uint8_t(e.result >> 8);
            prg[at++] = 0x12;  // two bytes the harness skips
            prg[at++] = 0x34;
        }
        prg[at++] = 0xFF;
    }
    return prg;
}

std::string report_text(const std::vector<uint8_t> &prg, const uint8_t *ram, bool verbose,
                        CycAcccoinResult *result)
{
    std::string path = scratch_path("report.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    cyc_acccoin_report(result, prg.data(), prg.size(), ram, f, verbose);
    std::fclose(f);
    return read_file(path);
}

}  // namespace

TEST(AcccoinReport, ClassesEveryResultByte)
{
    const std::vector<FixturePage> pages = {
        {"CPU Behavior",
         {{"Plain pass", 0x400}, {"Pass with code", 0x401}, {"Fail error A", 0x402},
          {"Skipped", 0x403}, {"Not run", 0x404}, {"Draws only", 0x3F0}, {"Mirrored", 0x1C05}}},
        {"PPU", {{"Fail error 1", 0x406}, {"Odd pass code B", 0x407}}},
    };
    const std::vector<uint8_t> prg = build_prg(pages);
    uint8_t ram[2048] = {};
    ram[0x400] = 0x01;
    ram[0x401] = 0x07;  // PASS, code 1
    ram[0x402] = 0x2A;  // FAIL, error A
    ram[0x403] = 0xFF;  // SKIP
    ram[0x404] = 0x00;  // not run
    ram[0x3F0] = 0x02;  // an information entry: never counted
    ram[0x405] = 0x01;  // $1C05 reads RAM $405
    ram[0x406] = 0x06;  // FAIL, error 1
    ram[0x407] = 0x2F;  // PASS, code B

    CycAcccoinResult r;
    EXPECT_EQ(report_text(prg, ram, false, &r),
              "  [FAIL] Fail error A                 $402=2A (error A)\n"
              "  [SKIP] Skipped                      $403=FF\n"
              "  [----] Not run                      $404=00\n"
              "  [FAIL] Fail error 1                 $406=06 (error 1)\n"
              "AccuracyCoin: 4/8 passed, 2 failed, 1 skipped, 1 not run\n");
    EXPECT_EQ(r.passed, 4);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.not_run, 1);
    EXPECT_EQ(r.total, 8);

    EXPECT_EQ(report_text(prg, ram, true, &r),
              "Page 1: CPU Behavior\n"
              "  [PASS] Plain pass                   $400=01\n"
              "  [PASS] Pass with code               $401=07 (code 1)\n"
              "  [FAIL] Fail error A                 $402=2A (error A)\n"
              "  [SKIP] Skipped                      $403=FF\n"
              "  [----] Not run                      $404=00\n"
              "  [PASS] Mirrored                     $1C05=01\n"
              "Page 2: PPU\n"
              "  [FAIL] Fail error 1                 $406=06 (error 1)\n"
              "  [PASS] Odd pass code B              $407=2F (code B)\n"
              "AccuracyCoin: 4/8 passed, 2 failed, 1 skipped, 1 not run\n");
}

TEST(AcccoinReport, NamesAreCutAndUnprintableBytesShown)
{
    std::string long_name(120, 'x');
    std::vector<uint8_t> prg = build_prg({{"P", {{long_name, 0x400}, {"a\tb", 0x401}}}});
    uint8_t ram[2048] = {};
    CycAcccoinResult r;
    std::string text = report_text(prg, ram, false, &r);
    EXPECT_NE(text.find("  [----] " + std::string(95, 'x') + " $400=00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  [----] a?b "), std::string::npos) << text;
    EXPECT_EQ(r.total, 2);
}

// Images that are not the test ROM: every walk stays inside the PRG bytes
// (the sanitizer build checks each read) and ends.
TEST(AcccoinReport, WalksStayInsideAnyImage)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> prg;
    };
    std::vector<uint8_t> no_ends(0x4000, 0x41);  // no $FF anywhere: names never end
    no_ends[0x100] = 0xFE;                       // and a page table of 16255 pointers
    no_ends[0x101] = 0xFF;
    std::vector<uint8_t> odd_size = build_prg({{"P", {{"T", 0x400}}}}, 0x6000);
    odd_size[0x102] = 0xFF;  // a second pointer, to $FFFF, past the image
    odd_size[0x103] = 0xFF;
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x00}},
        {"table only", std::vector<uint8_t>(0x100, 0xFF)},
        {"no $FF bytes", no_ends},
        {"size not a power of two", odd_size},
        {"all $FF", std::vector<uint8_t>(0x8000, 0xFF)},
    };
    uint8_t ram[2048] = {};
    for (const Case &c : cases) {
        CycAcccoinResult r;
        std::string text = report_text(c.prg, ram, true, &r);
        EXPECT_NE(text.find("AccuracyCoin: "), std::string::npos) << c.what;
        EXPECT_LE(size_t(r.total), c.prg.size()) << c.what;
        // The spam driver's look-up walks the same tables.
        for (unsigned page : {0u, 1u, 40000u})
            for (int row : {0, 1, 1000})
                cyc_spam_result_address(c.prg.data(), c.prg.size(), page, row);
    }
}

TEST(AcccoinDriver, NeverReadyMenuTimesOut)
{
    CycAcccoinDriver d;
    cyc_acccoin_reset(&d);
    uint8_t ram[2048] = {};
    ram[0xEC] = 9;
    int calls = 0;
    while (!d.done && calls < 10000) {
        EXPECT_EQ(cyc_acccoin_input(&d, ram), 0);
        ++calls;
    }
    EXPECT_EQ(calls, 3601);
    EXPECT_TRUE(d.timed_out);
    EXPECT_EQ(d.state, 5);
}

// The whole run as the test ROM plays it: menu, START held four frames, a run
// that needs a second START, the end held steady for 60 frames, the settle.
TEST(AcccoinDriver, StartsTheRunAndWaitsForItToSettle)
{
    CycAcccoinDriver d;
    cyc_acccoin_reset(&d);
    uint8_t ram[2048] = {};
    ram[0xEC] = 12;
    std::string presses;
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i)
            presses += cyc_acccoin_input(&d, ram) == CYC_PAD_START ? 'S' : '.';
    };
    step(31);  // the menu must have been ready for more than 30 frames
    EXPECT_EQ(presses, std::string(31, '.'));
    EXPECT_EQ(d.state, 1);
    step(4 + 121);  // START for four frames; the run does not begin within 120 frames
    EXPECT_EQ(presses.substr(31), "SSSS" + std::string(121, '.'));
    EXPECT_EQ(d.state, 1);
    presses.clear();
    step(4);
    EXPECT_EQ(presses, "SSSS");
    ram[0x35] = 1;
    step(1);
    EXPECT_EQ(d.state, 3);
    step(500);  // running
    ram[0x35] = 0;
    step(59);
    ram[0xEC] = 3;  // the menu redrawn mid-way: not finished after all
    step(1);
    EXPECT_EQ(d.stable, 0);
    ram[0xEC] = 12;
    step(60);
    EXPECT_EQ(d.state, 4);
    EXPECT_FALSE(d.timed_out);
    step(120);
    EXPECT_FALSE(d.done);
    step(1);
    EXPECT_TRUE(d.done);
    EXPECT_FALSE(d.timed_out);
}

TEST(AcccoinDriver, RunThatNeverEndsTimesOutAfterTwentyMinutes)
{
    CycAcccoinDriver d;
    cyc_acccoin_reset(&d);
    d.state = 3;
    uint8_t ram[2048] = {};
    ram[0x35] = 1;
    for (int i = 0; i < 72000; ++i)
        cyc_acccoin_input(&d, ram);
    EXPECT_EQ(d.state, 3);
    cyc_acccoin_input(&d, ram);
    EXPECT_EQ(d.state, 4);
    EXPECT_TRUE(d.timed_out);
}

namespace {

const std::vector<FixturePage> k_spam_pages = {
    {"One", {{"A", 0x410}}},
    {"Two", {{"B", 0x420}, {"C", 0x421}, {"D", 0x422}}},
};

// Drives the spam driver through a menu that follows its presses.
std::string spam_presses(uint32_t seed, bool dpad, int calls)
{
    const std::vector<uint8_t> prg = build_prg(k_spam_pages);
    CycSpamDriver d;
    cyc_spam_start(&d, prg.data(), prg.size(), 1, 1, seed, dpad);
    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    ram[0x16] = 0xFF;
    std::string out;
    for (int i = 0; i < calls; ++i) {
        uint8_t pad = cyc_spam_input(&d, ram, nullptr);
        out += char('a' + (pad & 0x0F));
        out += (pad & CYC_PAD_A) ? 'A' : '-';
        if (pad & CYC_PAD_RIGHT)
            ram[0x14]++;
        if (pad & CYC_PAD_DOWN)
            ram[0x16] = ram[0x16] == 0xFF ? 0 : uint8_t(ram[0x16] + 1);
        if ((pad & CYC_PAD_UP) && ram[0x16] != 0xFF && ram[0x16] > 0)
            ram[0x16]--;
    }
    return out;
}

}  // namespace

TEST(SpamDriver, PressSequenceFollowsTheSeed)
{
    const std::string a = spam_presses(12345, true, 400);
    EXPECT_EQ(a, spam_presses(12345, true, 400));
    EXPECT_NE(a, spam_presses(54321, true, 400));
    EXPECT_EQ(spam_presses(0, true, 400), spam_presses(1, true, 400));
    EXPECT_NE(a.find('A'), std::string::npos) << "it reached the row and spams A";
    // Without the d-pad, once at the row only A is pressed.
    const std::string no_dpad = spam_presses(12345, false, 400);
    const size_t first_a = no_dpad.find('A');
    ASSERT_NE(first_a, std::string::npos);
    for (size_t i = first_a - 1; i < no_dpad.size(); i += 2)
        EXPECT_EQ(no_dpad[i], 'a') << "no d-pad press at call " << i / 2;
}

TEST(SpamDriver, CountsResultsOfTheRowAndTheRowBelow)
{
    const std::vector<uint8_t> prg = build_prg(k_spam_pages);
    CycSpamDriver d;
    EXPECT_EQ(cyc_spam_start(&d, prg.data(), prg.size(), 1, 1, 7, false), 0x422);
    EXPECT_EQ(d.row_result, 0x421);
    EXPECT_EQ(cyc_spam_result_address(prg.data(), prg.size(), 1, 3), 0);
    EXPECT_EQ(cyc_spam_result_address(prg.data(), prg.size(), 2, 0), 0) << "no third page";
    d.state = 4;
    uint8_t ram[2048] = {};
    std::string path = scratch_path("spam.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    // Each row: 3 while running, then the result; 0 after a 3 is a restart, not a result.
    const uint8_t row[] = {3, 3, 1, 3, 0, 3, 0x0A, 0x0A, 3, 5};
    const uint8_t below[] = {0, 3, 3, 6, 6, 3, 3, 3, 3, 3};
    for (size_t i = 0; i < sizeof row; ++i) {
        ram[0x421] = row[i];
        ram[0x422] = below[i];
        cyc_spam_input(&d, ram, f);
    }
    std::fclose(f);
    EXPECT_EQ(d.results, 4);
    EXPECT_EQ(d.passed, 2);
    EXPECT_EQ(read_file(path), "frame 4: row 2 FAIL error 1 ($422=06) after 2 results\n"
                               "frame 7: row 1 FAIL error 2 ($421=0A) after 3 results\n");
}

TEST(SpamDriver, RowBeyondThePageNeverCountsAResult)
{
    const std::vector<uint8_t> prg = build_prg(k_spam_pages);
    CycSpamDriver d;
    EXPECT_EQ(cyc_spam_start(&d, prg.data(), prg.size(), 0, 1, 7, true), 0);
    EXPECT_EQ(d.row_result, 0);
    d.state = 4;
    uint8_t ram[2048] = {};
    for (uint8_t v : {3, 1, 3, 1, 3, 2}) {
        ram[0] = v;  // address 0 is no result byte
        cyc_spam_input(&d, ram, nullptr);
    }
    EXPECT_EQ(d.results, 0);
}

TEST(AcccoinRun, SpamWithAcccoinNeedsAFrameCount)
{
    ProgramRun r = run_program({demo_rom(), "--acccoin", "--spam", "0", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--spam with --acccoin needs --frames N\n");
    EXPECT_EQ(r.out, "");
    ProgramRun ok = run_program({demo_rom(), "--acccoin", "--spam", "0", "1", "--frames", "20"});
    EXPECT_NE(ok.code, 2) << ok.err;  // the report reads whatever the demo cartridge holds
    EXPECT_NE(ok.out.find("spam: 0 results, 0 passed, 0 failed\nmode=native frames=20 "),
              std::string::npos)
        << ok.out;
}

// The test ROM itself through the real program: the run ends by itself, the
// report is consistent with its summary, and the exit code follows it. The
// score is whatever the machine earns.
TEST(AcccoinRun, AccuracyCoinReportAndExitCode)
{
    const std::string rom = test_rom("accuracycoin/AccuracyCoin.nes");
    ProgramRun early = run_program({rom, "--acccoin", "--frames", "5"});
    EXPECT_EQ(early.code, 1);
    EXPECT_NE(early.out.find("mode=native frames=5 "), std::string::npos);
    EXPECT_NE(early.out.find("\nAccuracyCoin: 0/"), std::string::npos) << early.out;

    ProgramRun r = run_program({rom, "--acccoin"}, "", 300);
    ASSERT_NE(r.code, -2) << "the run did not end";
    const size_t summary = r.out.find("\nAccuracyCoin: ");
    ASSERT_NE(summary, std::string::npos) << r.out;
    int passed = -1, total = -1, failed = -1, skipped = -1, not_run = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str() + summary, "\nAccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run",
                          &passed, &total, &failed, &skipped, &not_run),
              5)
        << r.out;
    EXPECT_EQ(passed + failed + skipped + not_run, total);
    EXPECT_GT(total, 100) << "the ROM's own tables were read";
    EXPECT_EQ(r.code, failed + not_run ? 1 : 0);
    EXPECT_EQ(r.out.find(" TIMEOUT"), std::string::npos);
    // One line per test that did not pass, before the summary.
    int lines = 0;
    for (const char *status : {"\n  [FAIL] ", "\n  [SKIP] ", "\n  [----] "})
        for (size_t at = r.out.find(status); at < summary; at = r.out.find(status, at + 1))
            ++lines;
    EXPECT_EQ(lines, failed + skipped + not_run);
}
