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

// ---------------------------------------------------------------------------
// Sub-blocks of the board block that belong to one board family. They overlay
// byte arrays of CycCartBoardBlock, so their layout is part of the CART payload.

struct CycRamboBlock {
    uint8_t r[16];            // R0-R15
    uint8_t cpu_mode;         // counter clocked by CPU cycles instead of A12
    uint8_t prescaler;        // 0-3, CPU-cycle divider
    uint8_t irq_delay;        // M2 cycles until the IRQ output is set, 0 = none
    uint8_t nt_page[8];       // bit 7 of the CHR value on each 1 KB pattern page
};
static_assert(sizeof(CycRamboBlock) == 27, "RAMBO-1 block");

struct CycJalecoBlock {
    uint8_t ss_prg[3];
    uint8_t ss_chr[8];
    uint8_t ss_ram_ctrl;
    uint8_t ss_reload[4];     // nibbles of the reload value, low first
    uint8_t ss_irq_ctrl;
    uint8_t ss_mirror;
    uint16_t ss_counter;
};
static_assert(sizeof(CycJalecoBlock) == 20, "Jaleco SS88006 block");

struct CycNamcoBlock {
    uint8_t n163_reg[16];     // by address bits 11-14 of a $8000-$FFFF write
    uint8_t ram_enable;       // Namco 175, written at $C000
    uint8_t sound_addr;       // 7-bit address into the sound RAM
    uint8_t sound_autoinc;
    uint8_t sound_cycle;      // sound channel timing: cycle counter 0..14
    uint8_t sound_channel;    // current channel
    uint8_t pad;
    uint16_t irq_count;       // bit 15 enable, bits 0-14 the counter
    int16_t sound_output;
};
static_assert(sizeof(CycNamcoBlock) == 26, "Namco block");

struct CycFme7Block {
    uint8_t command;          // 0-15
    uint8_t reg[13];          // 0-7 CHR, 8 the $6000 window, 9-11 PRG, 12 mirroring
    uint8_t irq_ctrl;         // register 13
    uint8_t pad;
    uint16_t counter;         // registers 14 and 15
    uint8_t s5b_reg[16];      // Sunsoft 5B sound registers
    uint8_t s5b_address;
    uint8_t s5b_prescaler;    // 0-15
    uint8_t s5b_noise_half;   // noise half-rate toggle
    uint8_t s5b_noise_count;
    uint8_t s5b_tone_out;     // bit n: tone output of channel n
    uint8_t s5b_env_level;    // 0-31
    uint8_t s5b_env_rising;
    uint8_t s5b_env_hold;
    uint16_t s5b_tone_count[3];
    uint16_t s5b_env_count;
    uint16_t s5b_lfsr[2];     // 17-bit noise shift register, low half first
};
static_assert(sizeof(CycFme7Block) == 54, "FME-7 block");

// One MMC5 pulse channel (12 bytes).
struct CycMmc5Pulse {
    uint8_t control;          // $5000/$5004: duty 7-6, halt 5, constant 4, volume 3-0
    uint8_t pad0;
    uint8_t period_lo;
    uint8_t period_hi;        // bits 2-0
    uint8_t length;
    uint8_t duty_step;        // 0-7
    uint8_t env_volume;
    uint8_t env_divider;
    uint8_t env_start;
    uint8_t pad1;
    uint16_t timer;
};
static_assert(sizeof(CycMmc5Pulse) == 12, "MMC5 pulse");

struct CycMmc5Block {
    uint8_t prg_bank[5];      // $5113-$5117
    uint8_t pad0;
    uint16_t chr_bank[12];    // $5120-$512B in 1 KB units
    uint8_t prg_mode;
    uint8_t chr_mode;
    uint8_t ram_protect1;
    uint8_t ram_protect2;
    uint8_t exram_mode;
    uint8_t nt_mapping;
    uint8_t fill_tile;
    uint8_t fill_attr;
    uint8_t chr_upper;
    uint8_t last_chr_set;
    uint8_t ppuctrl;
    uint8_t ppumask;
    uint8_t split_ctrl;
    uint8_t split_scroll;
    uint8_t split_bank;
    uint8_t split_y;
    uint8_t split_tile;
    uint8_t in_split;
    uint8_t mul_a;
    uint8_t mul_b;
    uint8_t irq_line;
    uint8_t line_irq_enable;
    uint8_t irq_pending;
    uint8_t in_frame;
    uint8_t scanline;
    uint8_t fetch_seen;
    uint8_t idle_cycles;
    uint8_t nt_repeats;
    uint8_t fetch_index;
    uint8_t ext_attr;
    uint8_t bg_fetch;
    uint8_t pad1;
    uint16_t last_fetch_addr;
    uint16_t split_nt;
    uint8_t reg5207;
    uint8_t reg5208;
    uint8_t timer_running;
    uint8_t timer_irq;
    uint16_t timer;
    uint64_t timer_start_cycle;
    // Sound: two pulses, the frame divider, $5015, and the PCM channel.
    CycMmc5Pulse pulse[2];
    uint16_t frame_divider;   // 0..7456
    uint8_t sound_enable;     // $5015
    uint8_t pcm_mode;         // $5010: bit 0 read mode, bit 7 IRQ enable
    uint8_t pcm_irq;
    uint8_t pcm_level;
    uint8_t pad3[2];
};
static_assert(sizeof(CycMmc5Block) == 112, "MMC5 block");

