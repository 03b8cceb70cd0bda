// The HR diagnostic counters: interrupt contexts, the exit report's sums, the
// top full-clock reasons, the PC histogram and the PRG guard timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "machine/machine.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

// The PC histogram is switched on by the first power-on of the process.
// One file per process: ctest runs this program's tests side by side, and
// every report writes the histogram.
const std::string pc_hist_path =
    std::string(VORTHUNE_BINARY_DIR) + "/test_machine_pc_hist." + std::to_string(getpid()) + ".txt";
const bool pc_hist_env = (setenv("HR_PCHIST", pc_hist_path.c_str(), 1), true);
struct RemovePcHist
{
    ~RemovePcHist() { std::remove(pc_hist_path.c_str()); }
} remove_pc_hist;

// The "name=value" pairs of the report line that starts with `tag`.
std::map<std::string, unsigned long long> report_line(const std::string& text, const std::string& tag)
{
    std::map<std::string, unsigned long long> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, tag.size() + 1, tag + " ") != 0)
            continue;
        std::istringstream words(line.substr(tag.size()));
        std::string w;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq != std::string::npos)
                values[w.substr(0, eq)] = std::stoull(w.substr(eq + 1));
        }
    }
    return values;
}

std::vector<uint8_t> nmi_program()
{
    Prg32 prg;
    // Main: CLI, then NOPs forever; NMI handler: NOP, RTI.
    prg.put(0x8000, {0x58});
    prg.put(0x9000, {0xEA, 0x40});
    prg.vectors(0x9000, 0x8000, 0xA000);
    return ines_image(prg.bytes, 0, false);
}

} // namespace

TEST(HrCounters, NestedInterruptsRestoreTheirContexts)
{
    ASSERT_TRUE(pc_hist_env);
    ASSERT_TRUE(boot(nmi_program()));
    EXPECT_EQ(cyc_hr_context_pop(), 0u); // empty stack: main
    cyc_hr_context_push(0xFFFE);         // IRQ
    cyc_hr_context_push(0xFFFA);         // NMI inside it
    EXPECT_EQ(cyc_hr_context_pop(), 2u); // back in the IRQ handler
    EXPECT_EQ(cyc_hr_context_pop(), 0u);
    EXPECT_EQ(cyc_hr_context_pop(), 0u);
}

TEST(HrCounters, SeventeenthNestedEntryDoesNotSaveItsContext)
{
    ASSERT_TRUE(boot(nmi_program()));
    cyc_hr_context_push(0xFFFA); // saves main
    for (int i = 0; i < 15; i++)
        cyc_hr_context_push(0xFFFE); // saves nmi, then irq 14 times
    cyc_hr_context_push(0xFFFA);     // the stack is full: irq is not saved
    EXPECT_EQ(cyc_hr_context_pop(), 2u); // the 16th saved context
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(cyc_hr_context_pop(), 2u);
    EXPECT_EQ(cyc_hr_context_pop(), 1u);
    EXPECT_EQ(cyc_hr_context_pop(), 0u);
    // Power-on restarts the bookkeeping.
    cyc_hr_context_push(0xFFFE);
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    EXPECT_EQ(cyc_hr_context_pop(), 0u);
}

TEST(HrCounters, NmiHandlerTimeAndEntriesAreCounted)
{
    ASSERT_TRUE(boot(nmi_program()));
    cyc_cpu_reset_kick();
    auto before = report_line(capture_report(), "HR_frames");
    auto guest_before = report_line(capture_report(), "HR_guest");
    cyc_cpu_interpret(); // CLI
    cyc_cpu_set_nmi_line(true);
    cyc_cpu_interpret(); // NOP: polls the edge
    cyc_cpu_interpret(); // NMI entry (7 cycles, counted for the nmi context)
    cyc_cpu_interpret(); // NOP in the handler
    cyc_cpu_interpret(); // RTI
    std::string text = capture_report();
    auto after = report_line(text, "HR_frames");
    auto guest = report_line(text, "HR_guest");
    EXPECT_EQ(after["nmi"], before["nmi"] + 1);
    // The context switches when the vector is chosen: the two vector reads,
    // the NOP and the RTI belong to the handler; the dropped fetch does not.
    EXPECT_EQ(guest["nmi"] - guest_before["nmi"], 2u);
    EXPECT_EQ(guest["cycles_nmi"] - guest_before["cycles_nmi"], 2u + 2u + 6u);
}

