// HR diagnostic counters: where the machine's time goes. A few increments per
// full-clock cycle, printed once at process exit as lines beginning "HR_".
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "machine/cart.h"
#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "units/units.h"

// Collects cycle and instruction counts by access kind, refusal reason and interrupt context, and
// prints them as a report. Counting calls add to one static record, while span statistics and site
// counters are kept outside it and read when totals are needed. Context figures are differences
// between two flushes, so a flush has to come before the context changes or a report is printed.
// Reset registers the exit report and takes fresh baselines without clearing totals, and rebase
// realigns the baselines after a state load. While this stream is null, output goes to stdout.
FILE* cyc_hr_out;
CycHrSites cyc_hr_sites;

namespace {

// Indexed by access kind, so the order must follow the CYC_KIND_ values; a missing name at the end
// would leave a null pointer that the report passes to printf.
const char* const KIND_NAMES[CYC_KIND_COUNT] = {
    "none", "ram_r", "ram_w", "rom_fold", "fetch_rom", "code_ram", "io_r", "io_w", "watch_w", "fetch_interp",
};

// Indexed by span reason, in the order of the enumeration. The same strings label both the printed
// report and the rows handed out by cyc_hr_full_clock_reasons.
const char* const REASON_NAMES[CYC_SPAN_REASON_COUNT] = {
    "disabled", "int_pending", "observer", "tick_not_1", "board", "irq_line", "board_deadline",
    "nmi_edge", "nmi_input", "apu_oamdma", "apu_dmc", "apu_frameirq", "apu_other", "ppu_blank",
    "ppu_general", "ppu_unknown", "ppu_idle_end", "ppu_mmc3_a12", "ppu_line_249", "ppu_limit_nonzero",
    "region",
};

const char* const IO_READ_NAMES[10] = {
    "2002", "2007", "ppu_other", "4015", "4016_7", "apu_io_other", "4020_5fff", "6000_7fff", "rom_8000", "ram",
};

const char* const IO_WRITE_NAMES[21] = {
    "2000", "2001", "2002", "2003", "2004", "2005", "2006", "2007", "4014", "apu_regs", "4016",
    "4018_5fff", "6000_7fff", "8000", "8001", "a000", "a001", "c000", "c001", "e000", "e001",
};

// The PPU column order is the one spelled out in the HR_reason_x_ppu heading: 0 is blank, 2 is
// unknown and 6 is limit_nonzero.
constexpr unsigned PPU_REASONS = 7;
constexpr unsigned CONTEXT_DEPTH = 16;
// 0x8000 slots for addresses below $8000, then 0x40000 slots for PRG ROM offsets.
constexpr uint32_t PC_HIST_SLOTS = 0x48000;

struct HrCounters
{
    uint64_t full[6][CYC_SPAN_REASON_COUNT][PPU_REASONS]; // [kind 1..5][span reason][PPU reason]
    // OAM cycles are counted in both fields, so dma_oam is a part of dma and the two must not be
    // added.
    uint64_t dma, dma_oam;
    uint64_t frames;

    // Interrupt contexts: 0 main, 1 nmi, 2 irq.
    unsigned context;
    unsigned stack[CONTEXT_DEPTH];
    unsigned depth;
    uint64_t nmi_entries, irq_entries;
    // Span and DMA cycles are also contained in ctx_cycles; the report subtracts them to get the
    // full-clock share.
    uint64_t ctx_cycles[3], ctx_span[3], ctx_dma[3], ctx_insn[3];
    // Counter values at the last flush, the starting point of the next difference.
    uint64_t last_cycles, last_span, last_dma, last_insn;
    // Offset that keeps instruction_total() continuous when a state load changes the counters it
    // adds up.
    uint64_t insn_base;

    bool registered;
    // Both histogram arrays exist or neither does; cyc_hr_reset drops the pair if one allocation
    // fails.
    uint32_t* hist_count;
    uint64_t* hist_cycles;
    uint32_t prev_slot;
    uint64_t prev_start;
    bool prev_valid;
    char hist_path[4096];

