// The frame runner and the slice runner: who runs the 6502 program between
// two instruction boundaries, and when a frame is over. A slice is native
// code (translated pages or a RAM view) while it can run, else one
// instruction on the interpreter; the coverage counters say which ran where.
#include "machine/cart.h"
#include "machine/core.h"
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

void interpret_one()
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
    cyc_cpu_interpret();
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
                run_interpreted_slice();
                cyc_hooks_returned_site = -1;
            } while (!cyc_run.stop && !cyc_hooks_armed);
        } else {
            do {
                cyc_run_slice();
                cyc_hooks_returned_site = -1;
            } while (!cyc_run.stop && !cyc_hooks_armed);
        }
    }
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
