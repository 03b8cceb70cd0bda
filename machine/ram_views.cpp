// RAM views: translated code for routines the game copies into RAM, served
// only while the RAM still holds the bytes the translation assumed (the
// folded bytes). A view is validated against live memory before its first
// use and falls back to unknown as soon as a store changes one of its
// folded bytes. This system compiles no views; the mechanism runs over the
// empty table and code in RAM stays on the interpreter.
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/cart_link.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

// Finds and runs translated code for a RAM address by way of two indexes over the view table:
// views by the row they can be entered at, and views by the rows whose bytes they fold.
// cyc_ramview_init must run once the cartridge is set up, since the board decides which addresses
// have rows. A lookup then turns a pc into a view that matches memory, the run loop executes it
// and looks up again at the pc it ended on. Stores to folded rows come back through the watch
// callbacks and reset view states. All of this shares the one runtime record and the watch maps.
CycRamViewSource cyc_ramview_source = {cyc_ramview_table, cyc_ramview_table_count};
uint64_t cyc_ramview_cycles;

// Set only after indexes were built for a non-empty table; it is true even when every view in that
// table is unusable.
bool cyc_ramview_indexed;

namespace {

constexpr unsigned CONSOLE_ROWS = 2048;
// Rows number console RAM first, then PRG-RAM, so row 2048 is the first PRG-RAM byte, at CPU
// address 0x6000.
constexpr unsigned WINDOW_ROWS = CYC_RAM_ROWS - CONSOLE_ROWS;

// One entry per pair of view and folded byte: a byte folded by two views has two entries in its
// row, which may expect different values.
struct FoldEntry
{
    uint32_t view;
    uint8_t expected;
};

// The arrays belong to this record and are released by free_tables; the view table itself is
// borrowed from the source and is not freed.
struct ViewRuntime
{
    const CycRamView* views;
    unsigned count;
    // One CYC_VIEW_ state per view id.
    uint8_t* states;
    unsigned usable;
    // Per row, the views with an entry there and the (view, byte) pairs of
    // the views that fold it: prefix sums over the rows and the items.
    uint32_t* entry_start;
    // Ids within a row stand in view order, so a lookup tries the lowest id first.
    uint32_t* entry_ids;
    uint32_t* fold_start;
    FoldEntry* fold_items;
    // With disk set, 0x6000-0xDFFF has rows; with mmc1_window only 0x6000-0x7FFF does.
    bool disk;
    bool mmc1_window;
    // Raised when a store hits a folded byte of a valid view, which need not be the view now
    // running.
    bool store_hit;
    uint64_t entered, validated, rejected, invalidated, block_exits;
    uint64_t entered_this_frame, validated_this_frame;
};
ViewRuntime rt;

// The window part of the write-watch map: one byte per PRG-RAM row.
uint8_t window_watch[WINDOW_ROWS];

// Also the cleanup after a half-finished build: free accepts null, and the cleared pointers are
// what the lookup and the store watch test before using an index.
void free_tables()
{
    std::free(rt.states);
    std::free(rt.entry_start);
    std::free(rt.entry_ids);
    std::free(rt.fold_start);
    std::free(rt.fold_items);
    rt.states = nullptr;
    rt.entry_start = nullptr;
    rt.entry_ids = nullptr;
    cyc_ramview_indexed = false;
    rt.fold_start = nullptr;
    rt.fold_items = nullptr;
}

uint8_t row_byte(unsigned row)
{
    return row < CONSOLE_ROWS ? cyc_hw.ram[row] : cyc_cart.prg_ram[row - CONSOLE_ROWS];
}

// Inverse of cyc_ram_row: row 2048 (0x800) + 0x5800 gives 0x6000.
uint16_t row_address(unsigned row)
{
    return uint16_t(row < CONSOLE_ROWS ? row : row + 0x5800);
}

void ram_watch(uint32_t offset, uint8_t value)
{
    cyc_ramview_store_watch(offset, value);
}

void window_store(unsigned row, uint8_t value, unsigned)
{
    cyc_ramview_store_watch(row, value);
}

// fold_bytes holds the bytes of all runs end to end, so the position carries on across runs: with
// runs of 3 and 2 bytes, the second is compared with bytes 3 and 4. Only usable views may come
// here, because the row is not checked for -1. A view without folds matches at once.
bool validate(const CycRamView& v)
{
    unsigned at = 0;
    for (unsigned f = 0; f < v.fold_count; f++) {
        const int first = cyc_ram_row(v.folds[f][0]);
        for (unsigned k = 0; k < v.folds[f][1]; k++, at++)
            if (row_byte(unsigned(first) + k) != v.fold_bytes[at])
                return false;
    }
    return true;
}

// Counts per row into prefix sums: start[row]..start[row + 1] index the items.
uint32_t* prefix_sums(const uint32_t* counts)
{
    uint32_t* start = static_cast<uint32_t*>(std::calloc(CYC_RAM_ROWS + 1, sizeof(uint32_t)));
    if (!start)
        return nullptr;
    for (unsigned r = 0; r < CYC_RAM_ROWS; r++)
        start[r + 1] = start[r] + counts[r];
    return start;
}

// Two passes over the usable views: the first counts items per row to size the arrays, the second
// places them. Both must skip the same views, or the fill would run past its row's share. On
// failure the partial arrays stay in rt for the caller to free.
bool build_indexes()
{
    uint32_t* entry_counts = static_cast<uint32_t*>(std::calloc(CYC_RAM_ROWS, sizeof(uint32_t)));
    uint32_t* fold_counts = static_cast<uint32_t*>(std::calloc(CYC_RAM_ROWS, sizeof(uint32_t)));
    bool ok = entry_counts && fold_counts;
    for (unsigned id = 0; ok && id < rt.count; id++) {
        if (rt.states[id] == CYC_VIEW_UNUSABLE)
            continue;
        const CycRamView& v = rt.views[id];
        for (unsigned e = 0; e < v.entry_count; e++)
            entry_counts[cyc_ram_row(v.entries[e])]++;
        for (unsigned f = 0; f < v.fold_count; f++)
            for (unsigned k = 0; k < v.folds[f][1]; k++)
                fold_counts[unsigned(cyc_ram_row(v.folds[f][0])) + k]++;
    }
    if (ok) {
        rt.entry_start = prefix_sums(entry_counts);
        rt.fold_start = prefix_sums(fold_counts);
        ok = rt.entry_start && rt.fold_start;
    }
    if (ok) {
        // The extra element keeps the size above zero, since calloc may return null for an empty
        // request and that would read as a failure.
        rt.entry_ids = static_cast<uint32_t*>(std::calloc(rt.entry_start[CYC_RAM_ROWS] + 1, sizeof(uint32_t)));
        rt.fold_items = static_cast<FoldEntry*>(std::calloc(rt.fold_start[CYC_RAM_ROWS] + 1, sizeof(FoldEntry)));
        ok = rt.entry_ids && rt.fold_items;
    }
    if (ok) {
        // Fill in view order, reusing the counts as fill positions.
        std::memset(entry_counts, 0, CYC_RAM_ROWS * sizeof(uint32_t));
        std::memset(fold_counts, 0, CYC_RAM_ROWS * sizeof(uint32_t));
        for (unsigned id = 0; id < rt.count; id++) {
            if (rt.states[id] == CYC_VIEW_UNUSABLE)
                continue;
            const CycRamView& v = rt.views[id];
            for (unsigned e = 0; e < v.entry_count; e++) {
                const unsigned row = unsigned(cyc_ram_row(v.entries[e]));
                // If the row starts at 5, its first view goes to slot 5 and the next to slot 6, as
                // the count moves on with each fill.
                rt.entry_ids[rt.entry_start[row] + entry_counts[row]++] = id;
            }
            unsigned at = 0;
            for (unsigned f = 0; f < v.fold_count; f++) {
                const unsigned first = unsigned(cyc_ram_row(v.folds[f][0]));
                for (unsigned k = 0; k < v.folds[f][1]; k++, at++) {
                    const unsigned row = first + k;
                    rt.fold_items[rt.fold_start[row] + fold_counts[row]++] = FoldEntry{id, v.fold_bytes[at]};
                    if (row < CONSOLE_ROWS)
                        cyc_write_watch[row] = 1;
                    else
                        window_watch[row - CONSOLE_ROWS] = 1;
                }
            }
        }
    }
    std::free(entry_counts);
    std::free(fold_counts);
    return ok;
}

} // namespace