    CycPrgGuardStats guard;
};

HrCounters hr;

// Includes the instructions of a span still running, so the total is current even in the middle of
// a span.
uint64_t instruction_total()
{
    return hr.insn_base + cyc_span_stats.instructions + cyc_span_open_instructions() + cyc_hr_sites.guest_instructions;
}

uint64_t kind_total(unsigned kind)
{
    uint64_t sum = 0;
    for (unsigned r = 0; r < CYC_SPAN_REASON_COUNT; r++)
        for (unsigned p = 0; p < PPU_REASONS; p++)
            sum += hr.full[kind][r][p];
    return sum;
}

// Kinds 1 to 5 are the ones stored with a reason; the others are counted per site and have no row
// here.
uint64_t reason_total(unsigned reason)
{
    uint64_t sum = 0;
    for (unsigned k = 1; k <= 5; k++)
        for (unsigned p = 0; p < PPU_REASONS; p++)
            sum += hr.full[k][reason][p];
    return sum;
}

// Device reads and writes are summed from their per-address cells and three more kinds have a
// single cell; what remains comes from the reason matrix.
uint64_t site_value(unsigned kind)
{
    switch (kind) {
    case CYC_KIND_NONE: return cyc_hr_sites.kind_none;
    case CYC_KIND_IO_R: {
        uint64_t s = 0;
        for (uint64_t v : cyc_hr_sites.io_read)
            s += v;
        return s;
    }
    case CYC_KIND_IO_W: {
        uint64_t s = 0;
        for (uint64_t v : cyc_hr_sites.io_write)
            s += v;
        return s;
    }
    case CYC_KIND_WATCH_W: return cyc_hr_sites.kind_watch;
    case CYC_KIND_FETCH_INTERP: return cyc_hr_sites.kind_fetch_interp;
    default: return kind_total(kind);
    }
}

void report_at_exit()
{
    cyc_hr_report();
}

} // namespace

const char* cyc_access_kind_name(unsigned kind)
{
    return kind < CYC_KIND_COUNT ? KIND_NAMES[kind] : nullptr;
}

const char* cyc_span_reason_name(unsigned reason)
{
    return reason < CYC_SPAN_REASON_COUNT ? REASON_NAMES[reason] : nullptr;
}

// Files one cycle under why no span could cover it: the refusal reason while spans are switched
// on, else the reason they are off. Out-of-range reasons are folded into a valid column, but kind
// is used as an index unchecked and must be at most 5.
void cyc_hr_count_span_kind(unsigned kind)
{
    unsigned reason = cyc_span.fast_on ? cyc_span.refusal_reason : cyc_span.disabled_reason;
    if (reason >= CYC_SPAN_REASON_COUNT)
        reason = CYC_SPAN_DISABLED;
    unsigned ppu = cyc_ppu_span_stop_reason();
    if (ppu >= PPU_REASONS)
        ppu = 2; // "unknown"
    hr.full[kind][reason][ppu]++;
}

// Hands out the counter itself, so a caller can add to it without repeating the lookup. The span
// reason is sampled now; a cell kept after that reason changes would go on counting under the old
// one.
uint64_t* cyc_hr_far_deadline_cell(unsigned kind)
{
    unsigned reason = cyc_span.fast_on ? cyc_span.refusal_reason : cyc_span.disabled_reason;
    if (reason >= CYC_SPAN_REASON_COUNT)
        reason = CYC_SPAN_DISABLED;
    // The PPU reason of a deadline at least a cycle away.
    return &hr.full[kind][reason][6];
}

void cyc_hr_count_cycle(uint16_t addr, unsigned kind)
{
    cyc_hr_count_cycle_inline(addr, kind);
}

void cyc_hr_count_instruction()
{
    cyc_hr_sites.guest_instructions++;
}

void cyc_hr_count_dma(bool oam)
{
    hr.dma++;
    if (oam)
        hr.dma_oam++;
}

// Counts a whole run of OAM cycles at once, with the same result as that many
// cyc_hr_count_dma(true) calls.
void cyc_hr_count_dma_run(unsigned oam_cycles)
{
    hr.dma += oam_cycles;
    hr.dma_oam += oam_cycles;
}

void cyc_hr_count_frame()
{
    hr.frames++;
}

