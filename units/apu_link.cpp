// Provisional link records of the APU, until the clock and bus record, the bus
// decode and the trace exist in this tree; then these become accessors of
// those records and this storage goes away.
#include <cstdarg>
#include <cstdio>

#include "units/apu_machine.h"

namespace {
uint16_t link_cpu_addr;
uint8_t link_internal_bus;
bool link_irq_line;
}  // namespace

int cyc_apu_link_region() { return 0; }
bool cyc_apu_link_extra_active() { return false; }
uint64_t cyc_apu_link_cycles() { return 0; }
uint16_t cyc_apu_link_cpu_addr() { return link_cpu_addr; }
bool cyc_apu_link_cpu_reading() { return true; }
uint8_t cyc_apu_link_internal_bus() { return link_internal_bus; }
void cyc_apu_link_set_internal_bus(uint8_t value) { link_internal_bus = value; }
void cyc_apu_link_set_irq_line(bool level) { link_irq_line = level; }
uint8_t cyc_apu_link_bus_read(uint16_t addr) { return uint8_t(addr >> 8); }
void cyc_apu_link_bus_write_dma(uint16_t, uint8_t) {}
bool cyc_apu_link_cart_irq() { return false; }
double cyc_apu_link_cart_audio() { return 0.0; }
bool cyc_apu_link_cart_famicom_audio() { return false; }
bool cyc_apu_link_cart_clocked() { return false; }
unsigned cyc_apu_link_cart_mapper() { return 0; }
bool cyc_apu_link_trace_on() { return false; }
void cyc_apu_link_trace_dma_cycle(bool) {}

int cyc_apu_link_hr_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    return n;
}
