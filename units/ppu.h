// The picture processing unit: its saved records, power-on, the CPU-visible
// registers at $2000-$3FFF, and the native deadline engine that renders lazily
// up to the next point at which the rest of the machine can observe the PPU.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum {
    CYC_PPU_WIDTH = 256,
    CYC_PPU_HEIGHT = 240,
    CYC_PPU_PIXELS = CYC_PPU_WIDTH * CYC_PPU_HEIGHT,
    CYC_PPU_DOTS_PER_LINE = 341,
};

// "ppu.nat": the native engine's position, delayed register effects and line
// sprite sets. All unsigned; all ones means "none".
struct CycPpuNative {
    uint64_t dot_clock;          // the next dot to run; 1 at power-on
    uint64_t frame_start;        // dot_clock of line 0 dot 0 of the current frame
    uint64_t s0_hit_at;          // $2002 shows sprite-0 hit after this dot
    uint64_t overflow_at;        // $2002 shows overflow after this dot
    uint64_t event_at[5];        // see CYC_PPU_EVENT_*
    uint16_t event_value[5];
    uint8_t event_w_latch;       // w as it was at the pending $2005 write
    uint8_t pad0;
    uint16_t frame_extra_lines;  // extra lines of the current frame
    uint8_t vblank_started;      // this frame's vblank dot has passed
    uint8_t vblank_suppressed;   // $2002 was read on the vblank dot
    uint8_t a12_level;           // last A12 level offered to the board
    uint8_t pad1[7];
    uint64_t v_loaded_at;        // dot of the last $2006 v load
    uint64_t ctrl_written_at;    // dot of the last $2000 write
    uint16_t v_before_load;
    uint8_t bg_table_before;
    uint8_t cur_sprite_count;    // 0-8
    uint8_t next_sprite_count;
    uint8_t cur_line_s0;
    uint8_t next_line_s0;
    uint8_t cur_spr_attr[8];
    uint8_t cur_spr_x[8];
    uint8_t cur_spr_lo[8];       // pattern bytes, already reversed for flipped sprites
    uint8_t cur_spr_hi[8];
    uint8_t next_spr_attr[8];
    uint8_t next_spr_x[8];
    uint8_t next_spr_lo[8];
    uint8_t next_spr_hi[8];
    uint8_t cur_s0_column;       // sprite 0's X / 8
    uint8_t next_s0_column;
    uint8_t cur_s0_bg[3];        // opaque-background bits of the three tiles under sprite 0
    uint8_t next_s0_bg[3];
    uint8_t native_allowed;
    uint8_t native_active;
    uint8_t pal_phase;
    uint8_t pad2[6];
};
static_assert(sizeof(CycPpuNative) == 200, "ppu.nat is part of the PPU state payload");

// Delayed register effects of the native engine, by index into event_at.
enum {
    CYC_PPU_EVENT_MASK = 0,        // $2001 enable bits
    CYC_PPU_EVENT_EMPHASIS = 1,    // $2001 emphasis and greyscale
    CYC_PPU_EVENT_SCROLL = 2,      // $2005
    CYC_PPU_EVENT_ADDRESS = 3,     // $2006 v load
    CYC_PPU_EVENT_EVAL = 4,        // $2001 enable as seen by fetching and evaluation
};

