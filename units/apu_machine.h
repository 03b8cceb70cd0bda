// What the APU reads and writes of the rest of the machine: the region, the
// clock and bus record, the bus decode, the cartridge's IRQ and expansion
// sound, the bus trace and the HR printer. Kept in one place so that the APU's
// files do not depend on the layout of those records.
#pragma once

#include <cstdint>

int cyc_apu_link_region();                       // 0 NTSC, 1 PAL
bool cyc_apu_link_extra_active();                // the PPU runs extra scanlines
uint64_t cyc_apu_link_cycles();                  // CPU cycles completed
uint16_t cyc_apu_link_cpu_addr();                // address of the current CPU cycle
bool cyc_apu_link_cpu_reading();                 // the current cycle is a read
uint8_t cyc_apu_link_internal_bus();
void cyc_apu_link_set_internal_bus(uint8_t value);
void cyc_apu_link_set_irq_line(bool level);
uint8_t cyc_apu_link_bus_read(uint16_t addr);    // the CPU's read decode
void cyc_apu_link_bus_write_dma(uint16_t addr, uint8_t value);
bool cyc_apu_link_cart_irq();
double cyc_apu_link_cart_audio();                // expansion sample of this cycle
bool cyc_apu_link_cart_famicom_audio();
bool cyc_apu_link_cart_clocked();                // m2_clocked or clocked_before_cpu_access
unsigned cyc_apu_link_cart_mapper();
bool cyc_apu_link_trace_on();
void cyc_apu_link_trace_dma_cycle(bool halt);
int cyc_apu_link_hr_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline int apu_region() { return cyc_apu_link_region(); }
inline bool apu_extra_active() { return cyc_apu_link_extra_active(); }
inline uint64_t apu_cpu_cycles() { return cyc_apu_link_cycles(); }
inline uint16_t apu_cpu_addr() { return cyc_apu_link_cpu_addr(); }
inline bool apu_cpu_reading() { return cyc_apu_link_cpu_reading(); }
inline uint8_t apu_internal_bus() { return cyc_apu_link_internal_bus(); }
inline void apu_set_internal_bus(uint8_t v) { cyc_apu_link_set_internal_bus(v); }
inline void apu_set_irq_line(bool level) { cyc_apu_link_set_irq_line(level); }
inline uint8_t apu_bus_read(uint16_t addr) { return cyc_apu_link_bus_read(addr); }
inline void apu_bus_write_dma(uint16_t addr, uint8_t v) { cyc_apu_link_bus_write_dma(addr, v); }
inline bool apu_cart_irq() { return cyc_apu_link_cart_irq(); }
inline double apu_cart_audio_sample() { return cyc_apu_link_cart_audio(); }
inline bool apu_cart_has_famicom_audio() { return cyc_apu_link_cart_famicom_audio(); }
inline bool apu_cart_clocked() { return cyc_apu_link_cart_clocked(); }
inline unsigned apu_cart_mapper() { return cyc_apu_link_cart_mapper(); }
inline bool apu_trace_on() { return cyc_apu_link_trace_on(); }
inline void apu_trace_dma_cycle(bool halt) { cyc_apu_link_trace_dma_cycle(halt); }
#define apu_hr_printf cyc_apu_link_hr_printf