inline CycMmc5Block& cyc_mmc5() { return *reinterpret_cast<CycMmc5Block*>(cyc_cart.board.mmc5); }

inline CycRamboBlock& cyc_rambo() { return *reinterpret_cast<CycRamboBlock*>(cyc_cart.board.rambo); }
inline CycJalecoBlock& cyc_jaleco() { return *reinterpret_cast<CycJalecoBlock*>(cyc_cart.board.jaleco); }
inline CycNamcoBlock& cyc_namco() { return *reinterpret_cast<CycNamcoBlock*>(cyc_cart.board.namco); }
inline CycFme7Block& cyc_fme7() { return *reinterpret_cast<CycFme7Block*>(cyc_cart.board.fme7); }

// 8 KB and 1 KB / 2 KB mapping steps of the ASIC boards; banks wrap to the image.
void cyc_cart_prg_8k(int slot, int bank);               // slot 0-3 = $8000, $A000, $C000, $E000; -1 last, -2 second-last
void cyc_cart_chr_1k(int page, int bank);
void cyc_cart_chr_2k(int slot, int bank);               // slot 0-3 = $0000, $0800, $1000, $1800
void cyc_cart_set_mirroring_vh(uint8_t bits);           // 0 vertical, 1 horizontal, 2 screen 0, 3 screen 1

// MMC3 family and its scanline counter (also Taito TC0690).
void cyc_mmc3_power_on();
void cyc_mmc3_write(uint16_t addr, uint8_t value);
void cyc_mmc3_apply();
void cyc_mmc3_a12(uint16_t addr, uint64_t cycle);
unsigned cyc_txsrom_nt_page(uint16_t addr);
void cyc_namco108_power_on();
void cyc_namco108_write(uint16_t addr, uint8_t value);
unsigned cyc_namco118_nt_page(uint16_t addr);
void cyc_namco109_power_on();
void cyc_namco109_write(uint16_t addr, uint8_t value);
void cyc_rambo1_power_on();
void cyc_rambo1_write(uint16_t addr, uint8_t value);
void cyc_rambo1_apply();
void cyc_rambo1_ppu_addr(uint16_t addr);
void cyc_rambo1_m2();
void cyc_board_irq_count(uint8_t delay);
unsigned cyc_rambo1_nt_page(uint16_t addr);

// MMC2 and MMC4.
void cyc_mmc2_power_on();
void cyc_mmc2_write(uint16_t addr, uint8_t value);
void cyc_mmc2_apply_chr();
uint8_t cyc_mmc2_chr_read(uint16_t addr);
void cyc_mmc2_tile_latch();

// Konami VRC family and its IRQ counter.
void cyc_vrc_irq_control(uint8_t value);
void cyc_vrc_irq_ack();
void cyc_vrc_irq_m2();
bool cyc_vrc_is_vrc2();
void cyc_vrc24_power_on();
void cyc_vrc24_apply();
void cyc_vrc24_write(uint16_t addr, uint8_t value);
bool cyc_vrc24_read(uint16_t addr, uint8_t* value);
void cyc_vrc1_power_on();
void cyc_vrc1_write(uint16_t addr, uint8_t value);
void cyc_vrc3_write(uint16_t addr, uint8_t value);
void cyc_vrc3_m2();
void cyc_vrc6_power_on();
void cyc_vrc6_apply();
void cyc_vrc6_write(uint16_t addr, uint8_t value);
uint8_t cyc_vrc6_nt_bank(unsigned quadrant);
unsigned cyc_vrc6_nt_page(uint16_t addr);
bool cyc_vrc6_nt_read(uint16_t addr, uint8_t* out);
bool cyc_vrc6_nt_write(uint16_t addr, uint8_t value);
void cyc_vrc7_power_on();
void cyc_vrc7_apply();
void cyc_vrc7_write(uint16_t addr, uint8_t value);

// Sound-chip register ports the boards decode (the synthesis reads these blocks).
void cyc_vrc6_sound_write(unsigned reg, uint8_t value);   // 0-8 $9000-$B002, 9 = $9003
bool cyc_vrc7_sound_register(uint8_t index);
void cyc_vrc7_sound_data(uint8_t value);
void cyc_5b_write(uint8_t value);

