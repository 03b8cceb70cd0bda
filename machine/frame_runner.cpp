// The frame runner and the slice runner: who runs the 6502 program between
// two instruction boundaries, and when a frame is over. A slice is native
// code (translated pages or a RAM view) while it can run, else one
// instruction on the interpreter; the coverage counters say which ran where.
#include <cstring>

#include "machine/cart.h"
#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/interpreter.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

int32_t cyc_frame_number;
bool cyc_native_enabled = true;
bool cyc_break_out;
void (*cyc_mid_frame_callback)();
uint64_t cyc_native_cycles_total;

namespace {

// Kept for the whole process; read by the "[path]" report.
struct Coverage
{
    uint64_t ram_view_cycles;
    uint64_t dispatch_misses;
    uint64_t ram_instructions;
    uint64_t interp_ram;  // instructions started at $0000-$1FFF
    uint64_t interp_rom;  // in mapped PRG ROM
    uint64_t interp_2000; // at $2000-$5FFF
    uint64_t interp_6000; // at $6000 and up without ROM
};
Coverage coverage;

inline void count_saturating(uint32_t& c)
{
    if (c != UINT32_MAX)
        c++;
}

[[gnu::always_inline]] inline void interpret_one()
{
    const uint16_t pc = cyc_cpu.pc;
    const bool in_rom = cyc_cart_in_prg_rom(pc);
    const bool ram_code = pc < 0x2000 || (pc >= 0x6000 && !in_rom);
    if (in_rom && cyc_miss_counters) {
        const size_t key = size_t(cyc_prg_bank_of(pc)) << 15 | (pc & 0x7FFF);
        if (key < cyc_miss_allocated)
            count_saturating(cyc_miss_counters[key]);
    }
    if (ram_code) {
        if (cyc_miss_ram_counts) {
            count_saturating(cyc_miss_ram_counts[pc]);
            if (cyc_miss_ram_opcodes) {
                uint8_t op = 0;
                cyc_machine_peek(pc, &op);
                cyc_miss_ram_opcodes[size_t(pc) * 32 + (op >> 3)] |= uint8_t(1u << (op & 7));
            }
        }
        cyc_capture_ram_insn(pc);
    }
    const uint64_t t = cyc_cpu_cycles();
    cyc_cpu_interpret_inline();
    const uint64_t spent = cyc_cpu_cycles() - t;
    if (in_rom)
        coverage.dispatch_misses++;
    else if (ram_code)
        coverage.ram_instructions++;
    if (pc < 0x2000)
        coverage.interp_ram += spent;
    else if (in_rom)
        coverage.interp_rom += spent;
    else if (pc < 0x6000)
        coverage.interp_2000 += spent;
    else
        coverage.interp_6000 += spent;
}

// True when no slice can run native code: native code is switched off, or
// the build has no translated page and no RAM view and the tables are the
// build's own. Slices then go straight to the interpreter, skipping the
// per-instruction page and view checks that could only say no.
bool nothing_native()
{
    if (!cyc_native_enabled)
        return true;
    static const bool build_has_pages = [] {
        for (const auto& variant : cyc_native_built_windows)
            for (uint8_t windows : variant)
                if (windows)
                    return true;
        return false;
    }();
    if (build_has_pages || cyc_ramview_indexed)
        return false;
    for (unsigned v = 0; v < 4; v++)
        if (cyc_native_data.variant[v] != cyc_native_built.variant[v])
            return false;
    return true;
}

// cyc_run_slice when nothing_native() holds.
inline void run_interpreted_slice()
{
    if (cyc_cpu.jammed)
        cyc_cpu_dummy_read();
    else
        interpret_one();
}

// Idle loops. A short loop in program ROM that only reads RAM or ROM (a JMP
// to itself, a flag poll) changes nothing but the counters and the cycle
// count while it runs inside one plain-cycle window: no device acts there,
// so each pass ends in the state the pass before it ended in. One pass is
// run and measured; the passes that still fit in the window are then paid
// at once, every counter the pass moved moved as many times over. The rest
// runs as before, so the event that ends the wait lands on its own cycle.
constexpr uint16_t IDLE_LOOP_BYTES = 8; // from the loop's head to its last instruction
constexpr unsigned IDLE_LOOP_INSNS = 4;
constexpr uint32_t IDLE_LOOP_MIN_WINDOW = 16; // plain cycles ahead worth a measured pass

// Heads found not to be idle loops this frame, by the low bits of the PC.
uint16_t idle_refused[64];

inline bool idle_refused_at(uint16_t head)
{
    return idle_refused[head & 63] == uint16_t(head + 1);
}

// Counters a plain pass may move: the opcode fetches, the guest
// instructions and the program ROM reads, and the RAM read cell.
bool idle_counters_ok(const CycHrSites& before)
{
    CycHrSites allowed = before;
    allowed.kind_fetch_interp = cyc_hr_sites.kind_fetch_interp;
    allowed.guest_instructions = cyc_hr_sites.guest_instructions;
    allowed.io_read[8] = cyc_hr_sites.io_read[8];
    return std::memcmp(&allowed, &cyc_hr_sites, sizeof allowed) == 0;
}

template <typename T>
void scale_delta(T& now, T before, uint64_t times)
{
    now = T(now + (now - before) * times);
}

// Called after a jump or branch back to the PC from at most
// IDLE_LOOP_BYTES further on, with a window ahead and the head not refused.
[[gnu::noinline]] void try_skip_idle_loop()
{
    const uint16_t head = cyc_cpu.pc;
    if (cyc_cpu.jammed || cyc_span.pc_hist_on || cyc_miss_counters || cyc_miss_ram_counts)
        return;
    const CycCpuState cpu = cyc_cpu;
    const CycHrSites sites = cyc_hr_sites;
    const Coverage cov = coverage;
    const uint64_t cycles = cyc_hw.cycles, ram_read = *cyc_plain_cells.ram_read,
                   ram_write = *cyc_plain_cells.ram_write;
    const uint32_t left = cyc_plain_left, pending = cyc_apu_pending_cycles, refreshes = cyc_plain_refreshes;
    unsigned n = 0;
    do {
        if (n == IDLE_LOOP_INSNS || uint16_t(cyc_cpu.pc - head) > IDLE_LOOP_BYTES ||
            !cyc_cart_in_prg_rom(cyc_cpu.pc)) {
            idle_refused[head & 63] = uint16_t(head + 1);
            return;
        }
        interpret_one();
        cyc_hooks_returned_site = -1;
        n++;
        if (cyc_run.stop || cyc_hooks_armed || cyc_cpu.jammed)
            return;
        if (cyc_plain_refreshes != refreshes || !cyc_plain_left) {
            // A full cycle before the window's end: the loop talks to a
            // device. At the window's end it only met the next event.
            if (cyc_hw.cycles - cycles < left)
                idle_refused[head & 63] = uint16_t(head + 1);
            return;
        }
    } while (cyc_cpu.pc != head);
    const uint64_t spent = cyc_hw.cycles - cycles;
    if (std::memcmp(&cpu, &cyc_cpu, sizeof cpu) != 0 || !idle_counters_ok(sites) ||
        *cyc_plain_cells.ram_write != ram_write || spent != left - cyc_plain_left ||
        spent != cyc_apu_pending_cycles - pending) {
        idle_refused[head & 63] = uint16_t(head + 1);
        return;
    }
    const uint64_t passes = cyc_plain_left / spent;
    if (!passes)
        return;
    const uint32_t skipped = uint32_t(passes * spent);
    cyc_hw.cycles += skipped;
    cyc_apu_pending_cycles += skipped;
    cyc_plain_left -= skipped;
    scale_delta(*cyc_plain_cells.ram_read, ram_read, passes);
    scale_delta(cyc_hr_sites.kind_fetch_interp, sites.kind_fetch_interp, passes);
    scale_delta(cyc_hr_sites.guest_instructions, sites.guest_instructions, passes);
    scale_delta(cyc_hr_sites.io_read[8], sites.io_read[8], passes);
    scale_delta(coverage.ram_view_cycles, cov.ram_view_cycles, passes);
    scale_delta(coverage.dispatch_misses, cov.dispatch_misses, passes);
    scale_delta(coverage.ram_instructions, cov.ram_instructions, passes);
    scale_delta(coverage.interp_ram, cov.interp_ram, passes);
    scale_delta(coverage.interp_rom, cov.interp_rom, passes);
    scale_delta(coverage.interp_2000, cov.interp_2000, passes);
    scale_delta(coverage.interp_6000, cov.interp_6000, passes);
}

} // namespace

