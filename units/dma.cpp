// The two units that take the CPU's bus: the sprite DMA started by $4014 and
// the DMC's sample fetch. Both halt the CPU on a read cycle and then use whole
// CPU cycles whose kind (get or put) decides what they may do.
#include "units/apu_internal.h"
#include "units/apu_machine.h"

bool cyc_apu_dma_pending()
{
    const CycApuState& a = cyc_apu;
    if (!apu_cpu_reading())
        return false;
    return a.oam_dma || (a.dmc_dma && (a.dmc_playing || a.implicit_abort));
}

bool cyc_apu_oam_dma_active()
{
    return cyc_apu.oam_dma != 0;
}

void cyc_apu_settle_dmc_abort()
{
    CycApuState& a = cyc_apu;
    if (a.dmc_dma && a.implicit_abort)
        a.implicit_abort = 0;
}

// The halted CPU keeps its address on the bus, so halt and dummy cycles
// repeat its pending read (with the read's side effects).
static void dma_dummy_read()
{
    if (apu_trace_on())
        apu_trace_dma_cycle(true);
    apu_bus_read(apu_cpu_addr());
}

static void dma_sprite_read()
{
    CycApuState& a = cyc_apu;
    a.oam_dma_aligned = 1;
    a.oam_dma_value = apu_bus_read(uint16_t(a.oam_dma_page << 8 | a.oam_dma_index));
}

void cyc_apu_oam_dma_put()
{
    CycApuState& a = cyc_apu;
    if (!a.oam_dma_aligned) {
        dma_dummy_read();
        return;
    }
    apu_bus_write_dma(0x2004, a.oam_dma_value);
    if (++a.oam_dma_index == 0) {
        a.oam_dma = 0;
        a.oam_dma_aligned = 0;
    }
}

void cyc_apu_dmc_fetch_done(uint8_t value)
{
    CycApuState& a = cyc_apu;
    // Sample addresses wrap from $FFFF to $8000.
    a.dmc_addr = a.dmc_addr == 0xFFFF ? 0x8000 : uint16_t(a.dmc_addr + 1);
    a.dmc_buffer = value;
    a.dmc_have_buffer = 1;
    if (a.dmc_bytes)
        --a.dmc_bytes;
    if (a.dmc_bytes == 0) {
        if (a.dmc_loop) {
            a.dmc_addr = a.dmc_sample_addr;
            a.dmc_bytes = a.dmc_sample_len;
        } else {
            a.dmc_playing = 0;
            if (a.dmc_irq_enable)
                a.dmc_irq = 1;
        }
    }
    a.dmc_dma = 0;
    // The fetch took the bus on a get cycle; the sprite DMA must realign.
    a.oam_dma_aligned = 0;
    a.dmc_dma_cooldown = 2;
}

void cyc_apu_dma_step()
{
    cyc_apu_flush();
    if (apu_trace_on())
        apu_trace_dma_cycle(false);
    CycApuState& a = cyc_apu;

    // While the extra scanlines freeze the APU, the CPU cycle count gives the parity.
    bool put = apu_extra_active() ? (apu_cpu_cycles() & 1) : a.put;

    if (a.oam_dma && a.oam_dma_first) {
        a.oam_dma_first = 0;
        if (!put)
            a.oam_dma_halt = 1;
    }

    if (put) {
        if ((!a.dmc_dma || a.oam_dma) && !a.oam_dma_halt)
            cyc_apu_oam_dma_put();
        else
            dma_dummy_read();
        return;
    }

    if (a.dmc_dma) {
        if (!a.dmc_dma_halt)
            cyc_apu_dmc_fetch_done(apu_bus_read(a.dmc_addr));
        else if (a.oam_dma && !a.oam_dma_halt)
            dma_sprite_read();  // the DMC's halt cycle is spent on a sprite read
        else
            dma_dummy_read();
    } else if (a.oam_dma_halt) {
        dma_dummy_read();
    } else {
        dma_sprite_read();
    }
    a.dmc_dma_halt = 0;
    a.oam_dma_halt = 0;
}

unsigned cyc_apu_oam_dma_bulk_cycles()
{
    const CycApuState& a = cyc_apu;
    if (!a.oam_dma || !a.oam_dma_first || a.oam_dma_index || a.oam_dma_aligned || a.oam_dma_halt || a.dmc_dma ||
        a.dmc_dma_halt || a.implicit_abort || apu_extra_active())
        return 0;
    // A get cycle first is the halt, a put cycle the alignment; then 256
    // get/put pairs.
    return a.put ? 513 : 514;
}

void cyc_apu_oam_dma_bulk_done(uint8_t last_value, unsigned cycles)
{
    CycApuState& a = cyc_apu;
    // Each DMA cycle is a one-cycle catch-up, the last one after the DMA has
    // ended. Without sound output a catch-up of many cycles moves the state
    // and the counters as the single ones do.
    if (cyc_audio.output_on) {
        for (unsigned i = 1; i < cycles; i++) {
            cyc_apu_pending_cycles++;
            cyc_apu_flush();
        }
        cycles = 1;
    }
    a.oam_dma = 0;
    a.oam_dma_first = 0;
    a.oam_dma_aligned = 0;
    a.oam_dma_index = 0;
    a.oam_dma_value = last_value;
    cyc_apu_pending_cycles += cycles;
    cyc_apu_flush();
}
