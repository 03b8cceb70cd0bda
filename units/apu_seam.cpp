// Stand-in for the APU until the sound unit lands: the functions the machine
// calls, with an APU that raises no IRQ, steals no cycles and reads no
// buttons. The sound unit replaces this file.
#include "machine/cart.h"
#include "machine/machine.h"
#include "units/units.h"

uint8_t cyc_apu_operation_active = 0;
uint32_t cyc_apu_pending_cycles = 0;

void cyc_apu_power_on() {}
void cyc_apu_cycle() {}
// The CPU IRQ input is the OR of the APU's IRQs and the board's.
void cyc_apu_update_irq_line() { cyc_hw.irq_line = cyc_cart_irq() ? 1 : 0; }
uint8_t cyc_apu_read_status()
{
    cyc_hw.internal_bus = 0;
    return 0;
}
void cyc_apu_write_register(uint16_t, uint8_t) {}
bool cyc_apu_dma_pending() { return false; }
void cyc_apu_dma_step() {}
void cyc_apu_settle_dmc_abort() {}
bool cyc_apu_oam_dma_active() { return false; }
uint8_t cyc_apu_read_controller(int) { return 0; }
void cyc_apu_set_buttons(int, uint8_t) {}
void cyc_apu_audio_start(bool, int) {}
size_t cyc_apu_read_samples(int16_t*, size_t) { return 0; }
void cyc_apu_set_synthesis(int) {}
int cyc_apu_synthesis() { return 0; }
int cyc_apu_filter_mode() { return 1; }
void cyc_apu_set_filter_mode(int) {}
void cyc_apu_dump_state(FILE*) {}
uint64_t cyc_apu_hash_state(uint64_t seed) { return seed; }
void cyc_apu_print_counters() {}
// Nothing in this APU could fall inside a span.
void cyc_apu_run_cycles(unsigned) {}
bool cyc_apu_span_allowed() { return true; }
bool cyc_apu_span_allowed_in_dma() { return true; }
bool cyc_apu_irq_steady() { return false; }
unsigned cyc_apu_dmc_span_limit(unsigned max) { return max; }
int cyc_apu_span_block_reason() { return 4; }
