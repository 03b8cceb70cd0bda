// The PPU's run-time data that is not saved (counters, board flags, the native
// engine's caches) and the helpers its files share.
#pragma once
#include <cstdint>

#include "machine/cart.h"
#include "units/ppu.h"
#include "units/ppu_link.h"

enum : uint64_t { CYC_PPU_NONE = ~0ull };

// Open-bus bits decay this many dots after they were last driven.
enum : uint64_t { CYC_PPU_DECAY_DOTS = 1786830 };

// Line 241 dot 0, line 261 and line 311 as dots from the start of a frame.
enum : uint64_t { CYC_PPU_LINE241 = 82181, CYC_PPU_LINE261 = 89001, CYC_PPU_LINE311 = 106051 };

// One A12 level change of a line's fetch pattern.
struct CycPpuA12Segment {
    uint16_t start;  // dot of the line
    uint8_t level;
    uint8_t spare;
};

enum { CYC_PPU_A12_SEGMENTS = 46 };

struct CycPpuA12Pattern {
    uint8_t count;
    uint8_t built;
    CycPpuA12Segment seg[CYC_PPU_A12_SEGMENTS];
};
static_assert(sizeof(CycPpuA12Pattern) == 186, "A12 pattern entry");

// The inputs of a visible line drawn whole by the native engine: its tile
// slots, palette RAM, sprites and the mask bits that shape its pixels.
struct CycPpuDrawnLine {
    CycPpuTileSlot tiles[34];
    uint8_t palette[32];
    uint8_t spr_lo[8], spr_hi[8], spr_attr[8], spr_x[8];
    uint8_t layer_last;            // the background layer's colour of the line's last pixel
    uint32_t look;                 // fine X, mask bits, emphasis, sprite count, layer; 0: not drawn whole
};

// What the straight fetch paths of the background depend on, as ten words:
// the bytes of the cartridge record from the CHR buffer to the CIRAM pages
// (sizes, writable pages), its page map, then the board, the mirroring, the
// four-screen flag, the pattern table and the PPU's board flags.
struct CycPpuDirectKey {
    uint64_t word[10];
};

// Visible lines' rows of background tiles as the straight paths fetched them
// whole, each from the v of its first tile. A row is taken again only while
// the pages it was read from hold what they held then: their copy is checked
// once in each catch-up (nothing writes them while one runs: the engine's
// calls out during one only raise flags and count).
struct CycPpuFetchedRow {
    uint16_t v;                    // 0xFFFF: none
    uint8_t tile;                  // the nametable byte of the last tile
    uint8_t spare;
    CycPpuTileSlot slots[32];      // slots 2-33 of the line
};

struct CycPpuRowCache {
    uint8_t known;                 // the rows were fetched from the pages below
    uint8_t checked;               // they still hold their copy in this catch-up
    unsigned nt[4];
    const uint8_t* chr[4];
    uint8_t copy[8][1024];         // the four nametables, then the four pattern pages
    CycPpuFetchedRow rows[CYC_PPU_HEIGHT];
};

struct CycPpuCounters {
    // HR_ppu_fullclock_dots (reference engine)
    uint64_t dots_unknown, dots_blank, dots_general, dots_render, dots_idle, dots_render_ge253;
    uint64_t tail_calls, tail_dots;
    // HR_ppu_interval_dots (interval engine)
    uint64_t interval_calls, idle_bulk, raster_span, raster_tiles, sprite_span, short_dots;
    uint64_t sprite_dots_ctr, interval_lines;
    // HR_ppu_native
    uint64_t fallback_powerons, syncs, spans, services, reads, writes, cart_syncs, lands;
    uint64_t frames_drawn, frames_undrawn, lines_drawn, a12_offers, irq_predictions;
    uint64_t interval_cycles, oam_read_approx, pipe_approx, a12_prg_edges, hdpack_switches;
    // cyc_ppu_frame_counts
    uint64_t native_frames, reference_frames;
};