void cyc_exec_power_on()
{
    cyc_cpu_power_on();
    cyc_ramview_init();
}

void cyc_run_frame()
{
    cyc_run.frame_done = 0;
    cyc_run.stop = 0;
    if (cyc_cpu.reset_not_run)
        cyc_cpu_reset_kick();
    for (;;) {
        if (cyc_run.stop) {
            if (!cyc_run.mid_frame_event)
                break;
            cyc_run.mid_frame_event = 0;
            if (cyc_mid_frame_callback)
                cyc_mid_frame_callback();
            if (cyc_run.frame_done)
                break;
            cyc_run.stop = 0;
            continue;
        }
        bool stopped = false;
        while (cyc_hooks_armed) {
            cyc_break_out = false;
            const uint16_t pc = cyc_cpu.pc;
            if (!cyc_hooks_is_site(pc))
                break;
            cyc_hooks_dispatch(pc);
            // A site that leaves the PC where it was lets the game's own
            // routine run: it is not dispatched again before the slice.
            if (cyc_cpu.pc == pc)
                cyc_hooks_returned_site = pc;
            if (cyc_run.stop) {
                stopped = true;
                break;
            }
        }
        if (stopped)
            continue;
        // Slices follow each other without the checks above while nothing
        // stops the frame and no hook site is armed.
        // Nothing a slice runs changes what nothing_native() looks at.
        // Whatever ran since the last slice may have changed what a plain
        // cycle window assumed.
        cyc_plain_left = 0;
        if (nothing_native()) {
            do {
                const uint16_t pc = cyc_cpu.pc;
                run_interpreted_slice();
                cyc_hooks_returned_site = -1;
                if (uint16_t(pc - cyc_cpu.pc) <= IDLE_LOOP_BYTES && cyc_plain_left >= IDLE_LOOP_MIN_WINDOW &&
                    !idle_refused_at(cyc_cpu.pc) && !cyc_run.stop && !cyc_hooks_armed)
                    try_skip_idle_loop();
            } while (!cyc_run.stop && !cyc_hooks_armed);
        } else {
            do {
                cyc_run_slice();
                cyc_hooks_returned_site = -1;
            } while (!cyc_run.stop && !cyc_hooks_armed);
        }
    }
    std::memset(idle_refused, 0, sizeof idle_refused);
    cyc_ramview_frame_reset();
    cyc_hooks_end_frame();
    cyc_isolated_calls_end_frame();
    cyc_frame_number++;
    cyc_hr_count_frame();
}