// Returns -1 for an address without a row. The mirrors of console RAM from 0x0800 up get none, so
// code running there finds no view.
int cyc_ram_row(uint16_t addr)
{
    if (addr < 0x0800)
        return addr;
    if (addr >= 0x6000) {
        if (rt.disk && addr < 0xE000)
            return addr - 0x5800;
        if (rt.mmc1_window && addr < 0x8000)
            return addr - 0x5800;
    }
    return -1;
}

bool cyc_ramview_usable(const CycRamView* view)
{
    if (!view)
        return false;
    for (unsigned e = 0; e < view->entry_count; e++)
        if (cyc_ram_row(view->entries[e]) < 0)
            return false;
    for (unsigned f = 0; f < view->fold_count; f++) {
        const unsigned addr = view->folds[f][0], len = view->folds[f][1];
        // The zero test comes first because the end is computed as addr + len - 1; a run may end
        // at 0xFFFF but not wrap.
        if (len == 0 || addr + len - 1 > 0xFFFF)
            return false;
        const unsigned last = addr + len - 1;
        const int first_row = cyc_ram_row(uint16_t(addr)), last_row = cyc_ram_row(uint16_t(last));
        // Both ends need rows, and the rows must be as far apart as the addresses, because
        // validation and indexing step through rows from the first one.
        if (first_row < 0 || last_row < 0 || unsigned(last_row - first_row) != len - 1)
            return false;
        // A run stays in the console RAM or in the window, never both.
        if ((unsigned(first_row) < CONSOLE_ROWS) != (unsigned(last_row) < CONSOLE_ROWS))
            return false;
        // With the next test this keeps folded bytes out of the stack page: a run of 0x20 bytes at
        // 0xF0 would end at 0x10F and is refused here, one starting in 0x100-0x1FF there.
        if (addr < 0x100 && last >= 0x100)
            return false;
        if (addr >= 0x100 && addr < 0x200)
            return false;
    }
    return true;
}