struct CycPpuRuntime {
    CycPpuCounters count;
    uint8_t dot_state;             // reference engine's dot classification (CYC_PPU_DOT_*)
    uint8_t port_idle;             // reference engine's data port is at rest
    uint32_t unobserved_mask;
    const char* fallback_reason;   // null: none
    uint8_t board_nt_direct;       // nametable reads skip the board
    uint8_t board_chr_direct;      // pattern fetches read the CHR data directly
    uint8_t board_tile_latch;      // MMC2/MMC4 must see every pattern fetch
    int mid_frame_line = -1;       // -1 none
    int engine_choice = -1;        // -1 by board, 0 reference, 1 native (tests)
    uint64_t zapper_dot_offset;    // Zapper light counter minus dot_clock

    // Sprites in range per line 0-239, with the first eight OAM indices.
    uint8_t sprite_lines_valid;
    uint8_t sprite_lines_height;
    uint8_t sprite_line_count[CYC_PPU_HEIGHT];
    uint8_t sprite_line_index[CYC_PPU_HEIGHT][8];
    uint8_t sprite_full_from[CYC_PPU_HEIGHT + 1]; // first line from here on with 8 or more sprites

    // Sprite pixel of each X of the line being drawn: colour bits 0-1,
    // palette bits 2-3, behind-background bit 4, sprite 0 bit 5.
    uint8_t sprite_line_pixels_valid;
    uint8_t sprite_line_pixels[CYC_PPU_WIDTH];

    // What each line of the picture was last drawn whole from; a line drawn
    // again from the same inputs keeps its pixels.
    CycPpuDrawnLine drawn_lines[CYC_PPU_HEIGHT];

    // The straight fetch paths last worked out, and what they were worked out from.
    CycPpuDirectKey direct_key;
    uint8_t direct_known;
    uint8_t direct_on;
    unsigned direct_nt[4];
    const uint8_t* direct_chr[4];
    CycPpuRowCache rows;

    CycPpuA12Pattern a12_patterns[1024];

    // The frame's own deadlines (vblank, pre-render, extra and mid-frame
    // lines of this frame and the next) depend only on the key; their first
    // one at or after dot_clock stays the same from `frame_deadline_from` up
    // to itself.
    uint8_t frame_deadline_known;
    uint64_t frame_deadline_key[2];
    uint64_t frame_deadline_from;
    uint64_t frame_deadline;

    // IRQ prediction of the MMC3 family and RAMBO-1.
    uint8_t irq_valid;
    uint64_t irq_dot;              // CYC_PPU_NONE: none
    uint64_t irq_horizon;          // CYC_PPU_NONE: none

    // Status reads answered ahead of the drawing: the engine has drawn up to
    // dot_clock, the reads have been answered up to this dot. Above
    // dot_clock only while nothing they could see was still to come there.
    uint64_t answered_dot;
    uint8_t answer_ahead_off;      // tests: every status read draws first
};

extern CycPpuRuntime cyc_ppu_rt;

// Region-dependent constants.
inline bool ppu_pal() { return cyc_ppu_link_pal(); }
inline uint64_t ppu_ticks_per_cycle() { return ppu_pal() ? 16 : 12; }
inline unsigned ppu_frame_lines() { return ppu_pal() ? 312 : 262; }
inline unsigned ppu_prerender_line() { return ppu_pal() ? 311 : 261; }
inline uint64_t ppu_frame_dots(unsigned extra) { return (uint64_t)(ppu_frame_lines() + extra) * 341; }

// Master time of a register access: the ticks of the period after the access.
inline uint64_t ppu_access_time()
{
    return ppu_ticks_per_cycle() * (cyc_ppu_link_cycles() + 1) + cyc_ppu_link_tick();
}

// MMC1 in 4 KB CHR mode with different halves switches PRG lines on A12.
inline bool ppu_a12_switches_prg()
{
    return (cyc_cart.mapper == 1 || cyc_cart.mapper == 155) && (cyc_cart.board.ctrl & 0x10) &&
           ((cyc_cart.board.chr0 ^ cyc_cart.board.chr1) & 0x1C);
}

inline bool ppu_rendering_line(unsigned line) { return line < 240 || line == ppu_prerender_line(); }