// The register block: the unit of the text dump, the hash and the "PPU " section.
struct CycPpuRegisters {
    uint16_t scanline;
    uint16_t dot;
    uint8_t odd_frame;
    uint8_t skipped_dot;
    uint8_t nmi_enable;
    uint8_t inc32;
    uint8_t sprite16;
    uint8_t sprite_table;
    uint8_t bg_table;
    uint8_t greyscale;
    uint8_t emphasis;            // 0-7: red, green, blue as $2001 bits 5-7
    uint8_t show_bg8;
    uint8_t show_spr8;
    uint8_t show_bg;
    uint8_t show_spr;
    uint8_t eval_bg;
    uint8_t eval_spr;
    uint8_t instant_bg;
    uint8_t instant_spr;
    uint8_t render_count;
    uint8_t w2001_value;
    uint8_t w2001_delay;
    uint8_t w2001_emph_delay;
    uint8_t w2001_oam_delay;
    uint8_t w2001_was_rendering;
    uint8_t w2005_value;
    uint8_t w2005_delay;
    uint8_t w2006_delay;
    uint8_t copy_v;
    uint8_t pad0;
    uint16_t w2006_value;
    uint16_t w2006_old_v;
    uint16_t v;
    uint16_t t;
    uint8_t fine_x;
    uint8_t addr_latch;          // the $2005/$2006 write toggle w
    uint8_t vblank;
    uint8_t s0hit;
    uint8_t s0hit_late;
    uint8_t s0hit_pending1;
    uint8_t s0hit_pending2;
    uint8_t can_s0hit;
    uint8_t overflow;
    uint8_t overflow_late;
    uint8_t vset;
    uint8_t vset_latch1;
    uint8_t vset_latch2;
    uint8_t vblank_pending;
    uint8_t read2002;
    uint8_t io_bus;              // the open-bus latch
    uint64_t io_decay_clock;
    uint64_t io_decay_deadline[8];
    uint64_t io_decay_next;      // not dumped
    uint8_t read_buffer;
    uint8_t oam_addr;
    uint16_t vbus;
    uint8_t octal_latch;
    uint8_t ale;
    uint8_t rd;
    uint8_t wr;
    uint8_t rd_sr;
    uint8_t wr_sr;
    uint8_t rl[5];
    uint8_t wl[5];
    uint8_t pd_rb;
    uint8_t rd_ale;
    uint8_t wr_ale;
    uint8_t db_par;
    uint8_t tstep_latch;
    uint8_t blnk_latch;
    uint8_t pal_enable;
    uint8_t write_data;
    uint16_t par_chr;
    uint8_t fetch_data;
    uint8_t commit;
    uint8_t lo_plane;
    uint8_t hi_plane;
    uint8_t attribute;
    uint8_t attr_latch;
    uint32_t bg_shift;           // bg_lo/bg_hi: low plane in even bits, high in odd bits
    uint32_t attr_shift;         // attr_lo/attr_hi, the same form
    uint8_t oam2[32];
    uint8_t oam2_addr;
    uint8_t oam2_full;
    uint8_t oam2_reset;
    uint8_t eval_tick;
    uint8_t eval_wrapped;
    uint8_t eval_nine;
    uint8_t eval_odd_corrupt;
    uint8_t pad1;
    uint16_t sprite_row;
    uint8_t oam_buffer_in;
    uint8_t oam_buffer;
    uint8_t oam_latch;
    uint8_t spr_lo[8];
    uint8_t spr_hi[8];
    uint8_t spr_attr[8];
    uint8_t spr_x[8];
    uint8_t load_tile;
    uint8_t load_attr;
    uint8_t next_has_s0;
    uint8_t cur_has_s0;
    uint8_t oamc_disabled;
    uint8_t oamc_disabled_now;
    uint8_t oamc_pending;
    uint8_t oamc_index;
    uint8_t oamc_reenabled;
    uint8_t palc_disabled;
    uint8_t palc_v_left;
    uint8_t color[4];            // pixel output delay line, oldest last
    uint8_t oam[256];
    uint8_t palette_ram[32];
    uint8_t ciram[4096];         // 2 KB of the console, 2 KB more for four-screen boards
    CycPpuNative nat;
};
static_assert(sizeof(CycPpuRegisters) == 4856, "CycPpuRegisters is the \"PPU \" payload");
static_assert(offsetof(CycPpuRegisters, io_decay_clock) == 56 && offsetof(CycPpuRegisters, bg_shift) == 172 &&
                  offsetof(CycPpuRegisters, oam) == 272 && offsetof(CycPpuRegisters, nat) == 4656,
              "PPU payload offsets");

// One background tile slot of the native engine's line fetch.
struct CycPpuTileSlot {
    uint8_t lo;
    uint8_t hi;
    uint8_t palette;             // 0-3
    uint8_t unused;
};

