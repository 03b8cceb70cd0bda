// Cartridge power-on and the board start layouts.
#include <cstring>

#include "machine/cart.h"
#include "machine/cart_internal.h"

namespace {

// Puts a loaded cartridge into its power-on state. cyc_cart_power_on clears the board registers,
// maps page 0 everywhere, derives the RAM and clocking flags from the header and the board table,
// and idles the EEPROMs and sound. board_layout runs last, so each board's own start-up works on
// cleared registers and a known mapping. cyc_eeprom_reset stands apart because it erases a chip's
// contents, which a power cycle must not do.
bool clocked_every_cycle(const CycCartState& c)
{
    switch (c.mapper) {
    case 5: case 16: case 18: case 19: case 21: case 24: case 26: case 40: case 48: case 64:
    case 65: case 67: case 69: case 73: case 85: case 153: case 157: case 158: case 159:
        return true;
    case 23: case 25:
        return c.header.submapper != 3;  // VRC2 has no IRQ counter
    default:
        return false;
    }
}

// Resets only the serial protocol and leaves data and size alone, so stored bytes survive. Both
// lines go high, the idle level of an I2C bus, and a write that was still pending is dropped.
void eeprom_idle(CycEeprom* e)
{
    e->scl = 1;
    e->sda = 1;
    e->sda_low = 0;
    e->state = 0;
    e->next_state = 0;
    e->bit_count = 0;
    e->shift = 0;
    e->pending_mask = 0;
    e->ack_phase = 0;
    e->commit_cycle = 0;
}

// Boards that share a start layout share a case; a mapper without one gets the first 32 KB of PRG
// and the first 8 KB of CHR.
void board_layout()
{
    switch (cyc_cart.mapper) {
    case 0: cyc_nrom_power_on(); break;
    case 5: cyc_mmc5_power_on(); break;
    case 1: case 155: cyc_mmc1_power_on(); break;
    case 2: case 70: case 71: case 72: case 78: case 89: case 92: case 94:
        cyc_uxrom_power_on();
        break;
    case 7: cyc_axrom_power_on(); break;
    case 13: cyc_cprom_power_on(); break;
    case 31: cyc_nsf_power_on(); break;
    case 41: cyc_caltron_power_on(); break;
    case 77: cyc_irem_lrog017_power_on(); break;
    case 93: cyc_sunsoft2_power_on(); break;
    case 96: cyc_oeka_kids_power_on(); break;
    case 97: cyc_irem_tam_s1_power_on(); break;
    case 152: cyc_bandai_74161_power_on(); break;
    case 180: cyc_crazy_climber_power_on(); break;
    case 184: cyc_sunsoft1_power_on(); break;
    case 228: cyc_active_power_on(); break;
    case 232: cyc_quattro_power_on(); break;
    case 4: case 118: case 119: cyc_mmc3_power_on(); break;
    case 206: case 88: case 95: case 154: cyc_namco108_power_on(); break;
    case 76: cyc_namco109_power_on(); break;
    case 64: case 158: cyc_rambo1_power_on(); break;
    case 9: case 10: cyc_mmc2_power_on(); break;
    case 21: case 22: case 23: case 25: cyc_vrc24_power_on(); break;
    case 75: cyc_vrc1_power_on(); break;
    case 73: cyc_uxrom_power_on(); break;
    case 24: case 26: cyc_vrc6_power_on(); break;
    case 85: cyc_vrc7_power_on(); break;
    case 33: case 48: cyc_taito_tc0190_apply(); break;
    case 80: case 207: case 82: case 552: cyc_taito_x1_apply(); break;
    case 18: cyc_ss88006_apply(); break;
    case 32: cyc_g101_power_on(); break;
    case 65: cyc_h3001_power_on(); break;
    case 40: cyc_ntdec2722_power_on(); break;
    case 19: case 210: cyc_n163_power_on(); break;
    case 67: cyc_uxrom_power_on(); break;
    case 68: cyc_sunsoft4_apply(); break;
    case 69: cyc_fme7_apply(); break;
    case 16: case 159: case 157: case 153: cyc_bandai_apply(); break;
    default: cyc_cart_default_layout(); break;
    }
}

}  // namespace

// Fills the chip with 0xFF, its erased value, and caps the size at the data array. Size 0 stands
// for no chip.
void cyc_eeprom_reset(CycEeprom* e, uint16_t size)
{
    std::memset(e, 0, sizeof *e);
    std::memset(e->data, 0xFF, sizeof e->data);
    e->size = size > sizeof e->data ? uint16_t(sizeof e->data) : size;
    e->scl = 1;
    e->sda = 1;
}

// With battery RAM present, only the first prg_ram_size bytes of prg_ram are cleared: 8 KB of each
// kind clears indexes 0 to 8191 and keeps what follows.
void cyc_cart_power_on()
{
    CycCartState& c = cyc_cart;
    const CycRomHeader& h = c.header;

    std::memset(&c.board, 0, sizeof c.board);
    if (!h.battery && h.prg_nvram_size == 0)
        std::memset(c.exram, 0, sizeof c.exram);

    std::memset(c.chr_writable, c.chr_is_ram ? 1 : 0, sizeof c.chr_writable);
    // Going through the setter also replaces the live pointers, which after a load would still
    // point into the PRG buffer that cyc_cart_load freed.
    for (int i = 0; i < 8; ++i)
        cyc_cart_set_prg_page(i, 0);
    std::memset(c.chr_off, 0, sizeof c.chr_off);
    c.ciram_chr_mask = 0;

    const CycBoardInfo* row = cyc_board_info(c.mapper);
    c.watches_ppu_addr = row ? row->watches_ppu_addr : 0;
    c.m2_clocked = clocked_every_cycle(c);
    c.mirroring = h.vertical_mirroring ? CYC_MIRROR_VERTICAL : CYC_MIRROR_HORIZONTAL;
    c.prg_ram_offset = 0;

    if (h.prg_size != 0) {
        c.prg_ram_present = c.prg_ram_total != 0;
    } else {
        // Without a PRG size in the header, the board table decides whether there is 8 KB of RAM.
        // Mapper 34 goes by CHR size instead: 16 KB of CHR gives RAM, 8 KB gives none.
        bool ram = row && row->prg_ram_default;
        if (c.mapper == 34)
            ram = h.chr_size > 8192;
        c.prg_ram_present = ram;
        c.prg_ram_total = ram ? 8192 : 0;
    }
    c.wram_readable = c.wram_writable = c.prg_ram_present;

    // Battery-backed RAM keeps its contents across a power cycle.
    if (h.prg_nvram_size == 0)
        std::memset(c.prg_ram, 0, sizeof c.prg_ram);
    else
        std::memset(c.prg_ram, 0, h.prg_ram_size < sizeof c.prg_ram ? h.prg_ram_size : sizeof c.prg_ram);

    if (c.mapper == 16 || c.mapper == 157 || c.mapper == 159)
        c.prg_ram_present = c.wram_readable = c.wram_writable = 0;  // their saves live in EEPROMs

    eeprom_idle(&c.eeprom[0]);
    eeprom_idle(&c.eeprom[1]);
    std::memset(&c.datach, 0, sizeof c.datach);
    cyc_vrc7_reset(true);
    cyc_expansion_audio_power_on();
    c.clocked_before_cpu_access = c.mapper == 20;

    board_layout();
}