void cyc_ramview_init()
{
    free_tables();
    // Must follow free_tables, as clearing the record first would lose the pointers to the old
    // arrays.
    rt = ViewRuntime{};
    rt.views = cyc_ramview_source.views;
    rt.count = rt.views ? cyc_ramview_source.count : 0;
    rt.disk = cyc_cart.mapper == 20;
    rt.mmc1_window = cyc_mmc1_plain_board();
    cyc_ramview_cycles = 0;

    std::memset(cyc_write_watch, 0, sizeof cyc_write_watch);
    std::memset(window_watch, 0, sizeof window_watch);
    cyc_write_watch_fn = ram_watch;
    cyc_cart_window_watch = nullptr;
    cyc_cart_window_watch_fn = window_store;

    // With no views the item arrays stay null, so lookups return -1 and the store watch returns
    // early.
    if (rt.count == 0) {
        rt.entry_start = static_cast<uint32_t*>(std::calloc(CYC_RAM_ROWS + 1, sizeof(uint32_t)));
        rt.fold_start = static_cast<uint32_t*>(std::calloc(CYC_RAM_ROWS + 1, sizeof(uint32_t)));
        return;
    }
    rt.states = static_cast<uint8_t*>(std::malloc(rt.count));
    if (!rt.states) {
        rt.count = 0;
        return;
    }
    bool window_entries = false;
    for (unsigned id = 0; id < rt.count; id++) {
        const CycRamView& v = rt.views[id];
        const bool usable = cyc_ramview_usable(&v);
        rt.states[id] = usable ? CYC_VIEW_UNKNOWN : CYC_VIEW_UNUSABLE;
        if (!usable)
            continue;
        rt.usable++;
        for (unsigned e = 0; e < v.entry_count; e++)
            if (v.entries[e] >= 0x6000 && rt.mmc1_window)
                window_entries = true;
    }
    if (!build_indexes()) {
        // Without its indexes no view can be found; stores are not watched.
        free_tables();
        rt.usable = 0;
        std::memset(cyc_write_watch, 0, sizeof cyc_write_watch);
        return;
    }
    cyc_ramview_indexed = rt.entry_start && rt.entry_ids;
    // The cartridge checks its PRG-RAM stores against the window part only
    // while some view may run from there.
    if (window_entries)
        cyc_cart_window_watch = window_watch;
}