// The native engine's line-fetch scratch, the "PICR" section.
struct CycPpuNativeScratch {
    uint64_t last_drawn_dot;     // dot_clock up to which the current frame was drawn
    uint8_t frame_drawn;         // the current frame is being drawn into frame
    uint8_t fetch_buf;           // which tile buffer holds the line being drawn
    uint8_t nt_latch;
    uint8_t at_latch;
    uint8_t pt_lo_latch;
    uint8_t last_line_attr;      // palette of the last tile fetched for the coming line
    uint8_t prefill_count;       // 0-16
    uint8_t prefill_pending;
    uint8_t prefill_active;
    uint8_t pad[7];
    uint64_t tile_valid[2];      // bit n: slot n of that buffer was fetched
    CycPpuTileSlot tile_buf[2][34];
    uint8_t pipe_pixels[16];     // palette << 2 | colour, 0 transparent
    uint8_t line_start_pixels[16];
};
static_assert(sizeof(CycPpuNativeScratch) == 344, "the native scratch is the \"PICR\" payload");

// The state of one visible line, taken at its dot 1 ("PICL").
struct CycPpuLineSnapshot {
    uint16_t v;
    uint8_t fine_x;
    uint8_t control;             // sprite16 bit 5, bg_table bit 4, sprite_table bit 3
    uint8_t mask;                // emphasis bits 5-7, show_spr 4, show_bg 3, show_spr8 2, show_bg8 1, greyscale 0
    uint8_t zero;
};
static_assert(sizeof(CycPpuLineSnapshot) == 6, "line snapshot layout");

// All the PPU's global records.
struct CycPpuState {
    uint32_t rgb_palette[512];   // $FF000000 | red << 16 | green << 8 | blue
    CycPpuNativeScratch native_scratch;
    uint8_t background_mask[CYC_PPU_PIXELS];  // 1 where the background was opaque
    CycPpuLineSnapshot line_snapshot[CYC_PPU_HEIGHT];
    uint16_t frame[CYC_PPU_PIXELS];  // colour bits 0-5, emphasis bits 6-8
    CycPpuRegisters regs;
};

extern CycPpuState cyc_ppu;

// 1 while the native deadline engine runs, 0 for the reference dot engine; not
// saved, taken from nat.native_active after a state load. The clock tests it
// on every tick.
extern uint8_t cyc_ppu_native_mode;

// Lifecycle and CPU accesses.
void cyc_ppu_build_palette();
void cyc_ppu_power_on();
uint8_t cyc_ppu_read_register(uint16_t addr);
void cyc_ppu_write_register(uint16_t addr, uint8_t value);

// The engine of the next power-on: -1 by board (the boards that watch every
// PPU fetch draw with the reference engine), 0 the reference engine, 1 the
// native engine. Tests use it to compare the two.
void cyc_ppu_select_engine(int engine);
// The reason a board gets the reference engine, or null for the native one.
const char* cyc_ppu_reference_reason(unsigned mapper);

// The reference engine's clock entries; they return at once on the native engine.
void cyc_ppu_half_dot1();
void cyc_ppu_half_dot2();
bool cyc_ppu_try_fast_cycle(unsigned align);

// The native engine's service, catch-up and span interface.
void cyc_ppu_service(uint64_t master_time);
void cyc_ppu_sync_now();
void cyc_ppu_cart_write_sync(uint16_t addr, bool after);
unsigned cyc_ppu_span_budget();
unsigned cyc_ppu_span_stop_reason();        // 0-6: CycSpanReason 13 + code
void cyc_ppu_run_span(unsigned cpu_cycles, int kind);
uint64_t cyc_ppu_next_deadline_dot();     // all ones: none
// The sprite DMA's 256 $2004 writes of `bytes`, the first at master time
// `first_write` and then every two CPU cycles, each with the service the
// clock runs a tick later, as they leave the PPU and its counters; nothing
// can see the PPU until after `last_check`. False (nothing done) unless all
// of them fall between frames with nothing else due.
bool cyc_ppu_oam_dma_writes(const uint8_t* bytes, uint64_t first_write, uint64_t last_check);