// Charges everything since the last flush to the current context, then moves the baselines up.
// Calling it twice in a row therefore adds nothing the second time.
void cyc_hr_context_flush()
{
    uint64_t insn = instruction_total();
    uint64_t now = cyc_hw.cycles + cyc_span_open_cycles();
    // A cycle count below its baseline would wrap to a huge unsigned difference, so that stretch
    // is dropped. The DMA and instruction differences have no such guard: hr.dma only grows, and
    // cyc_hr_rebase keeps the instruction total continuous.
    if (now >= hr.last_cycles)
        hr.ctx_cycles[hr.context] += now - hr.last_cycles;
    // The open span's cycles are in both this sum and the one above, so the span share stays
    // comparable with the cycle share.
    uint64_t spans = cyc_span_stats.cycles + cyc_span_open_cycles();
    if (spans >= hr.last_span)
        hr.ctx_span[hr.context] += spans - hr.last_span;
    hr.ctx_dma[hr.context] += hr.dma - hr.last_dma;
    hr.ctx_insn[hr.context] += insn - hr.last_insn;
    hr.last_cycles = now;
    hr.last_span = spans;
    hr.last_dma = hr.dma;
    hr.last_insn = insn;
}

void cyc_hr_context_push(uint16_t vector)
{
    // Flushing first leaves the time up to the interrupt with the code that was interrupted.
    cyc_hr_context_flush();
    if (vector == 0xFFFA)
        hr.nmi_entries++;
    else if (vector == 0xFFFE)
        hr.irq_entries++;
    // Past 16 nested entries the interrupted context is not saved.
    if (hr.depth < CONTEXT_DEPTH)
        hr.stack[hr.depth++] = hr.context;
    // An NMI inside an IRQ goes from 0 to 2 to 1, with 0 and then 2 on the stack; the pops bring
    // back 2, then 0. Any other vector counts as main.
    hr.context = vector == 0xFFFA ? 1 : vector == 0xFFFE ? 2 : 0;
}

// Charges the handler's time before leaving it. With an empty stack the context falls back to
// main, so a return without a matching entry does not underflow the depth.
unsigned cyc_hr_context_pop()
{
    cyc_hr_context_flush();
    hr.context = hr.depth ? hr.stack[--hr.depth] : 0;
    return hr.context;
}

// The exit handler and the histogram are set up on the first call only. Later calls restart the
// baselines and the context stack but leave the accumulated totals alone, so the exit report
// covers every power-on of the process.
void cyc_hr_reset()
{
    if (!hr.registered) {
        hr.registered = true;
        std::atexit(report_at_exit);
        const char* path = std::getenv("HR_PCHIST");
        // A path that would not fit with its terminator is ignored whole instead of being cut
        // short, and no histogram is kept.
        if (path && *path && std::strlen(path) < sizeof hr.hist_path) {
            std::strcpy(hr.hist_path, path);
            hr.hist_count = static_cast<uint32_t*>(std::calloc(PC_HIST_SLOTS, sizeof(uint32_t)));
            hr.hist_cycles = static_cast<uint64_t*>(std::calloc(PC_HIST_SLOTS, sizeof(uint64_t)));
            if (hr.hist_count && hr.hist_cycles) {
                cyc_span.pc_hist_on = 1;
            } else {
                // One of the two may have been allocated; freeing the null one does nothing.
                std::free(hr.hist_count);
                std::free(hr.hist_cycles);
                hr.hist_count = nullptr;
                hr.hist_cycles = nullptr;
            }
        }
    }
    // The switch outlives the span record's clear at power-on.
    cyc_span.pc_hist_on = hr.hist_count ? 1 : 0;
    // Baselines start from the present counter values, so nothing counted earlier is charged to
    // the new main context.
    hr.last_cycles = cyc_hw.cycles;
    hr.last_dma = hr.dma;
    hr.last_insn = instruction_total();
    hr.last_span = cyc_span_stats.cycles;
    hr.depth = 0;
    hr.context = 0;
    hr.prev_valid = false;
}

// Solves for the base that makes instruction_total() equal the last flushed value. With last_insn
// 1000 and loaded counters adding up to 300, the base becomes 700. If they add up to 1500 the base
// wraps, and the unsigned sum still comes out as 1000. Instructions run since the last flush are
// not carried over, so flush before the counters are replaced.
void cyc_hr_rebase()
{
    // Keep the instruction total continuous across a state load.
    hr.insn_base = hr.last_insn - (cyc_span_stats.instructions + cyc_span_open_instructions() + cyc_hr_sites.guest_instructions);
    hr.last_cycles = cyc_hw.cycles + cyc_span_open_cycles();
    hr.last_span = cyc_span_stats.cycles + cyc_span_open_cycles();
    hr.last_dma = hr.dma;
    // Has to follow the new base, since the total is computed from it.
    hr.last_insn = instruction_total();
    hr.prev_valid = false;
}

