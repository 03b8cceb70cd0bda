// Drives the APU the way the master clock does, one CPU cycle at a time:
// stolen DMA cycles first, then the CPU's own access, then tick 0 (the APU
// step) and tick 7 (the IRQ-line update). Three ways of paying idle cycles
// are offered so that tests can compare them.
#pragma once

#include <cstring>
#include <vector>

#include "../machine/machine_helpers.h"
#include "units/apu.h"

enum class ApuPay { per_cycle, deferred, bulk };

struct ApuRig {
    ApuPay pay = ApuPay::per_cycle;
    unsigned idle_owed = 0;
    unsigned dma_cycles = 0;  // cycles stolen by DMA since the last reset of this count
    uint64_t now = 0;         // CPU cycles since power-on
    uint8_t irq_seen = 0;
    std::vector<uint64_t> irq_changes;  // cycles at which the IRQ line changed
    std::vector<uint64_t> dma_at;       // cycles stolen by DMA

    void update_irq_line()
    {
        cyc_apu_update_irq_line();
        if (cyc_hw.irq_line != irq_seen) {
            irq_seen = cyc_hw.irq_line;
            irq_changes.push_back(now);
        }
    }

    // Powers the machine on with an NROM cartridge of NOPs (the DMC and the
    // sprite DMA read from it). Power-on runs tick 0 of the first period.
    // The CPU is left reading RAM, so stolen cycles find a read to halt.
    void power_on(ApuPay mode = ApuPay::per_cycle)
    {
        pay = mode;
        idle_owed = 0;
        machine_test::Prg32 prg;
        for (size_t i = 0; i < prg.bytes.size(); ++i)
            prg.bytes[i] = uint8_t(i * 7 + (i >> 8));
        cyc_machine_load_rom(machine_test::ines_image(prg.bytes, 0, false).data(), 16 + 0x8000 + 0x2000);
        cyc_machine_power_on(0);
        cyc_apu_operation_active = mode == ApuPay::deferred;
        now = 0;
        irq_seen = cyc_hw.irq_line;
        irq_changes.clear();
        dma_at.clear();
        cyc_hw.cpu_reading = 1;
        cyc_hw.cpu_addr = 0x0000;
    }

    void clock_step()
    {
        if (pay == ApuPay::deferred)
            ++cyc_apu_pending_cycles;
        else
            cyc_apu_cycle();
    }

    void tick()
    {
        cyc_apu_settle_dmc_abort();
        ++now;
        clock_step();
        update_irq_line();
    }

    // Idle CPU cycles (RAM-only work): paid at once, or owed until the next
    // access when bulk runs are on.
    void idle(unsigned n)
    {
        if (pay != ApuPay::bulk) {
            for (unsigned i = 0; i < n; ++i)
                access_cycle();
            return;
        }
        idle_owed += n;
    }

    void pay_owed()
    {
        // A span runs only where the APU allows it and never past a DMC fetch.
        while (idle_owed) {
            unsigned b = cyc_apu_span_allowed() ? cyc_apu_dmc_span_limit(idle_owed) : 0;
            if (b) {
                now += b;
                cyc_apu_run_cycles(b);
                update_irq_line();
                idle_owed -= b;
            } else {
                --idle_owed;
                access_cycle();
            }
        }
    }

    void dma()
    {
        while (cyc_apu_dma_pending()) {
            ++dma_cycles;
            dma_at.push_back(now);
            cyc_apu_dma_step();
            cyc_apu_settle_dmc_abort();
            ++now;
            clock_step();
            update_irq_line();
        }
    }

    void access_cycle()
    {
        dma();
        tick();
    }

    void write(uint16_t addr, uint8_t value)
    {
        pay_owed();
        dma();
        cyc_apu_write_register(addr, value);
        tick();
    }

    uint8_t read_status()
    {
        pay_owed();
        dma();
        uint8_t v = cyc_apu_read_status();
        tick();
        return v;
    }

    int read_port(int port)
    {
        pay_owed();
        dma();
        int v = cyc_apu_read_controller(port);
        tick();
        return v;
    }

    std::vector<uint8_t> state()
    {
        pay_owed();
        size_t size = 0;
        const uint8_t* p = static_cast<const uint8_t*>(cyc_apu_state_block(&size));
        return std::vector<uint8_t>(p, p + size);
    }

    std::vector<int16_t> drain()
    {
        pay_owed();
        std::vector<int16_t> out;
        int16_t buf[4096];
        size_t n;
        while ((n = cyc_apu_read_samples(buf, 4096)) > 0)
            out.insert(out.end(), buf, buf + n);
        return out;
    }
};
