// RAM views over a test-only table of compiled views (this system compiles
// none): which views can be served on a cartridge, validation against live
// RAM before use, invalidation by stores to folded bytes, the volatile
// stores the capture log records, the slice runner's use of views and the
// view list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/cart_link.h"
#include "machine/coverage.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

unsigned view_runs;

// A view's code: the routine it covers, here run instruction by instruction
// until the PC leaves $0300-$03FF (or the $6000 window's first page).
void run_console_view()
{
    view_runs++;
    while (cyc_cpu.pc >= 0x0300 && cyc_cpu.pc < 0x0400 && !cyc_run.stop)
        cyc_cpu_interpret();
}

void run_window_view()
{
    view_runs++;
    while (cyc_cpu.pc >= 0x6000 && cyc_cpu.pc < 0x6100 && !cyc_run.stop)
        cyc_cpu_interpret();
}

// INC $10 / RTS at $0300, and the same with another operand.
const uint16_t entry_0300[] = {0x0300};
const uint16_t folds_0300[][2] = {{0x0300, 3}};
const uint8_t bytes_inc10[] = {0xE6, 0x10, 0x60};
const uint8_t bytes_inc11[] = {0xE6, 0x11, 0x60};
const uint16_t entry_6000[] = {0x6000};
const uint16_t folds_6000[][2] = {{0x6000, 3}};

const CycRamView VIEWS[] = {
    {run_console_view, entry_0300, folds_0300, bytes_inc10, 1, 1, 0x1234ABCD, 0xCAFE0001},
    {run_console_view, entry_0300, folds_0300, bytes_inc11, 1, 1, 0x5678EF01, 0xCAFE0002},
    {run_window_view, entry_6000, folds_6000, bytes_inc10, 1, 1, 0x0BADF00D, 0xCAFE0003},
};

struct ViewsScope
{
    explicit ViewsScope(const CycRamView* views, unsigned count) : saved(cyc_ramview_source)
    {
        cyc_ramview_source = CycRamViewSource{views, count};
        view_runs = 0;
    }
    ~ViewsScope() { cyc_ramview_source = saved; }
    CycRamViewSource saved;
};

// NROM with the reset at $8000 doing nothing but loop.
std::vector<uint8_t> nrom()
{
    Prg32 prg;
    prg.put(0x8000, {0x4C, 0x00, 0x80});
    prg.vectors(0x8000, 0x8000, 0x8000);
    return ines_image(prg.bytes, 0, false);
}

// A plain MMC1 board (SNROM-like: 128 KB PRG, CHR-RAM, 8 KB PRG-RAM).
std::vector<uint8_t> mmc1()
{
    std::vector<uint8_t> prg(0x20000, 0xEA);
    prg[0x1FFFC] = 0x00;
    prg[0x1FFFD] = 0xC0;
    prg[0x1C000] = 0x4C;
    prg[0x1C001] = 0x00;
    prg[0x1C002] = 0xC0;
    std::vector<uint8_t> img = ines_image(prg, 1, true);
    // NES 2.0: 8 KB of battery-backed PRG-RAM (64 << 7), 8 KB of CHR-RAM.
    img[6] |= 0x02;
    img[7] = uint8_t((img[7] & 0xF3) | 0x08);
    img[8] = img[9] = 0;
    img[10] = 0x70;
    img[11] = 0x07;
    return img;
}

void put(uint16_t addr, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        cyc_cpu_write(uint16_t(addr + i), bytes[i], 0);
}