// Called as an instruction starts, and settles the cost of the one before it. The arrays are used
// without a null check, so call this only while pc_hist_on is set.
void cyc_hr_pc_hist(uint16_t pc)
{
    uint64_t now = cyc_hw.cycles + cyc_span_open_cycles();
    // Each instruction's cost lands on the instruction that took it; an
    // implausibly long one (a long DMA, a state load) adds nothing.
    if (hr.prev_valid && now >= hr.prev_start && now - hr.prev_start < 4096)
        hr.hist_cycles[hr.prev_slot] += now - hr.prev_start;
    // ROM code is filed by its PRG offset, so one address in two banks gets two slots. For $C123
    // the page index is 4; with that page at offset 0x1C000 the slot is 0x8000 + 0x1C123 =
    // 0x24123. The mask keeps the offset below 0x40000, so the highest slot is 0x47FFF, the last
    // one.
    uint32_t slot = pc < 0x8000 ? pc : 0x8000 + ((cyc_cart.prg_off[(pc >> 12) & 7] & 0x3F000) | (pc & 0xFFF));
    hr.hist_count[slot]++;
    hr.prev_slot = slot;
    hr.prev_start = now;
    // Reset and rebase clear this flag, so the first instruction after them has no predecessor to
    // charge.
    hr.prev_valid = true;
}

// Returns the largest nonzero causes in descending order, at most max of them. The total covers
// all causes, not just the rows returned, and DMA is reported apart from it. Null rows gives only
// the count.
unsigned cyc_hr_full_clock_reasons(CycReasonCount* rows, unsigned max, uint64_t* total, uint64_t* dma)
{
    CycReasonCount cand[CYC_SPAN_REASON_COUNT + 4];
    unsigned n = 0;
    for (unsigned r = 0; r < CYC_SPAN_REASON_COUNT; r++)
        cand[n++] = {REASON_NAMES[r], reason_total(r)};
    cand[n++] = {"device_io", site_value(CYC_KIND_IO_R) + site_value(CYC_KIND_IO_W)};
    cand[n++] = {"code_watch_write", cyc_hr_sites.kind_watch};
    cand[n++] = {"interpreter_fetch", cyc_hr_sites.kind_fetch_interp};
    cand[n++] = {"unannotated", cyc_hr_sites.kind_none};
    uint64_t sum = 0;
    for (unsigned i = 0; i < n; i++)
        sum += cand[i].cycles;
    if (total)
        *total = sum;
    if (dma)
        *dma = hr.dma;
    unsigned out = 0;
    // Selection by repeated maximum: cycles of 5, 9 and 0 with max 4 give 9, then 5, and a return
    // of 2. The strict comparison lets the earlier candidate win a tie.
    while (out < max) {
        unsigned best = n;
        for (unsigned i = 0; i < n; i++)
            if (cand[i].cycles && (best == n || cand[i].cycles > cand[best].cycles))
                best = i;
        if (best == n)
            break;
        if (rows)
            rows[out] = cand[best];
        out++;
        // Zeroing the local copy takes the chosen entry out of the next round; the real counters
        // are untouched.
        cand[best].cycles = 0;
    }
    return out;
}

int cyc_hr_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = std::vfprintf(cyc_hr_out ? cyc_hr_out : stdout, format, ap);
    va_end(ap);
    return r;
}

