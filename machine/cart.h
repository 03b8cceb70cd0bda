// The cartridge: one global record, the table of the 79 boards, and the
// operations the bus, the PPU and the runtime call. Every operation switches on
// the mapper number; there are no per-board objects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/rom.h"

// Mirroring codes shared by the boards and the PPU.
enum : uint8_t {
    CYC_MIRROR_HORIZONTAL = 0,
    CYC_MIRROR_VERTICAL = 1,
    CYC_MIRROR_SCREEN0 = 2,   // one screen, CIRAM page 0
    CYC_MIRROR_SCREEN1 = 3,   // one screen, CIRAM page 1
};

// prg_off word flags: a page is open bus, or PRG-RAM at (word | (addr & $FFF)) & $1FFFF.
enum : uint32_t {
    CYC_PRG_OPEN_BUS = 0x40000000u,
    CYC_PRG_IS_RAM = 0x80000000u,
};

// Serial EEPROM (X24C01 / X24C02) of the Bandai boards; 288 bytes of the CART payload.
struct CycEeprom {
    uint8_t data[256];
    uint16_t size;            // 128, 256, 0 = no EEPROM
    uint8_t scl;              // last clock line level
    uint8_t sda;              // last data line level seen
    uint8_t sda_low;          // the EEPROM pulls the data line low
    uint8_t state;            // protocol state, 0 idle
    uint8_t next_state;
    uint8_t bit_count;
    uint8_t shift;
    uint8_t address;
    uint8_t pending[4];
    uint8_t pending_mask;
    uint8_t pending_page;
    uint8_t ack_phase;
    uint8_t pad[7];
    uint64_t commit_cycle;    // CPU cycle at which a page write completes; 0 = not busy
};
static_assert(sizeof(CycEeprom) == 288, "CycEeprom is part of the CART payload");

// Datach barcode reader; 208 bytes of the CART payload.
struct CycDatachReader {
    uint8_t bits[192];        // one byte per module: 1 light, 0 dark
    uint32_t count;
    uint32_t module_cycles;   // 0 = no barcode
    uint64_t start_cycle;
};
static_assert(sizeof(CycDatachReader) == 208, "CycDatachReader is part of the CART payload");

// Board registers shared by all boards (648 bytes).
struct CycCartBoardBlock {
    uint8_t shift;            // MMC1 serial shift register
    uint8_t shift_count;
    uint8_t ctrl;
    uint8_t chr0;
    uint8_t chr1;
    uint8_t prg;
    uint8_t pad0[2];
    uint64_t cycle_mark;      // CPU cycle noted by a register write
    uint8_t bank_select;
    uint8_t reg[8];
    uint8_t mirror_reg;
    uint8_t ram_protect;
    uint8_t irq_latch;
    uint8_t irq_counter;
    uint8_t irq_reload;
    uint8_t irq_enable;
    uint8_t irq_out;          // the board's IRQ output
    uint8_t a12;              // last seen PPU A12 level
    uint8_t pad1[7];
    uint64_t a12_low_cycle;
    uint8_t latch;            // data latch of discrete boards
    uint8_t ppu_read_count;   // $2007 reads since power-on, saturating (mapper 185)
    uint8_t pattern_pending;
    uint8_t pad2;
    uint16_t pattern_addr;
    uint16_t vrc_chr[8];
    uint16_t irq_latch16;
    uint16_t irq_counter16;
    int16_t irq_prescaler;
    uint8_t irq_mode;
    uint8_t pad3[3];
    uint8_t mmc5[112];
    uint8_t reserved[220];
    uint8_t vrc6_sound[20];
    uint8_t namco[26];
    uint8_t jaleco[20];
    uint8_t rambo[27];
    uint8_t pad4;
    uint8_t fme7[54];
    uint8_t vrc7_regs[64];
    uint8_t vrc7_address;
    uint8_t pad5[7];
    uint64_t vrc7_phase;
    int16_t vrc7_sample;
    uint8_t pad6[6];
};
static_assert(sizeof(CycCartBoardBlock) == 648, "board block layout");

// The cartridge record, also the byte-exact "CART" save-state payload.
struct CycCartState {
    uint8_t* prg;             // PRG buffer (0 in a saved state)
    uint32_t prg_rom_size;
    uint32_t prg_pages;       // 4 KB pages in the PRG buffer (power of two)
    uint8_t* chr;             // CHR buffer (0 in a saved state)
    uint32_t chr_data_size;   // CHR-ROM bytes, or CHR-RAM + CHR-NVRAM without CHR-ROM
    uint32_t chr_pages;       // 1 KB pages in the CHR buffer (power of two)
    uint8_t chr_is_ram;
    uint8_t pad0[3];
    uint32_t chr_ram_offset;  // CHR-RAM start when it follows CHR-ROM, else 0
    uint32_t chr_ram_length;
    uint8_t chr_writable[8];  // per 1 KB pattern page
    uint8_t ciram_chr_mask;   // bit n: pattern page n lies in CIRAM
    uint8_t pad1[3];
    uint32_t prg_off[8];      // per 4 KB CPU page $8000..$F000
    uint32_t chr_off[8];      // per 1 KB PPU page $0000..$1C00
    CycRomHeader header;
    CycEeprom eeprom[2];
    CycDatachReader datach;
    uint8_t exram[1024];
    uint32_t prg_ram_total;
    uint32_t prg_ram_offset;  // offset of the $6000-$7FFF window inside PRG-RAM
    uint16_t mapper;
    uint8_t mirroring;        // CYC_MIRROR_*
    uint8_t watches_ppu_addr;
    uint8_t m2_clocked;
    uint8_t clocked_before_cpu_access;
    uint8_t prg_ram[131072];  // volatile part first, battery-backed part after it
    uint8_t prg_ram_present;
    uint8_t wram_readable;
    uint8_t wram_writable;
    uint8_t pad2[7];
    CycCartBoardBlock board;
};
static_assert(sizeof(CycCartState) == 133720, "CycCartState is the CART payload");
static_assert(offsetof(CycCartState, header) == 120 && offsetof(CycCartState, eeprom) == 168 &&
                  offsetof(CycCartState, datach) == 744 && offsetof(CycCartState, exram) == 952 &&
                  offsetof(CycCartState, mapper) == 1984 && offsetof(CycCartState, prg_ram) == 1990 &&
                  offsetof(CycCartState, prg_ram_present) == 133062 && offsetof(CycCartState, board) == 133072,
              "CART payload offsets");

