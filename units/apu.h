// The 2A03's sound and I/O half: channels, frame counter, DMA units, controller
// ports, the audio output chain and the catch-up machinery that lets the clock
// pay the APU lazily or in bulk.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// One length counter of a channel (pulse 1, pulse 2, triangle, noise).
struct CycApuLength {
    uint8_t len_counter;
    uint8_t len_halt;
    uint8_t len_reload_pending;
    uint8_t len_reload_value;
    uint8_t len_enabled;
};

// The APU record. Its 132 bytes are the "APU " save-state section, so the
// layout is a file format (little-endian, checked by the asserts below).
struct CycApuState {
    uint8_t put;             // cycle parity: 0 get step, 1 put step
    uint8_t five_step;       // $4017 bit 7
    uint8_t irq_inhibit;     // $4017 bit 6
    int8_t reset_delay;      // steps until the frame counter restarts; -1 idle
    uint16_t counter;        // frame counter position in CPU cycles
    uint8_t quarter;         // a quarter-frame clock is due in the next step
    uint8_t half;            // a half-frame clock is due in the next step
    uint8_t frame_irq;       // $4015 bit 6
    uint8_t frame_irq_clear; // a $4015 read asks the next put step to clear the flag
    uint8_t frame_irq_out;   // the frame interrupt's output to the CPU IRQ line
    CycApuLength len[4];
    uint8_t reg[16];         // last values written to $4000-$400F

    uint8_t dmc_irq_enable;
    uint8_t dmc_loop;
    uint8_t dmc_irq;
    uint16_t dmc_rate;
    uint16_t dmc_timer;
    uint8_t dmc_level;
    uint8_t pad55;
    uint16_t dmc_sample_addr;
    uint16_t dmc_sample_len;
    uint16_t dmc_bytes;
    uint16_t dmc_addr;
    uint8_t dmc_buffer;
    uint8_t dmc_bits;
    uint8_t dmc_silent;
    uint8_t dmc_have_buffer;
    uint8_t dmc_shifter;
    uint8_t dmc_out_silent;
    uint8_t dmc_playing;
    uint8_t dmc_enable;
    uint8_t dmc_enable_delay;
    uint8_t dmc_start_delay;
    uint8_t dmc_dma_cooldown;
    uint8_t implicit_abort;
    uint8_t implicit_abort_armed;
    uint8_t dmc_dma;
    uint8_t dmc_dma_halt;

    uint8_t oam_dma;
    uint8_t oam_dma_first;
    uint8_t oam_dma_halt;
    uint8_t oam_dma_aligned;
    uint8_t oam_dma_page;
    uint8_t oam_dma_index;
    uint8_t oam_dma_value;

    uint8_t strobe;
    uint8_t strobed;
    uint8_t shift[2];
    uint8_t shift_delay[2];
    uint8_t buttons[2];

    uint16_t pulse1_period;
    uint16_t pulse1_timer;
    uint8_t pulse1_duty_step;
    uint8_t pulse1_env_start;
    uint8_t pulse1_env_divider;
    uint8_t pulse1_env_volume;
    uint8_t pulse1_sweep_divider;
    uint8_t pulse1_sweep_reload;

    uint16_t pulse2_period;
    uint16_t pulse2_timer;
    uint8_t pulse2_duty_step;
    uint8_t pulse2_env_start;
    uint8_t pulse2_env_divider;
    uint8_t pulse2_env_volume;
    uint8_t pulse2_sweep_divider;
    uint8_t pulse2_sweep_reload;

    uint16_t tri_period;
    uint16_t tri_timer;
    uint8_t tri_step;
    uint8_t tri_linear;
    uint8_t tri_linear_reload;
    uint8_t tri_output;

    uint16_t noise_period;
    uint16_t noise_timer;
    uint16_t noise_lfsr;
    uint8_t noise_env_start;
    uint8_t noise_env_divider;
    uint8_t noise_env_volume;
    uint8_t pad131;
};

static_assert(std::endian::native == std::endian::little, "the APU section is stored in host byte order");
static_assert(sizeof(CycApuState) == 132);
static_assert(offsetof(CycApuState, counter) == 4);
static_assert(offsetof(CycApuState, len) == 11);
static_assert(offsetof(CycApuState, reg) == 31);
static_assert(offsetof(CycApuState, dmc_rate) == 50);
static_assert(offsetof(CycApuState, dmc_sample_addr) == 56);
static_assert(offsetof(CycApuState, dmc_buffer) == 64);
static_assert(offsetof(CycApuState, oam_dma) == 79);
static_assert(offsetof(CycApuState, strobe) == 86);
static_assert(offsetof(CycApuState, pulse1_period) == 94);
static_assert(offsetof(CycApuState, pulse2_period) == 104);
static_assert(offsetof(CycApuState, tri_period) == 114);
static_assert(offsetof(CycApuState, noise_period) == 122);
static_assert(offsetof(CycApuState, noise_env_volume) == 130);

constexpr size_t CYC_AUDIO_RING_SIZE = 32768;
constexpr size_t CYC_AUDIO_SECTION_SIZE = 67728;
constexpr int CYC_SINC_PHASES = 257;
constexpr int CYC_SINC_TAPS = 65;

