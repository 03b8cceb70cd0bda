// What the APU reads and writes of the rest of the machine: the region, the
// clock and bus record, the bus decode, the cartridge's IRQ and expansion
// sound, the bus trace and the HR printer. Kept in one place so that the APU's
// files name those records only here.
#pragma once

#include <cstdint>

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"

inline int apu_region() { return cyc_machine.region; }
inline bool apu_extra_active() { return cyc_machine.extra_active != 0; }
inline uint64_t apu_cpu_cycles() { return cyc_hw.cycles; }
inline uint16_t apu_cpu_addr() { return cyc_hw.cpu_addr; }
inline bool apu_cpu_reading() { return cyc_hw.cpu_reading != 0; }
inline uint8_t apu_internal_bus() { return cyc_hw.internal_bus; }
inline void apu_set_internal_bus(uint8_t v) { cyc_hw.internal_bus = v; }
inline void apu_set_irq_line(bool level) { cyc_hw.irq_line = level ? 1 : 0; }
inline uint8_t apu_bus_read(uint16_t addr) { return cyc_bus_read(addr); }
inline void apu_bus_write_dma(uint16_t addr, uint8_t v) { cyc_bus_write_dma(addr, v); }
inline bool apu_cart_irq() { return cyc_cart_irq(); }
inline double apu_cart_audio_sample() { return cyc_cart_audio_sample(); }
inline bool apu_cart_has_famicom_audio() { return cyc_cart_has_famicom_audio(); }
inline bool apu_cart_has_expansion_audio() { return cyc_cart_has_expansion_audio(); }
inline bool apu_cart_clocked() { return cyc_cart.m2_clocked || cyc_cart.clocked_before_cpu_access; }
inline unsigned apu_cart_mapper() { return cyc_cart.mapper; }
inline bool apu_trace_on() { return cyc_trace_switch != 0; }
inline void apu_trace_dma_cycle(bool halt) { cyc_trace_hooks.dma_cycle(halt); }
#define apu_hr_printf cyc_hr_printf
