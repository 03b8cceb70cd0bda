// The "APU " section: the state block, the text dump, the hash and the checks
// a section must pass before it replaces the record.
#include <cinttypes>
#include <cstring>

#include "units/apu_internal.h"

namespace {

// Offset and size let the dump and the hash walk the record as raw bytes, whatever each field's
// type.
struct NamedField {
    const char* name;
    size_t offset;
    size_t size;
};

#define APU_FIELD(f) {#f, offsetof(CycApuState, f), sizeof(CycApuState::f)}
// The fields a dump prints and a hash folds, in this order; the channel
// fields from offset 94 on are in neither.
constexpr NamedField named_fields[] = {
    APU_FIELD(put), APU_FIELD(five_step), APU_FIELD(irq_inhibit), APU_FIELD(reset_delay),
    APU_FIELD(counter), APU_FIELD(quarter), APU_FIELD(half), APU_FIELD(frame_irq),
    APU_FIELD(frame_irq_clear), APU_FIELD(frame_irq_out), APU_FIELD(len), APU_FIELD(reg),
    APU_FIELD(dmc_irq_enable), APU_FIELD(dmc_loop), APU_FIELD(dmc_irq), APU_FIELD(dmc_rate),
    APU_FIELD(dmc_timer), APU_FIELD(dmc_level), APU_FIELD(dmc_sample_addr), APU_FIELD(dmc_sample_len),
    APU_FIELD(dmc_bytes), APU_FIELD(dmc_addr), APU_FIELD(dmc_buffer), APU_FIELD(dmc_shifter),
    APU_FIELD(dmc_have_buffer), APU_FIELD(dmc_out_silent), APU_FIELD(dmc_bits), APU_FIELD(dmc_silent),
    APU_FIELD(dmc_playing), APU_FIELD(dmc_enable), APU_FIELD(dmc_enable_delay), APU_FIELD(dmc_start_delay),
    APU_FIELD(dmc_dma_cooldown), APU_FIELD(implicit_abort), APU_FIELD(implicit_abort_armed), APU_FIELD(dmc_dma),
    APU_FIELD(dmc_dma_halt), APU_FIELD(oam_dma), APU_FIELD(oam_dma_first), APU_FIELD(oam_dma_halt),
    APU_FIELD(oam_dma_aligned), APU_FIELD(oam_dma_page), APU_FIELD(oam_dma_index), APU_FIELD(oam_dma_value),
    APU_FIELD(strobe), APU_FIELD(strobed), APU_FIELD(shift), APU_FIELD(shift_delay),
    APU_FIELD(buttons),
};
#undef APU_FIELD
// Catches an entry added or dropped by accident, which would change both dump and hash; it does
// not catch a changed order.
static_assert(sizeof named_fields / sizeof named_fields[0] == 49);

void set_why(char* why, size_t why_size, const char* text)
{
    if (why && why_size) {
        // strncpy adds no terminator when the text fills the space, so the last byte is set by
        // hand.
        std::strncpy(why, text, why_size - 1);
        why[why_size - 1] = 0;
    }
}

}  // namespace

// Returns the live record, not a copy, so a write through the pointer changes the running APU. The
// flush comes first so that the caller sees the record after it, and the mix is marked because the
// caller may replace the levels it was made from.
void* cyc_apu_state_block(size_t* size)
{
    cyc_apu_flush();
    cyc_apu_catchup.threshold = 1;
    apu_mark_mix();
    if (size)
        *size = sizeof cyc_apu;
    return &cyc_apu;
}

void cyc_apu_dump_state(FILE* f)
{
    cyc_apu_flush();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&cyc_apu);
    for (const NamedField& nf : named_fields) {
        std::fprintf(f, "apu.%s", nf.name);
        // Bytes come out in memory order with a space before each group of 32, so a 40-byte field
        // prints as 64 digits, a space and 16 digits.
        for (size_t i = 0; i < nf.size; ++i)
            std::fprintf(f, "%s%02X", i % 32 == 0 ? " " : "", base[nf.offset + i]);
        std::fputc('\n', f);
    }
}

uint64_t cyc_apu_hash_state(uint64_t seed)
{
    cyc_apu_flush();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&cyc_apu);
    uint64_t h = 0;
    for (const NamedField& nf : named_fields)
        for (size_t i = 0; i < nf.size; ++i)
            h = h * 131 + base[nf.offset + i];
    return seed ^ (seed / 4 + h + seed * 64 + 0x9E3779B97F4A7C15ull);
}

// Works on a local copy, so the live record is untouched and data needs no alignment. The first
// failed test supplies the message.
bool cyc_apu_state_check(const void* data, size_t length, char* why, size_t why_size)
{
    if (!data || length != sizeof(CycApuState)) {
        set_why(why, why_size, "APU section has the wrong size");
        return false;
    }
    CycApuState s;
    std::memcpy(&s, data, sizeof s);
    const char* bad = nullptr;
    // These limits protect later arithmetic: a duty step above 7 would make the shift count 7 -
    // duty_step negative, and a noise period of 0 would make the noise timer wrap below 0 right
    // after its reload.
    if (s.pulse1_duty_step > 7 || s.pulse2_duty_step > 7)
        bad = "APU pulse duty step out of range";
    else if (s.pulse1_env_volume > 15 || s.pulse2_env_volume > 15 || s.noise_env_volume > 15)
        bad = "APU envelope volume out of range";
    else if (s.tri_step > 31 || s.tri_output > 15)
        bad = "APU triangle step or output out of range";
    else if (s.dmc_level > 127)
        bad = "APU DMC level out of range";
    else if (s.noise_period == 0)
        bad = "APU noise period is 0";
    else if (s.dmc_bits > 8)
        bad = "APU DMC bit count out of range";
    if (bad) {
        set_why(why, why_size, bad);
        return false;
    }
    return true;
}

bool cyc_apu_state_load(const void* data, size_t length, char* why, size_t why_size)
{
    if (!cyc_apu_state_check(data, length, why, why_size))
        return false;
    size_t size = 0;
    // Fetched after the check, so a rejected section changes nothing, and before the copy, so the
    // flush acts on the old state rather than the loaded one.
    void* block = cyc_apu_state_block(&size);
    std::memcpy(block, data, size);
    return true;
}