TEST(HrCounters, ReportSumsAgree)
{
    ASSERT_TRUE(boot(nmi_program()));
    cyc_cpu_reset_kick();
    for (int i = 0; i < 50; i++)
        cyc_cpu_interpret();
    cyc_cpu_read(0x2002, 0);
    cyc_cpu_write(0x4014, 0, 0);
    cyc_cpu_write(0xA001, 0, 0);
    std::string text = capture_report();
    auto site = report_line(text, "HR_full_site");
    auto reason = report_line(text, "HR_full_reason");
    auto full = report_line(text, "HR_full");
    auto io_r = report_line(text, "HR_io_read");
    auto io_w = report_line(text, "HR_io_write");
    ASSERT_EQ(site.size(), 10u);
    ASSERT_EQ(reason.size(), 21u);
    ASSERT_EQ(io_r.size(), 10u);
    ASSERT_EQ(io_w.size(), 21u);
    unsigned long long kinds = site["ram_r"] + site["ram_w"] + site["rom_fold"] + site["fetch_rom"] + site["code_ram"];
    unsigned long long reasons = 0;
    for (auto& kv : reason)
        reasons += kv.second;
    EXPECT_EQ(reasons, kinds);
    unsigned long long all = 0;
    for (auto& kv : site)
        all += kv.second;
    EXPECT_EQ(full["cycles"], all);
    unsigned long long reads = 0, writes = 0;
    for (auto& kv : io_r)
        reads += kv.second;
    for (auto& kv : io_w)
        writes += kv.second;
    EXPECT_EQ(site["io_r"], reads);
    EXPECT_EQ(site["io_w"], writes);
    EXPECT_GE(io_r["2002"], 1u);
    EXPECT_GE(io_w["w4014"], 1u);
    EXPECT_GE(io_w["wa001"], 1u);
    EXPECT_NE(text.find("HR_board mapper=0 name=NROM intervals=deadline decline=none region=ntsc extra_lines=0\n"),
              std::string::npos);
    EXPECT_NE(text.find("HR_reason_x_ppu (rows: primary reason; cols: ppu blank general unknown idle_end mmc3_a12 "
                        "line_249 limit_nonzero)\n"),
              std::string::npos);
}

TEST(HrCounters, TopReasonsAreSortedAndTotalled)
{
    ASSERT_TRUE(boot(nmi_program()));
    cyc_cpu_reset_kick();
    for (int i = 0; i < 10; i++)
        cyc_cpu_interpret();
    CycReasonCount rows[25];
    uint64_t total = 0, dma = 0;
    unsigned n = cyc_hr_full_clock_reasons(rows, 25, &total, &dma);
    ASSERT_GE(n, 2u);
    uint64_t sum = 0;
    for (unsigned i = 0; i < n; i++) {
        EXPECT_GT(rows[i].cycles, 0u);
        if (i) {
            EXPECT_GE(rows[i - 1].cycles, rows[i].cycles);
        }
        sum += rows[i].cycles;
    }
    EXPECT_EQ(sum, total);
    EXPECT_EQ(cyc_hr_full_clock_reasons(rows, 1, nullptr, nullptr), 1u);
}

TEST(HrCounters, PcHistogramChargesEachInstructionItsOwnCycles)
{
    ASSERT_TRUE(boot(nmi_program()));
    ASSERT_EQ(cyc_span.pc_hist_on, 1u);
    cyc_hr_reset();
    cyc_hr_pc_hist(0x0701);
    cyc_hw.cycles += 5000; // an instruction held up far too long counts nothing
    cyc_hr_pc_hist(0x0702);
    cyc_hw.cycles += 3;
    cyc_hr_pc_hist(0x0703);
    cyc_hr_pc_hist(0x0703);
    // The report writes the histogram file only when it goes to stdout.
    cyc_hr_report();
    std::vector<uint8_t> raw = read_file(pc_hist_path);
    std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("00701 0 1\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("00702 3 1\n"), std::string::npos);
    EXPECT_NE(text.find("00703 0 2\n"), std::string::npos);
}

TEST(HrCounters, GuardTimingSamplesTheFirstCallAndEvery256th)
{
    CycPrgGuardStats s0;
    cyc_prg_guard_stats(&s0);
    ASSERT_EQ(s0.calls, 0u); // nothing else in this program uses the guard
    EXPECT_NE(cyc_guard_time_begin(), 0u);
    for (int i = 1; i < 256; i++)
        EXPECT_EQ(cyc_guard_time_begin(), 0u);
    uint64_t t = cyc_guard_time_begin();
    EXPECT_NE(t, 0u);
    EXPECT_FALSE(cyc_guard_time_end(t, false, true));
    EXPECT_TRUE(cyc_guard_time_end(0, true, false));
    CycPrgGuardStats s;
    cyc_prg_guard_stats(&s);
    EXPECT_EQ(s.calls, 257u);
    EXPECT_EQ(s.rechecks, 1u);
    EXPECT_EQ(s.rejected, 1u);
    EXPECT_EQ(s.timing_samples, 1u);
    EXPECT_EQ(s.clock_errors, 0u);
    cyc_prg_guard_stats(nullptr);
    EXPECT_STREQ(cyc_guard_clock_name(), "host-monotonic-nanoseconds");
}

TEST(HrCounters, NamesArePrintedExactlyAsListed)
{
    EXPECT_STREQ(cyc_access_kind_name(0), "none");
    EXPECT_STREQ(cyc_access_kind_name(9), "fetch_interp");
    EXPECT_EQ(cyc_access_kind_name(10), nullptr);
    EXPECT_STREQ(cyc_span_reason_name(13), "ppu_blank");
    EXPECT_STREQ(cyc_span_reason_name(20), "region");
    EXPECT_EQ(cyc_span_reason_name(21), nullptr);
}