// One row of the board table.
struct CycBoardInfo {
    uint32_t mapper;
    uint32_t zero;
    const char* name;
    uint8_t watches_ppu_addr;  // the board sees every PPU address change
    uint8_t prg_ram_default;   // the board has PRG-RAM when no header says otherwise
    uint8_t pad[6];
};

enum { CYC_BOARD_COUNT = 79 };

extern CycCartState cyc_cart;
extern const CycBoardInfo cyc_board_table[CYC_BOARD_COUNT];

// Board table.
const CycBoardInfo* cyc_board_info(unsigned mapper);   // null when absent
bool cyc_cart_supported(unsigned mapper);               // a row exists and its board is built
const char* cyc_cart_name(unsigned mapper);             // "unsupported" when absent

// The cartridge half of an image load (cyc_machine_load_rom): buffers, sizes,
// header copy, EEPROMs, then power-on. False, with the old cartridge untouched,
// when the header is refused or an allocation fails.
bool cyc_cart_load(const CycRomHeader* header, const uint8_t* image, size_t size);
// Why the last cyc_cart_load failed when that was more than a refused header; else null.
extern const char* cyc_cart_load_error;

// Lifecycle.
void cyc_cart_power_on();
void cyc_eeprom_reset(CycEeprom* eeprom, uint16_t size);

// CPU side.
bool cyc_cart_read(uint16_t addr, uint8_t* value);      // $4020-$7FFF; false = open bus
void cyc_cart_prg_read_snoop(uint16_t addr, uint8_t value);
void cyc_cart_write(uint16_t addr, uint8_t value);      // $4020-$FFFF (mapper 5: every write)
void cyc_cart_m2_clock();
bool cyc_mmc5_irq();
inline bool cyc_cart_irq()
{
    if (cyc_cart.mapper == 5)
        return cyc_mmc5_irq();
    return cyc_cart.board.irq_out != 0;
}
double cyc_cart_audio_sample();                         // expansion sound of this cycle
bool cyc_cart_has_famicom_audio();                      // selects the Famicom output filters
bool cyc_cart_has_expansion_audio();                    // cyc_cart_audio_sample can be other than 0
unsigned cyc_cart_irq_deadline();                       // 0 asserted now, 0xFFFF none
const char* cyc_cart_span_decline();
inline bool cyc_cart_in_prg_rom(uint16_t pc)
{
    return pc >= 0x8000 && (cyc_cart.prg_off[(pc >> 12) & 7] & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM)) == 0;
}
bool cyc_cart_code_pages_stable();

// PPU side.
uint8_t cyc_cart_chr_read(uint16_t addr);
uint32_t cyc_cart_mmc5_chr_addr(uint16_t addr);
unsigned cyc_cart_nt_page(uint16_t addr);               // CIRAM offset 0 or 1024
bool cyc_cart_nt_read(uint16_t addr, bool read, uint8_t* out);
bool cyc_cart_nt_write(uint16_t addr, uint8_t value);
void cyc_cart_ppu_addr(uint16_t addr);
void cyc_cart_a12_at(uint16_t addr, uint64_t cpu_cycle);
void cyc_cart_count_ppu_read();
void cyc_cart_tile_latch(bool read_active);

// Inspection and save states.
void cyc_cart_dump_state(FILE* f);
uint64_t cyc_cart_hash_state(uint64_t h);
void cyc_cart_vrc7_restore();

// Datach barcode reader. load() checks the digits (8, 12 or 13 with a valid
// check digit) and the module time (1..1000000 cycles) and leaves the reader
// untouched on refusal; bit() is the module under the reader at a CPU cycle.
bool cyc_datach_reader_load(CycDatachReader* reader, const char* digits, unsigned module_cycles,
                            uint64_t start_cycle);
unsigned cyc_datach_reader_bit(const CycDatachReader* reader, uint64_t cycle);

// Bank mapping shared by all boards; bank numbers wrap to the image size.
void cyc_cart_prg_16k(int half, int bank);              // bank -1: the last 16 KB
void cyc_cart_prg_32k(int bank);
void cyc_cart_chr_4k(int half, int bank);
void cyc_cart_chr_8k(int bank);
void cyc_cart_default_layout();
void cyc_cart_uxrom_layout();
void cyc_cart_set_prg_page(int window, uint32_t word);  // a raw prg_off word, live pointer too

// MMC1 layout and the RAM-view queries on its $6000 window.
void cyc_mmc1_apply();
bool cyc_mmc1_plain_board();
bool cyc_mmc1_ram_view_ok();

// The "CART" save-state section: the record with both buffer pointers as zero.
// valid() accepts only a payload of this cartridge whose maps stay inside its
// buffers; apply() copies it over the record and restores the live pointers.
void cyc_cart_state_save(uint8_t* out);     // sizeof(CycCartState) bytes
bool cyc_cart_state_valid(const uint8_t* payload, size_t length);
void cyc_cart_state_apply(const uint8_t* payload);