// The output chain: mixer tables, resampler, filters and the sample ring.
struct CycAudioOutput {
    uint8_t output_on;
    int32_t filter_chain;  // 1 "nes", 2 "famicom"
    int32_t synthesis;     // 0 box average, 1 band-limited
    double cycles_per_sample;
    double phase;
    double box_sum;
    uint32_t box_count;
    uint64_t bl_cycle;
    uint64_t bl_out_index;
    double bl_last_level;
    double bl_integrator;
    double bl_accum[256];
    double hp1_prev_in, hp1_out;
    double hp2_prev_in, hp2_out;
    double lp_out;
    double hp1_coef, hp2_coef, lp_coef;
    double fam_prev_in, fam_out, fam_coef;
    int16_t ring[CYC_AUDIO_RING_SIZE];
    uint32_t ring_write, ring_read;
    float pulse_table[31];
    float tnd_table[203];
    double last_mix;
    uint8_t mix_dirty;
    uint8_t last_dmc_level;
    // Power-on clears everything above this line; the rest survives it.
    uint32_t unobserved_mask;
    uint64_t unobserved_cycles;
    uint64_t unobserved_spans;
    double sinc_table[CYC_SINC_PHASES][CYC_SINC_TAPS];
};

extern CycApuState cyc_apu;
extern CycAudioOutput cyc_audio;

// Deferred operation: while active the clock only counts the APU's cycles
// (cyc_apu_pending_cycles) and the APU catches up before it can be observed.
extern uint8_t cyc_apu_operation_active;
extern uint32_t cyc_apu_pending_cycles;

// The rest of the catch-up bookkeeping.
struct CycApuCatchup {
    uint8_t operation_eligible;
    uint8_t flushing;
    uint32_t threshold;
    const char* decline;  // null when eligible
    uint64_t skipped_cycles;
    uint64_t constant_runs;
    uint64_t cycle_calls;
    uint64_t audio_on_cycles;
    uint64_t interval_cycles;
    uint8_t sounding_off;  // tests: a sounding catch-up takes the general loop only
};
extern CycApuCatchup cyc_apu_catchup;

// Channels and frame counter.
void cyc_apu_power_on();
void cyc_apu_reset_state();
void cyc_apu_cycle();
void cyc_apu_step();
void cyc_apu_update_irq_line();
void cyc_apu_write_register(uint16_t addr, uint8_t value);
// The length-counter load value of a $4003-style write's bits 7-3 (0-31).
uint8_t cyc_apu_length_value(unsigned index);
uint8_t cyc_apu_read_status();
void* cyc_apu_state_block(size_t* size);
void cyc_apu_dump_state(FILE* f);
uint64_t cyc_apu_hash_state(uint64_t seed);
// Checks an "APU " section before it replaces the record: values that would
// index past a table, divide by zero or shift out of range are refused.
bool cyc_apu_state_check(const void* data, size_t length, char* why, size_t why_size);
bool cyc_apu_state_load(const void* data, size_t length, char* why, size_t why_size);

// DMA units.
bool cyc_apu_dma_pending();
void cyc_apu_dma_step();
void cyc_apu_settle_dmc_abort();
bool cyc_apu_oam_dma_active();
// A sprite DMA in one piece: the number of cycles it takes when it has just
// been started with no DMC fetch in the way (0 otherwise), and the end of
// the DMA once all 256 bytes are written: the APU caught up over its cycles
// (after the first cycle's catch-up) and the unit idle again.
unsigned cyc_apu_oam_dma_bulk_cycles();
void cyc_apu_oam_dma_bulk_done(uint8_t last_value, unsigned cycles);
void cyc_apu_dmc_fetch_done(uint8_t value);
void cyc_apu_oam_dma_put();

// Audio output chain.
void cyc_apu_audio_start(bool enable, int rate);
size_t cyc_apu_read_samples(int16_t* out, size_t max);
int cyc_apu_synthesis();
void cyc_apu_set_synthesis(int mode);
int cyc_apu_filter_mode();
void cyc_apu_set_filter_mode(int mode);
void cyc_apu_set_unobserved(uint32_t mask, bool on);
uint64_t cyc_apu_sample_count();
size_t cyc_apu_output_save(void* buffer, size_t size);
bool cyc_apu_output_load(const void* data, size_t length, bool apply);

// Controller ports.
void cyc_apu_set_buttons(int port, uint8_t buttons);
uint8_t cyc_apu_read_controller(int port);

// Catch-up, bulk runs and the answers to the native-span scheduler.
void cyc_apu_flush();
void cyc_apu_run_cycles(unsigned n);
bool cyc_apu_span_allowed();
bool cyc_apu_span_allowed_in_dma();
bool cyc_apu_irq_steady();
unsigned cyc_apu_dmc_span_limit(unsigned max);
int cyc_apu_span_block_reason();
bool cyc_apu_operation_eligible();
// Cycles the deferred APU may fall behind before the CPU could see it change,
// counted as if the sprite DMA running now were over.
uint32_t cyc_apu_quiet_cycles_past_oam_dma();
void cyc_apu_print_counters();
unsigned cyc_apu_constant_run(unsigned max);
void cyc_apu_skip_run(unsigned n);