// Totals are only read after the opening flush, so the report can be printed in mid-run and again
// at exit, each time with figures since the start.
void cyc_hr_report()
{
    typedef unsigned long long ull;
    cyc_hr_context_flush();

    uint64_t full_cycles = 0;
    for (unsigned k = 0; k < CYC_KIND_COUNT; k++)
        full_cycles += site_value(k);
    uint64_t end_cols[5] = {0, 0, 0, 0, 0};
    uint64_t len_rows[17] = {0};
    for (unsigned r = 0; r < 16; r++)
        for (unsigned c = 0; c < 5; c++) {
            // The span histogram is summed both ways: columns give the cause that ended a span,
            // rows its length class. Only rows 0 to 15 are read, so b16 prints as 0.
            end_cols[c] += cyc_span_stats.hist[r][c];
            len_rows[r] += cyc_span_stats.hist[r][c];
        }

    cyc_hr_printf("HR_frames frames=%llu nmi=%llu irq=%llu\n", ull(hr.frames), ull(hr.nmi_entries),
                  ull(hr.irq_entries));
    cyc_hr_printf("HR_guest instructions=%llu main=%llu nmi=%llu irq=%llu cycles_main=%llu cycles_nmi=%llu "
                  "cycles_irq=%llu\n",
                  ull(instruction_total()), ull(hr.ctx_insn[0]), ull(hr.ctx_insn[1]), ull(hr.ctx_insn[2]),
                  ull(hr.ctx_cycles[0]), ull(hr.ctx_cycles[1]), ull(hr.ctx_cycles[2]));
    uint64_t ctx_full[3];
    // What is left after spans and DMA ran on the full clock: 1000 cycles with 700 in spans and 50
    // of DMA leave 250.
    for (unsigned c = 0; c < 3; c++)
        ctx_full[c] = hr.ctx_cycles[c] - hr.ctx_span[c] - hr.ctx_dma[c];
    cyc_hr_printf("HR_full cycles=%llu ctx_main=%llu ctx_nmi=%llu ctx_irq=%llu dma=%llu dma_oam=%llu\n",
                  ull(full_cycles), ull(ctx_full[0]), ull(ctx_full[1]), ull(ctx_full[2]), ull(hr.dma),
                  ull(hr.dma_oam));
    // The native figures and the named causes are constant zeros; every OAM DMA cycle counted is
    // listed as full-clock under not_built.
    cyc_hr_printf("HR_oam_dma native_cycles=%llu native_spans=%llu full_cycles=%llu", 0ull, 0ull, ull(hr.dma_oam));
    for (const char* name : {"start", "dmc", "source", "held_io", "board_snoop", "window"})
        cyc_hr_printf(" full_%s=%llu", name, 0ull);
    cyc_hr_printf(" full_%s=%llu\n", "not_built", ull(hr.dma_oam));

    const bool pal = cyc_machine.region != 0;
    const char* decline = cyc_cart_span_decline();
    cyc_hr_printf("HR_board mapper=%u name=%s intervals=%s decline=%s region=%s extra_lines=%u\n",
                  unsigned(cyc_cart.mapper), cyc_cart_name(cyc_cart.mapper),
                  (pal || decline) ? "full_clock" : "deadline", decline ? decline : "none",
                  pal ? "pal_no_ppu_dot_schedule" : "ntsc", unsigned(cyc_machine.extra_scanlines));

    cyc_hr_printf("HR_full_site");
    for (unsigned k = 0; k < CYC_KIND_COUNT; k++)
        cyc_hr_printf(" %s=%llu", KIND_NAMES[k], ull(site_value(k)));
    cyc_hr_printf("\nHR_full_reason");
    for (unsigned r = 0; r < CYC_SPAN_REASON_COUNT; r++)
        cyc_hr_printf(" %s=%llu", REASON_NAMES[r], ull(reason_total(r)));
    cyc_hr_printf("\nHR_io_read");
    // The bounds 10 and 21 here repeat the sizes of the name tables, so a new I/O cell needs its
    // name and its bound changed together.
    for (unsigned i = 0; i < 10; i++)
        cyc_hr_printf(" %s=%llu", IO_READ_NAMES[i], ull(cyc_hr_sites.io_read[i]));
    cyc_hr_printf("\nHR_io_write");
    for (unsigned i = 0; i < 21; i++)
        cyc_hr_printf(" w%s=%llu", IO_WRITE_NAMES[i], ull(cyc_hr_sites.io_write[i]));
    cyc_hr_printf("\nHR_interval cycles=%llu ctx_main=%llu ctx_nmi=%llu ctx_irq=%llu end_limit=%llu "
                  "end_io_read=%llu end_io_write=%llu end_cs_other=%llu end_other=%llu\n",
                  ull(cyc_span_stats.cycles + cyc_span_open_cycles()), ull(hr.ctx_span[0]), ull(hr.ctx_span[1]),
                  ull(hr.ctx_span[2]), ull(end_cols[0]), ull(end_cols[1]), ull(end_cols[2]), ull(end_cols[3]),
                  ull(end_cols[4]));
    cyc_hr_printf("HR_interval_len_log2");
    for (unsigned b = 0; b <= 16; b++)
        cyc_hr_printf(" b%u=%llu", b, ull(len_rows[b]));
    cyc_hr_printf("\n");
    cyc_hr_printf("HR_reason_x_ppu (rows: primary reason; cols: ppu blank general unknown idle_end mmc3_a12 "
                  "line_249 limit_nonzero)\n");
    for (unsigned r = 0; r < CYC_SPAN_REASON_COUNT; r++) {
        // Reasons that never occurred get no row, so a reader has to match rows by name and not by
        // position.
        if (!reason_total(r))
            continue;
        cyc_hr_printf("HR_x %s", REASON_NAMES[r]);
        for (unsigned p = 0; p < PPU_REASONS; p++) {
            uint64_t s = 0;
            for (unsigned k = 1; k <= 5; k++)
                s += hr.full[k][r][p];
            cyc_hr_printf(" %llu", ull(s));
        }
        cyc_hr_printf("\n");
    }
    cyc_ppu_print_counters();
    cyc_apu_print_counters();
    cyc_wait_report();
    std::fflush(cyc_hr_out ? cyc_hr_out : stdout);

    // The PC histogram goes to its file only from the real exit report.
    if (cyc_span.pc_hist_on && hr.hist_count && hr.hist_path[0] && !cyc_hr_out) {
        // Written whole through a temporary file, so a failure keeps an earlier histogram.
        std::string text;
        char line[64];
        for (uint32_t s = 0; s < PC_HIST_SLOTS; s++)
            if (hr.hist_count[s] || hr.hist_cycles[s]) {
                // Slot in hex, then cycles, then hits. The longest possible line is under 40
                // characters, so it is never truncated and n is the exact length to append.
                int n = std::snprintf(line, sizeof line, "%05X %llu %u\n", unsigned(s), ull(hr.hist_cycles[s]),
                                      unsigned(hr.hist_count[s]));
                text.append(line, size_t(n));
            }
        char err[512];
        // A failed write is only reported on stderr; the counters printed above are already
        // flushed.
        if (!plat_file_replace(hr.hist_path, text.data(), text.size(), err, sizeof err))
            std::fprintf(stderr, "%s\n", err);
    }
}