// Time conversions between master ticks, dots and CPU cycles.
uint64_t cyc_ppu_dot_at(uint64_t master_time);
uint64_t cyc_ppu_tick_of_dot(uint64_t dot);
uint64_t cyc_ppu_cycle_of_dot(uint64_t dot);

// PPU memory with the board's routing.
uint8_t cyc_ppu_nt_read(uint16_t addr);
uint8_t cyc_ppu_chr_read(uint16_t addr);
void cyc_ppu_vram_write(uint16_t addr, uint8_t value);
void cyc_ppu_port_increment();
void cyc_ppu_offer_a12(unsigned level, uint64_t dot);
void cyc_ppu_decay_refresh(uint8_t mask);
void cyc_ppu_decay_advance(uint64_t dots);

// A $2002 read at master time `access_time` (tick 0 of the period after the
// access) whose clock advance runs nothing, answered without drawing when
// nothing it can see changes before it; -1 (and nothing done) otherwise.
int cyc_ppu_status_read_ahead(uint64_t access_time);

// The PPU's NMI output: the vblank flag AND the NMI enable of $2000.
inline bool cyc_ppu_nmi_output()
{
    return cyc_ppu.regs.nmi_enable && cyc_ppu.regs.vblank;
}

// What the facade, the dumps and the hashes read.
const uint16_t* cyc_ppu_frame();          // 256 x 240 colours with emphasis in bits 6-8
const uint32_t* cyc_ppu_rgb_palette();    // 512 entries
uint8_t* cyc_ppu_ciram();                 // 4096 bytes of nametable RAM
uint8_t* cyc_ppu_oam();                   // 256 bytes
uint8_t* cyc_ppu_palette_ram();           // 32 bytes
uint16_t cyc_ppu_scanline();
uint16_t cyc_ppu_dot();

// Inspection.
void cyc_ppu_dump_state(FILE* out);
uint64_t cyc_ppu_hash_state(uint64_t seed);
const uint8_t* cyc_ppu_background_mask();
void cyc_ppu_frame_counts(uint64_t* native_frames, uint64_t* reference_frames);
// The interval engine's output on the reference engine: spans composed through
// the sprite row buffer with their dots, and the 8-dot tile batches drawn.
void cyc_ppu_interval_output_counts(uint64_t* row_buffer_runs, uint64_t* row_buffer_dots, uint64_t* tile_batches);
void cyc_ppu_set_unobserved(uint32_t mask, bool on);
// The background layer's picture was replaced (switched on, a state loaded
// into it): the native engine draws each line of it afresh.
void cyc_ppu_forget_drawn_lines();
const char* cyc_ppu_engine_name();
void cyc_ppu_print_counters();

// The line at whose start the PPU raises mid_frame_event and stop; -1 none.
void cyc_ppu_set_mid_frame_line(int line);
int cyc_ppu_mid_frame_line();

// Save-state sections. "PPU " is CycPpuRegisters and "PICR" the native scratch;
// both come from outside (states, slots, rewind, replays), so they are checked
// before anything is copied: false with a short message in err (no newline).
bool cyc_ppu_check_registers(const void* data, size_t length, char* err, size_t err_size);
bool cyc_ppu_check_scratch(const void* data, size_t length, char* err, size_t err_size);
// "PICI" (the frame), "PICL" (the line snapshots) and "PICB" (the opaque-
// background map): colours that index the 512-entry palette, flags, a fine X
// and a control byte with only its three bits.
bool cyc_ppu_check_pictures(const void* frame, size_t frame_length, const void* lines, size_t lines_length,
                            const void* mask, size_t mask_length, char* err, size_t err_size);
void cyc_ppu_load_pictures(const void* frame, const void* lines, const void* mask);
// Copies checked payloads over the records; cyc_ppu_after_state_load follows
// once every section of the state is in place.
void cyc_ppu_load_registers(const void* data);
void cyc_ppu_load_scratch(const void* data);
void cyc_ppu_after_state_load();
