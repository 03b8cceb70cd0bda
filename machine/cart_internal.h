// Shared helpers of the cartridge boards and the per-board entry points that the
// cartridge operations switch to. Each board's functions live in machine/boards/.
#pragma once
#include <cstdint>

#include "machine/cart.h"

// The byte a CPU read of addr would see from the PRG map (bus-conflict partner).
uint8_t cyc_cart_bus_byte(uint16_t addr);
// value AND the byte the ROM drives at addr: a write that collides with ROM output.
inline uint8_t cyc_cart_conflict(uint16_t addr, uint8_t value) { return value & cyc_cart_bus_byte(addr); }

// The generic PRG-RAM window at $6000-$7FFF.
bool cyc_cart_window_read(uint16_t addr, uint8_t* value);
void cyc_cart_window_write(uint16_t addr, uint8_t value);

// The plain pattern read through chr_off.
uint8_t cyc_cart_chr_byte(uint16_t addr);

// Image loads so far; caches keyed on the loaded image compare against it.
extern uint64_t cyc_cart_generation;

// Board-block bytes by offset, for the sub-blocks whose fields other boards define.
uint8_t cyc_cart_block8(unsigned offset);
uint16_t cyc_cart_block16(unsigned offset);
uint32_t cyc_cart_block32(unsigned offset);

// Boards of this tree. Each write takes every address $4020-$FFFF it is given.
void cyc_nrom_power_on();
void cyc_uxrom_power_on();
void cyc_uxrom_write(uint16_t addr, uint8_t value);
void cyc_un1rom_write(uint16_t addr, uint8_t value);
void cyc_crazy_climber_power_on();
void cyc_crazy_climber_write(uint16_t addr, uint8_t value);
void cyc_cnrom_write(uint16_t addr, uint8_t value);
void cyc_cnrom_protect_write(uint16_t addr, uint8_t value);
uint8_t cyc_cnrom_protect_chr_read(uint16_t addr);
void cyc_axrom_power_on();
void cyc_axrom_write(uint16_t addr, uint8_t value);
void cyc_gxrom_write(uint16_t addr, uint8_t value);
void cyc_color_dreams_write(uint16_t addr, uint8_t value);
void cyc_cprom_power_on();
void cyc_cprom_write(uint16_t addr, uint8_t value);
void cyc_bnrom_write(uint16_t addr, uint8_t value);
void cyc_bandai_74161_power_on();
void cyc_bandai_74161_write(uint16_t addr, uint8_t value);
void cyc_irem_74161_write(uint16_t addr, uint8_t value);
void cyc_sunsoft2_power_on();
void cyc_sunsoft2_write(uint16_t addr, uint8_t value);
uint8_t cyc_sunsoft2_chr_read(uint16_t addr);
void cyc_irem_tam_s1_power_on();
void cyc_irem_tam_s1_write(uint16_t addr, uint8_t value);
void cyc_camerica_write(uint16_t addr, uint8_t value);
void cyc_quattro_power_on();
void cyc_quattro_write(uint16_t addr, uint8_t value);
void cyc_jaleco_jf17_write(uint16_t addr, uint8_t value);
void cyc_jaleco_jf13_write(uint16_t addr, uint8_t value);
void cyc_jaleco_jf10_write(uint16_t addr, uint8_t value);
void cyc_jaleco_jf11_write(uint16_t addr, uint8_t value);
void cyc_j87_write(uint16_t addr, uint8_t value);
void cyc_irem_lrog017_power_on();
void cyc_irem_lrog017_write(uint16_t addr, uint8_t value);
void cyc_oeka_kids_power_on();
void cyc_oeka_kids_write(uint16_t addr, uint8_t value);
void cyc_oeka_kids_ppu_addr(uint16_t addr);
void cyc_sachen_sa008_write(uint16_t addr, uint8_t value);
void cyc_nina03_write(uint16_t addr, uint8_t value);
void cyc_hes_write(uint16_t addr, uint8_t value);
void cyc_sunsoft1_power_on();
void cyc_sunsoft1_write(uint16_t addr, uint8_t value);
void cyc_caltron_power_on();
void cyc_caltron_write(uint16_t addr, uint8_t value);
void cyc_active_power_on();
void cyc_active_write(uint16_t addr, uint8_t value);
void cyc_nsf_power_on();
void cyc_nsf_write(uint16_t addr, uint8_t value);
void cyc_mmc1_power_on();
void cyc_mmc1_write(uint16_t addr, uint8_t value);
void cyc_mmc1_ppu_addr(uint16_t addr);
