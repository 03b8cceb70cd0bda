// The frame runner and the slice runner: who runs the 6502 program between
// two instruction boundaries, and when a frame is over.
#include "machine/core.h"
#include "machine/machine.h"

int32_t cyc_frame_number;
bool cyc_native_enabled = true;
bool cyc_break_out;
void (*cyc_mid_frame_callback)();

void cyc_exec_power_on()
{
    cyc_cpu_power_on();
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
        cyc_run_slice();
    }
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
    // Translated code and RAM views take the slice here once they exist;
    // until then every instruction runs on the interpreter.
    cyc_cpu_interpret();
}