// PAL swaps the red and green emphasis bits of the stored picture.
inline unsigned ppu_stored_emphasis()
{
    unsigned e = cyc_ppu.regs.emphasis & 7;
    if (ppu_pal())
        e = (e & 4) | ((e & 1) << 1) | ((e >> 1) & 1);
    return e;
}

inline bool ppu_pal_refresh_line(unsigned line) { return ppu_pal() && line >= 265 && line <= 310; }

// Reference engine: rendering as the picture sees it, and evaluation as the
// fetches and the sprite unit see it (PAL keeps evaluating on its refresh lines).
inline bool ppu_ref_rendering() { return cyc_ppu.regs.show_bg || cyc_ppu.regs.show_spr; }
inline bool ppu_ref_eval_on()
{
    const CycPpuRegisters& r = cyc_ppu.regs;
    return r.eval_bg || r.eval_spr || ppu_pal_refresh_line(r.scanline);
}

// Reference engine dot states.
enum { CYC_PPU_DOT_CLASSIFY = 0, CYC_PPU_DOT_BLANK = 1, CYC_PPU_DOT_GENERAL = 2, CYC_PPU_DOT_RENDER = 3,
       CYC_PPU_DOT_QUIET = 4 };

// Native engine steps (ppu_native.cpp).
void cyc_ppu_native_sync(uint64_t dot);
// A sync that leaves the drawing for the next one (see answered_dot), and
// whether a status read may take it: nothing the CPU can read through $2002
// or any other way changes between dot_clock and `to`.
void cyc_ppu_native_answer(uint64_t dot);
bool cyc_ppu_native_status_can_wait(uint64_t to);
void cyc_ppu_native_catch_up(uint64_t dot);
void cyc_ppu_native_line_span(unsigned a, unsigned b, unsigned c, uint64_t line_start);
void cyc_ppu_native_fetch_span(unsigned pos, unsigned a, unsigned b, uint64_t line_start, bool pre);
void cyc_ppu_native_fetch_tile(unsigned slot, unsigned base, bool cur, bool store, unsigned a, unsigned b,
                               uint64_t line_start);
void cyc_ppu_native_draw_pixels(unsigned pos, unsigned g, unsigned len, uint64_t line_start);
void cyc_ppu_native_fetch_sprite(unsigned k, unsigned pos);
void cyc_ppu_native_end_line(unsigned a);
void cyc_ppu_pipeline_on_toggle(bool on);
void cyc_ppu_land_event(int index);
void cyc_ppu_derive_position();

void cyc_ppu_take_line_snapshot(unsigned line);

// Groups of eight background-only pixels (bytes below 16) into the picture's
// colours, the opaque mask and, unless null, the layer's colours: the plain
// form, and the byte-shuffle form where the processor has it. Tests compare them.
void cyc_ppu_plain_groups_scalar(const uint8_t* bg, unsigned groups, const uint16_t* colour, uint16_t* frame,
                                 uint8_t* mask, uint16_t* layer);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CYC_PPU_SSSE3 1
void cyc_ppu_plain_groups_ssse3(const uint8_t* bg, unsigned groups, const uint16_t* colour, uint16_t* frame,
                                uint8_t* mask, uint16_t* layer);
#endif
// Groups of eight pixels with sprite pixels among them (`spr`: the line's
// sprite pixels at the same X), mixed as the picture mixes them; sprites stay
// hidden in the first `hidden` pixels.
void cyc_ppu_sprite_groups_scalar(const uint8_t* bg, const uint8_t* spr, unsigned hidden, unsigned groups,
                                  const uint16_t* colour, uint16_t* frame, uint8_t* mask, uint16_t* layer);
#if defined(CYC_PPU_SSSE3)
void cyc_ppu_sprite_groups_ssse3(const uint8_t* bg, const uint8_t* spr, unsigned hidden, unsigned groups,
                                 const uint16_t* colour, uint16_t* frame, uint8_t* mask, uint16_t* layer);
#endif
bool cyc_ppu_have_ssse3();