std::string view_list()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    cyc_ramview_list_write(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

TEST(RamViews, TheBuildsEmptyTableFindsNothing)
{
    ASSERT_EQ(cyc_ramview_table_count, 0u);
    ASSERT_TRUE(boot(nrom()));
    for (uint16_t pc : {0x0000, 0x0300, 0x07FF, 0x0800, 0x6000, 0x8000})
        EXPECT_EQ(cyc_ramview_find(pc), -1) << pc;
    EXPECT_EQ(cyc_ramview_valid_count(), 0);
    EXPECT_EQ(view_list(), "# RAM views: index hash first-last entries folded-bytes runs state\n");
    for (uint8_t w : cyc_write_watch)
        ASSERT_EQ(w, 0);
}

TEST(RamViews, UsableOnlyWhereEveryEntryAndFoldedRunHasItsRows)
{
    const uint16_t mirror_entry[] = {0x0B00};
    const uint16_t zero_run[][2] = {{0x0300, 0}};
    const uint16_t zp_cross[][2] = {{0x00FF, 2}};
    const uint16_t stack_run[][2] = {{0x0150, 1}};
    const uint16_t past_ram[][2] = {{0x07FF, 2}};
    const uint8_t b[3] = {0, 0, 0};
    struct Case
    {
        const char* what;
        CycRamView view;
        bool on_nrom, on_mmc1;
    };
    const Case cases[] = {
        {"RAM routine", {run_console_view, entry_0300, folds_0300, b, 1, 1, 0, 0}, true, true},
        {"entry in a mirror", {run_console_view, mirror_entry, folds_0300, b, 1, 1, 0, 0}, false, false},
        {"empty run", {run_console_view, entry_0300, zero_run, b, 1, 1, 0, 0}, false, false},
        {"run leaving the zero page", {run_console_view, entry_0300, zp_cross, b, 1, 1, 0, 0}, false, false},
        {"run in the stack page", {run_console_view, entry_0300, stack_run, b, 1, 1, 0, 0}, false, false},
        {"run past the console RAM", {run_console_view, entry_0300, past_ram, b, 1, 1, 0, 0}, false, false},
        {"PRG-RAM routine", {run_window_view, entry_6000, folds_6000, b, 1, 1, 0, 0}, false, true},
    };
    ASSERT_TRUE(boot(nrom()));
    for (const Case& c : cases)
        EXPECT_EQ(cyc_ramview_usable(&c.view), c.on_nrom) << c.what << " (NROM)";
    ASSERT_TRUE(boot(mmc1()));
    ASSERT_TRUE(cyc_mmc1_plain_board());
    for (const Case& c : cases)
        EXPECT_EQ(cyc_ramview_usable(&c.view), c.on_mmc1) << c.what << " (MMC1)";
}

TEST(RamViews, ValidatedBeforeUseAndInvalidatedByStoresToFoldedBytes)
{
    ViewsScope scope(VIEWS, 2);
    ASSERT_TRUE(boot(nrom()));
    cyc_cpu_reset_kick();
    ASSERT_TRUE(cyc_capture_enable());
    EXPECT_EQ(cyc_ramview_valid_count(), 2);
    for (unsigned a = 0; a < 2048; a++)
        EXPECT_EQ(cyc_write_watch[a], a >= 0x300 && a < 0x303) << a;

    put(0x0300, bytes_inc10, 3);
    CycRamViewStats s0, s1;
    cyc_ramview_stats(&s0);
    EXPECT_EQ(cyc_ramview_find(0x0300), 0);
    EXPECT_EQ(cyc_ramview_find(0x0301), -1); // not an entry
    EXPECT_EQ(cyc_ramview_state(0), CYC_VIEW_VALID);
    EXPECT_EQ(cyc_ramview_state(1), CYC_VIEW_UNKNOWN);

    // The second view's operand: the first view falls back to unknown, then
    // fails validation; the second validates.
    cyc_cpu_write(0x0301, 0x11, 0);
    EXPECT_EQ(cyc_ramview_state(0), CYC_VIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_find(0x0300), 1);
    EXPECT_EQ(cyc_ramview_state(0), CYC_VIEW_INVALID);
    cyc_ramview_stats(&s1);
    EXPECT_EQ(s1.validated - s0.validated, 2u);
    EXPECT_EQ(s1.rejected - s0.rejected, 1u);
    EXPECT_EQ(s1.invalidated - s0.invalidated, 1u);
    // The same value again is no change: nothing is invalidated.
    cyc_cpu_write(0x0301, 0x11, 0);
    EXPECT_EQ(cyc_ramview_state(1), CYC_VIEW_VALID);

    // A value no view assumed is a volatile store, named with the image of
    // the row's first view.
    const uint32_t volatiles = cyc_capture.volatile_count;
    cyc_cpu_write(0x0301, 0x22, 0);
    EXPECT_EQ(cyc_ramview_state(0), CYC_VIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_state(1), CYC_VIEW_UNKNOWN);
    ASSERT_EQ(cyc_capture.volatile_count, volatiles + 1);
    bool found = false;
    for (uint32_t i = 0; i < cyc_capture.volatile_capacity; i++) {
        const CycCaptureVolatile& v = cyc_capture.volatiles[i];
        if (v.used && v.address == 0x0301 && v.value == 0x22)
            found = v.image_hash == 0xCAFE0001 && v.count == 1;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);

    // After a state load every view is unknown again.
    put(0x0300, bytes_inc10, 3);
    EXPECT_EQ(cyc_ramview_find(0x0300), 0);
    cyc_ramview_revalidate();
    EXPECT_EQ(cyc_ramview_state(0), CYC_VIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_state(1), CYC_VIEW_UNKNOWN);
    EXPECT_EQ(view_list(), "# RAM views: index hash first-last entries folded-bytes runs state\n"
                           "view 0 1234ABCD 0300-0300 1 3 1 unknown\n"
                           "view 1 5678EF01 0300-0300 1 3 1 unknown\n");
}

TEST(RamViews, SliceRunnerRunsAValidViewAndCountsItsCycles)
{
    ViewsScope scope(VIEWS, 1);
    ASSERT_TRUE(boot(nrom()));
    cyc_cpu_reset_kick();
    put(0x0300, bytes_inc10, 3);
    // As after a JSR $0300 from $8000.
    cyc_hw.ram[0x1FD] = 0x80;
    cyc_hw.ram[0x1FC] = 0x02;
    cyc_cpu.s = 0xFB;
    cyc_cpu.pc = 0x0300;
    const uint8_t before = cyc_hw.ram[0x10];
    CycExecCounters c0, c1;
    cyc_exec_counters(&c0);
    cyc_run_slice();
    cyc_exec_counters(&c1);
    EXPECT_EQ(view_runs, 1u);
    EXPECT_EQ(cyc_hw.ram[0x10], uint8_t(before + 1));
    EXPECT_EQ(cyc_cpu.pc, 0x8003);
    EXPECT_EQ(c1.ram_view_cycles - c0.ram_view_cycles, 5u + 6u);
    EXPECT_EQ(c1.native_cycles - c0.native_cycles, 5u + 6u);
    EXPECT_EQ(c1.ram_instructions, c0.ram_instructions);
    CycRamViewStats s;
    cyc_ramview_stats(&s);
    EXPECT_EQ(s.entries, 1u);
    EXPECT_EQ(s.cycles, 11u);

    // Without native code the same routine is interpreted RAM code.
    cyc_native_enabled = false;
    cyc_cpu.s = 0xFB;
    cyc_cpu.pc = 0x0300;
    cyc_run_slice();
    cyc_native_enabled = true;
    cyc_exec_counters(&c0);
    EXPECT_EQ(view_runs, 1u);
    EXPECT_EQ(c0.ram_instructions - c1.ram_instructions, 1u);
}

TEST(RamViews, PrgRamViewsOnPlainMmc1AreWatchedThroughTheCartridge)
{
    ViewsScope scope(VIEWS, 3);
    ASSERT_TRUE(boot(mmc1()));
    cyc_cpu_reset_kick();
    ASSERT_EQ(cyc_ramview_state(2), CYC_VIEW_UNKNOWN);
    ASSERT_NE(cyc_cart_window_watch, nullptr);
    EXPECT_EQ(cyc_ram_row(0x6000), 2048);
    ASSERT_TRUE(cyc_mmc1_ram_view_ok());
    put(0x6000, bytes_inc10, 3);
    EXPECT_EQ(cyc_ramview_find(0x6000), 2);
    cyc_cpu_write(0x6001, 0x44, 0);
    EXPECT_EQ(cyc_ramview_state(2), CYC_VIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_find(0x6000), -1);
    // On a board without the window the same view cannot be served.
    ASSERT_TRUE(boot(nrom()));
    EXPECT_EQ(cyc_ramview_state(2), CYC_VIEW_UNUSABLE);
    EXPECT_EQ(cyc_cart_window_watch, nullptr);
    EXPECT_EQ(cyc_ramview_valid_count(), 2);
}