// MMC5.
uint32_t cyc_mmc5_prg_ram_page(uint8_t v);     // prg_off word of a PRG-RAM bank value
void cyc_mmc5_apply_prg();
void cyc_mmc5_power_on();
void cyc_mmc5_write(uint16_t addr, uint8_t value);   // every CPU write, $2000/$2001 included
bool cyc_mmc5_read(uint16_t addr, uint8_t* value);
void cyc_mmc5_prg_snoop(uint16_t addr, uint8_t value);
void cyc_mmc5_ppu_fetch(uint16_t addr);              // the frame detector
void cyc_mmc5_m2();
void cyc_mmc5_strobe(bool read_active);
bool cyc_mmc5_irq();
uint32_t cyc_mmc5_chr_addr(uint16_t addr);
uint8_t cyc_mmc5_chr_read(uint16_t addr);
bool cyc_mmc5_nt_read(uint16_t addr, bool read, uint8_t* out);
bool cyc_mmc5_nt_write(uint16_t addr, uint8_t value);

// Expansion sound synthesis, one step per CPU cycle from the board's M2 clock.
void cyc_expansion_audio_power_on();
void cyc_mmc5_sound_m2();
void cyc_mmc5_sound_write(uint16_t addr, uint8_t value);  // $5000-$5015
void cyc_mmc5_pcm_feed(uint8_t value);                    // a $5011 write or a read-mode PRG read
uint8_t cyc_mmc5_sound_status();                          // $5015 reads
void cyc_vrc6_sound_m2();
void cyc_n163_tick();                                     // IRQ counter and wavetable
void cyc_5b_tick();
double cyc_5b_sample();

// VRC7 sound: the board's side of its FM core.
void cyc_vrc7_core_write(uint8_t reg, uint8_t value);
void cyc_vrc7_sound_m2();
bool cyc_vrc7_core_ready();                 // false when the core cannot be allocated
void cyc_vrc7_reset(bool recreate);         // sound reset; recreate at power-on
void cyc_vrc7_fold_core(uint64_t* w);       // the core's channel outputs, for the state hash

// Taito, Jaleco SS88006, Irem and NTDEC ASIC boards.
void cyc_taito_tc0190_apply();
void cyc_taito_tc0190_write(uint16_t addr, uint8_t value);
void cyc_taito_tc0690_m2();
void cyc_taito_x1_apply();
void cyc_taito_x1_write(uint16_t addr, uint8_t value);
bool cyc_taito_x1_read(uint16_t addr, uint8_t* value);
int cyc_taito_x1_ram_addr(uint16_t addr);             // RAM offset, -1 while closed
unsigned cyc_taito_x1_nt_page(uint16_t addr);
void cyc_ss88006_apply();
void cyc_ss88006_write(uint16_t addr, uint8_t value);
void cyc_ss88006_m2();
void cyc_g101_apply();
void cyc_g101_power_on();
void cyc_g101_write(uint16_t addr, uint8_t value);
void cyc_h3001_apply();
void cyc_h3001_power_on();
void cyc_h3001_write(uint16_t addr, uint8_t value);
void cyc_h3001_m2();
void cyc_ntdec2722_power_on();
void cyc_ntdec2722_write(uint16_t addr, uint8_t value);
bool cyc_ntdec2722_read(uint16_t addr, uint8_t* value);
void cyc_ntdec2722_m2();

// Namco 163/175/340 and Sunsoft-3, Sunsoft-4, FME-7.
void cyc_n163_apply();
void cyc_n163_power_on();
void cyc_n163_write(uint16_t addr, uint8_t value);
bool cyc_n163_read(uint16_t addr, uint8_t* value);
void cyc_n163_m2();
unsigned cyc_n163_nt_page(uint16_t addr);
bool cyc_n163_nt_read(uint16_t addr, uint8_t* out);
bool cyc_n163_nt_write(uint16_t addr, uint8_t value);
void cyc_sunsoft3_write(uint16_t addr, uint8_t value);
void cyc_sunsoft3_m2();
void cyc_sunsoft4_apply();
void cyc_sunsoft4_write(uint16_t addr, uint8_t value);
bool cyc_sunsoft4_nt_read(uint16_t addr, uint8_t* out);
bool cyc_sunsoft4_nt_write(uint16_t addr, uint8_t value);
void cyc_fme7_apply();
void cyc_fme7_write(uint16_t addr, uint8_t value);
bool cyc_fme7_read(uint16_t addr, uint8_t* value);
void cyc_fme7_m2();

// Bandai FCG / LZ93D50 boards and their serial EEPROMs.
void cyc_eeprom_commit_due(CycEeprom* e, uint64_t cycle);
void cyc_eeprom_clock(CycEeprom* e, unsigned scl, unsigned sda, uint64_t cycle);
void cyc_eeprom_clock_pair();
void cyc_bandai_eeprom_lines();
void cyc_bandai_apply();
void cyc_bandai_write(uint16_t addr, uint8_t value);
bool cyc_bandai_read(uint16_t addr, uint8_t* value);
void cyc_bandai_ppu_addr(uint16_t addr);
void cyc_bandai_m2();
bool cyc_bandai_code_pages_stable();