// Reference dot engine (ppu_reference.cpp).
bool cyc_ppu_blank_ready();
bool cyc_ppu_quiet_ready();
bool cyc_ppu_fast_ready();
void cyc_ppu_full_dot();
void cyc_ppu_blank_dot();
void cyc_ppu_fast_dot_head();
void cyc_ppu_fast_dot_a();
void cyc_ppu_fast_dot_b();
void cyc_ppu_bg_fetch_step();
void cyc_ppu_commit_fetch();
void cyc_ppu_pattern_address();
void cyc_ppu_output_pixel();
// The pixel multiplexer with the sprite pixel given: unit 0-7 and its 2-bit
// colour, or colour 0 for none.
void cyc_ppu_mux_pixel(unsigned unit, unsigned sprite_colour);
void cyc_ppu_emit_pixel();
void cyc_ppu_sprite_shifters();
void cyc_ppu_shift_delay_lines();
void cyc_ppu_decay_step();
void cyc_ppu_reference_to_native();
uint32_t cyc_ppu_spread(uint8_t b);

// Sprite evaluation and OAM corruption (ppu_sprite_eval.cpp).
void cyc_ppu_sprite_eval_dot();
void cyc_ppu_oam_clear_step(bool pre);
void cyc_ppu_sprite_eval_step(bool pre);
void cyc_ppu_sprite_fetch_step();
void cyc_ppu_oam2_step();

// Data-port sequencer and palette corruption (ppu_port.cpp).
void cyc_ppu_port_strobes(bool blanked);
void cyc_ppu_port_step();
bool cyc_ppu_port_at_rest();
uint8_t cyc_ppu_vbus_access();
unsigned cyc_ppu_nt_ciram_index();
void cyc_ppu_palette_corrupt(unsigned colour);

// Interval engine (ppu_interval.cpp).
void cyc_ppu_interval_run(unsigned n, int kind);
void cyc_ppu_sprite_row_buffer(uint8_t* buffer, unsigned len);
void cyc_ppu_render_tile8(const uint8_t* sprites, int kind, uint64_t start_cycle, unsigned position);
void cyc_ppu_eval_batch(unsigned first, bool phase);
void cyc_ppu_fast_dot_sprites(uint8_t sprite);
void cyc_ppu_interval_sprite_span(unsigned n, int kind);

// Sprite line caches (ppu_sprites.cpp).
void cyc_ppu_sprite_lines_ensure();
void cyc_ppu_sprite_lines_stale();
unsigned cyc_ppu_sprite_a12_mask(unsigned line);
unsigned cyc_ppu_overflow_dot(unsigned line);

// A12 patterns and the IRQ prediction (ppu_a12.cpp).
const CycPpuA12Pattern* cyc_ppu_a12_pattern(unsigned first_line, unsigned bg_table, unsigned sprite_mask);
void cyc_ppu_predict_irq();
void cyc_ppu_drop_irq_prediction();

// PPU memory (ppu_memory.cpp).
uint8_t cyc_ppu_pattern_fetch(uint16_t addr);
// Straight paths for the native background fetches when the board takes no
// part in them: the CIRAM offsets of the four nametables and the four 1 KB
// pattern pages from `table` on, read as cyc_ppu_nt_read and
// cyc_ppu_pattern_fetch would. False when some fetch must go through those.
bool cyc_ppu_direct_pages(unsigned table, unsigned nt[4], const uint8_t* chr[4]);
unsigned cyc_ppu_nt_page(uint16_t addr);          // CIRAM offset of a nametable address
void cyc_ppu_pattern_store(uint16_t addr, uint8_t value);  // CIRAM-mapped or writable pages only
uint8_t cyc_ppu_pattern_ciram(uint16_t addr);     // a pattern page the board maps to CIRAM
void cyc_ppu_y_increment(uint16_t& v);
void cyc_ppu_coarse_x_step(uint16_t& v);
void cyc_ppu_port_a12_offers(uint16_t addr);

// Engine-dependent setup shared by power-on and state loads (ppu_registers.cpp).
void cyc_ppu_derive_board_flags();
void cyc_ppu_invalidate_caches();
void cyc_ppu_refresh_deadline();