// A valid view is returned without comparing bytes, since watched stores would have changed its
// state. Only when there is none are the unknown ones compared, in view order, until one matches.
int cyc_ramview_find(uint16_t pc)
{
    const int row = cyc_ram_row(pc);
    if (row < 0 || !rt.entry_start || !rt.entry_ids)
        return -1;
    // Asked at every lookup, as a view's state records only its bytes and not whether the board
    // allows running from the window now.
    if (unsigned(row) >= CONSOLE_ROWS && rt.mmc1_window && !cyc_mmc1_ram_view_ok())
        return -1;
    const uint32_t begin = rt.entry_start[row], end = rt.entry_start[row + 1];
    for (uint32_t i = begin; i < end; i++)
        if (rt.states[rt.entry_ids[i]] == CYC_VIEW_VALID)
            return int(rt.entry_ids[i]);
    for (uint32_t i = begin; i < end; i++) {
        const uint32_t id = rt.entry_ids[i];
        if (rt.states[id] != CYC_VIEW_UNKNOWN)
            continue;
        if (validate(rt.views[id])) {
            rt.states[id] = CYC_VIEW_VALID;
            rt.validated++;
            rt.validated_this_frame++;
            return int(id);
        }
        // Stays invalid, and so is not compared again, until a store to one of its folded rows or
        // a revalidation makes it unknown.
        rt.states[id] = CYC_VIEW_INVALID;
        rt.rejected++;
    }
    return -1;
}

// Chains from view to view while the pc left behind is an entry of a matching one. A view that
// overwrote its own folded bytes is compared again before it can be re-entered.
void cyc_ramview_run(int view)
{
    while (view >= 0 && unsigned(view) < rt.count) {
        rt.entered++;
        rt.entered_this_frame++;
        rt.store_hit = false;
        const CycRamView& v = rt.views[view];
        // Chosen by the pc before the run. Stopping the span afterwards pays the cycles still owed
        // to the devices before the next lookup.
        if (cyc_cpu.pc >= 0x6000 && cyc_cpu.pc < 0x8000) {
            cyc_span_setup();
            v.run();
            cyc_span_stop();
        } else {
            v.run();
        }
        // Counts runs with such a store, not the stores themselves.
        if (rt.store_hit)
            rt.block_exits++;
        if (cyc_run.stop || cyc_break_out || cyc_cpu.jammed)
            return;
        view = cyc_ramview_find(cyc_cpu.pc);
    }
}

// The state changes do not depend on the value: a valid view becomes unknown even if the expected
// byte was stored, and an invalid one gets another chance to match.
void cyc_ramview_store_watch(unsigned row, uint8_t value)
{
    if (row >= CYC_RAM_ROWS || !rt.fold_start || !rt.fold_items)
        return;
    bool expected = false;
    int first_view = -1;
    for (uint32_t i = rt.fold_start[row]; i < rt.fold_start[row + 1]; i++) {
        const FoldEntry& f = rt.fold_items[i];
        if (first_view < 0)
            first_view = int(f.view);
        // One agreeing view is enough: if two views expect 0x4C and 0x20, storing 0x20 is not
        // captured, while 0x60 is, under the first view's image hash.
        if (f.expected == value)
            expected = true;
        if (rt.states[f.view] == CYC_VIEW_VALID) {
            rt.states[f.view] = CYC_VIEW_UNKNOWN;
            rt.invalidated++;
            rt.store_hit = true;
        } else if (rt.states[f.view] == CYC_VIEW_INVALID) {
            rt.states[f.view] = CYC_VIEW_UNKNOWN;
        }
    }
    // A store of a value no view assumed is what the next translation must
    // treat as variable.
    if (first_view >= 0 && !expected && cyc_capture_on())
        cyc_capture_volatile(row_address(row), value, rt.views[first_view].image_hash, 1);
}

// Invalid views return to unknown as well, so each is compared with live memory at its next
// lookup.
void cyc_ramview_revalidate()
{
    for (unsigned id = 0; id < rt.count; id++)
        if (rt.states[id] != CYC_VIEW_UNUSABLE)
            rt.states[id] = CYC_VIEW_UNKNOWN;
    rt.store_hit = false;
}

// Gives the number of usable views whatever their present state, not of those now in the valid
// state.
int cyc_ramview_valid_count()
{
    return int(rt.usable);
}

void cyc_ramview_frame_reset()
{
    rt.entered_this_frame = 0;
    rt.validated_this_frame = 0;
}

// Returns -1 for an id out of range or when no states are allocated.
int cyc_ramview_state(int view)
{
    if (view < 0 || unsigned(view) >= rt.count || !rt.states)
        return -1;
    return rt.states[view];
}

void cyc_ramview_stats(CycRamViewStats* out)
{
    if (!out)
        return;
    out->compiled = rt.count;
    out->usable = rt.usable;
    out->cycles = cyc_ramview_cycles;
    out->entries = rt.entered;
    out->validated = rt.validated;
    out->rejected = rt.rejected;
    out->invalidated = rt.invalidated;
    out->block_exits = rt.block_exits;
}