void cyc_run_slice()
{
    // A jammed CPU only keeps the address bus busy.
    if (cyc_cpu.jammed) {
        cyc_cpu_dummy_read();
        return;
    }
    const uint16_t pc = cyc_cpu.pc;
    if (cyc_native_enabled) {
        if (cyc_native_may_enter(pc) && (!cyc_run.code_overlay || cyc_native_image_ok()) && cyc_native_entry(pc)) {
            const uint64_t t = cyc_cpu_cycles();
            cyc_span_setup_rom();
            cyc_native_dispatch();
            cyc_span_stop();
            cyc_native_cycles_total += cyc_cpu_cycles() - t;
            return;
        }
        // Under a code overlay only the PRG-RAM window of a plain MMC1 board
        // may hold views.
        if (cyc_ramview_indexed && (!cyc_run.code_overlay || (pc >= 0x6000 && cyc_mmc1_plain_board()))) {
            const int view = cyc_ramview_find(pc);
            if (view >= 0) {
                const uint64_t t = cyc_cpu_cycles();
                cyc_ramview_run(view);
                const uint64_t spent = cyc_cpu_cycles() - t;
                cyc_native_cycles_total += spent;
                coverage.ram_view_cycles += spent;
                cyc_ramview_cycles += spent;
                return;
            }
        }
    }
    interpret_one();
}

void cyc_exec_counters(CycExecCounters* out)
{
    if (!out)
        return;
    out->native_cycles = cyc_native_cycles_total;
    out->interp_rom = coverage.interp_rom;
    out->interp_ram = coverage.interp_ram;
    out->interp_6000 = coverage.interp_6000;
    out->interp_2000 = coverage.interp_2000;
    out->dispatch_misses = coverage.dispatch_misses;
    out->ram_instructions = coverage.ram_instructions;
    out->ram_view_cycles = coverage.ram_view_cycles;
}