uint64_t cyc_host_clock_ns()
{
    return plat_now_ns();
}

const char* cyc_guard_clock_name()
{
    return "host-monotonic-nanoseconds";
}

// Calls 1, 257, 513 and so on return a start time; the rest return 0, which tells
// cyc_guard_time_end to skip the timing.
uint64_t cyc_guard_time_begin()
{
    hr.guard.calls++;
    // Time the first call and every 256th after it.
    if ((hr.guard.calls - 1) % 256 != 0)
        return 0;
    uint64_t t = cyc_host_clock_ns();
    // A clock reading of 0 looks the same as an untimed call, so it is counted as an error here
    // and gives no sample.
    if (!t)
        hr.guard.clock_errors++;
    return t;
}

// Rechecks and rejections are counted on every call, timed or not. The verdict is passed through
// unchanged, so a caller can return this call's result directly.
bool cyc_guard_time_end(uint64_t start, bool ok, bool rechecked)
{
    if (rechecked)
        hr.guard.rechecks++;
    if (!ok)
        hr.guard.rejected++;
    if (start) {
        uint64_t now = cyc_host_clock_ns();
        // A clock that ran backwards would wrap the unsigned difference and spoil the sum, so it
        // counts as an error instead of a sample.
        if (now < start) {
            hr.guard.clock_errors++;
        } else {
            hr.guard.timing_samples++;
            // Holds sampled calls only; divide by timing_samples, not calls, for a mean.
            hr.guard.sampled_ns += now - start;
        }
    }
    return ok;
}

void cyc_prg_guard_stats(CycPrgGuardStats* out)
{
    if (out)
        *out = hr.guard;
}
