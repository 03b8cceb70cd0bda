// The NES machine: the 2A03's CPU core, the master clock and bus, the run
// flags and the plain functions through which the runtime, the game host and
// translated code reach the machine. There is no machine object: every record
// here is one global, reset by power-on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// CPU registers (saved byte for byte as the 20-byte state section "CPU ")

struct CycCpuState
{
    uint16_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t s;             // stack pointer into page $01
    // One byte per flag, 0 or 1: translated code sets and tests them one by
    // one; the packed status byte exists only when pushed, pulled or traced.
    uint8_t c;
    uint8_t z;
    uint8_t i;
    uint8_t d;             // kept and pushed; the 2A03 has no decimal mode
    uint8_t v;
    uint8_t n;
    uint8_t nmi_line;      // last sampled level of the NMI input
    uint8_t nmi_edge;      // latched 0-to-1 change of the NMI input
    uint8_t nmi_pending;   // taken at the next instruction boundary
    uint8_t irq_pending;
    uint8_t reset_pending; // the next interrupt sequence is a reset
    uint8_t jammed;        // a JAM opcode locked the CPU until power-on
    uint8_t reset_not_run; // power-on happened, the first reset not yet
    uint8_t pad;
};
static_assert(sizeof(CycCpuState) == 20, "CPU section layout");

extern CycCpuState cyc_cpu;

// The flags byte of every read or write cycle.
using CycCycleFlags = uint8_t;
enum : uint8_t
{
    CYC_CF_POLL = 1,      // poll interrupts; a pending IRQ is re-evaluated
    CYC_CF_POLL_KEEP = 2, // poll, but a pending IRQ stays pending (reads only)
    CYC_CF_LAST = 4,      // last cycle of the instruction (bus trace)
    CYC_CF_END = CYC_CF_LAST | CYC_CF_POLL, // the normal last cycle
    CYC_CF_END_KEEP = CYC_CF_LAST | CYC_CF_POLL_KEEP,
};

// The access kind of a CPU cycle, for the diagnostics counters. The cycle
// start receives kind * 4 + access type (1 read, 2 write, 3 opcode fetch).
enum CycAccessKind : uint8_t
{
    CYC_KIND_NONE = 0,
    CYC_KIND_RAM_R = 1,
    CYC_KIND_RAM_W = 2,
    CYC_KIND_ROM_FOLD = 3,
    CYC_KIND_FETCH_ROM = 4,
    CYC_KIND_CODE_RAM = 5,
    CYC_KIND_IO_R = 6,
    CYC_KIND_IO_W = 7,
    CYC_KIND_WATCH_W = 8,
    CYC_KIND_FETCH_INTERP = 9,
    CYC_KIND_COUNT = 10,
};
enum : uint8_t
{
    CYC_CODE_RESET_KICK = 0,
    CYC_CODE_RAM_READ = CYC_KIND_RAM_R * 4 + 1,          // 5
    CYC_CODE_IO_READ = CYC_KIND_IO_R * 4 + 1,            // 25
    CYC_CODE_RAM_WRITE = CYC_KIND_RAM_W * 4 + 2,         // 10
    CYC_CODE_WATCH_WRITE = CYC_KIND_WATCH_W * 4 + 2,     // 34
    CYC_CODE_IO_WRITE = CYC_KIND_IO_W * 4 + 2,           // 30
    CYC_CODE_ROM_FOLD = CYC_KIND_ROM_FOLD * 4 + 1,       // 13
    CYC_CODE_FETCH_ROM = CYC_KIND_FETCH_ROM * 4 + 3,     // 19
    CYC_CODE_FETCH_INTERP = CYC_KIND_FETCH_INTERP * 4 + 3, // 39
};
// "none", "ram_r", ... "fetch_interp"; null past the table.
const char* cyc_access_kind_name(unsigned kind);

// Run flags and the ROM-load count, one global block.
struct CycRunFlags
{
    uint8_t cheats_active;   // program-byte reads apply ROM cheat codes (never set here)
    uint8_t data_overlay;    // program data comes from a modified live image (never set here)
    uint8_t code_overlay;    // translated code is checked against a modified image (never set here)
    uint8_t frame_done;      // the PPU finished the frame
    uint8_t mid_frame_event; // the PPU reached the mid-frame event line
    uint8_t stop;            // running code returns to the frame runner at the next boundary
    uint8_t pad[2];
    uint64_t rom_loads;
};
extern CycRunFlags cyc_run;
extern bool cyc_rom_loads_wrapped; // the load count reached its maximum

// ---------------------------------------------------------------------------
// Master clock, bus and console RAM (saved as the 2072-byte section "HW  ")

struct CycHwState
{
    uint8_t tick;          // ticks of the current CPU period already run
    uint8_t align;         // CPU/PPU alignment 0..3 (NTSC half-dot positions)
    uint8_t pad0[6];
    uint64_t cycles;       // CPU cycles completed, without an open native span
    uint16_t cpu_addr;     // address of the current cycle (the halted CPU's during DMA)
    uint8_t cpu_reading;   // the current cycle is a read or an opcode fetch
    uint8_t data_bus;      // last value on the external data bus (open bus)
    uint8_t internal_bus;  // last value the CPU saw
    uint8_t data_driven;   // something drove the bus on the last read
    uint8_t irq_line;      // level of the CPU IRQ input
    uint8_t ram[2048];
    uint8_t pad1;
};
static_assert(sizeof(CycHwState) == 2072, "HW section layout");
static_assert(offsetof(CycHwState, ram) == 23, "HW section layout");

extern CycHwState cyc_hw;

// Machine settings beside the clock: Zapper, region and extra scanlines.
struct CycMachineSettings
{
    uint64_t light_counter;   // PPU dots counted while a Zapper is attached
    uint64_t light_until;     // light is seen while the counter is below this
    int16_t aim_x;            // Zapper aim in picture pixels; negative = off screen
    int16_t aim_y;
    uint8_t zapper_port;      // 0 none, 1 $4016, 2 $4017
    uint8_t trigger;
    uint8_t region;           // 0 NTSC, 1 PAL (from the region setting at power-on)
    uint8_t pal_phase;        // 0..4: where the PPU's 5-tick dot sits in the CPU cycle
    uint16_t extra_scanlines; // idle lines after line 240 (0 = stock)
    uint16_t extra_line;      // current extra line (PPU)
    uint8_t extra_active;     // the PPU is in its extra lines; the APU is not stepped
};
extern CycMachineSettings cyc_machine;

// The native PPU engine's next service time as a master time; all ones for
// none, 0 to force a service at the next check. Written by the PPU.
constexpr uint64_t CYC_NO_DEADLINE = ~uint64_t(0);
extern uint64_t cyc_ppu_deadline;
extern uint8_t cyc_opcode_fetch; // the current cycle is an opcode fetch

// RAM write-watch map: non-zero bytes make writes to that RAM byte take the
// full clock and report changes (offset, new value) through the callback.
extern uint8_t cyc_write_watch[2048];
// How many coming CPU cycles may take the plain path (clock_cycle.h); zero
// it wherever the machine changes outside the CPU's own cycles.
extern uint32_t cyc_plain_left;
extern void (*cyc_write_watch_fn)(uint32_t offset, uint8_t value);

// Ticks of the master clock per CPU cycle.
inline unsigned cyc_ticks_per_cycle()
{
    return cyc_machine.region ? 16u : 12u;
}

// ---------------------------------------------------------------------------
// Native spans: runs of RAM-only CPU cycles paid to the devices in one go.
// Inside a span the read, write and program-byte cycles only count against a
// budget that ends before the next device event; the flush pays them to the
// PPU, the board, the APU and the clock at once.

struct CycNativeSpan
{
    uint8_t* ram;                // console RAM
    uint32_t budget;             // cycles the open span may still run; 0 = none open
    uint32_t counter;            // low half span cycles, high half span instructions
    uint16_t last_addr;          // the span's last access
    uint8_t last_value;
    uint8_t last_kind;           // 1 read, 2 write, 3 opcode fetch
    uint8_t last_driven;
    uint8_t fast_on;             // fast paths allowed in the current slice
    uint8_t refusal_reason;      // why the last span begin failed (CycSpanReason)
    uint8_t disabled_reason;     // why spans are off (CycSpanReason)
    uint8_t* irq_guard;          // null, or the I flag when opened with the IRQ line high
    uint32_t dma_run;            // cycles a DMA stole just before the current cycle
    uint32_t pc_hist_on;         // the PC histogram is on
    const uint8_t* prg_page[8];  // live PRG bytes of each 4 KB window $8000..$F000
};
extern CycNativeSpan cyc_span;

// Span statistics, read by the diagnostics report.
struct CycSpanStats
{
    uint64_t spans;
    uint64_t cycles;
    uint64_t instructions;
    uint64_t hist[16][5]; // [floor(log2 length)][end column]
};
extern CycSpanStats cyc_span_stats;

inline uint32_t cyc_span_open_cycles()
{
    return cyc_span.counter & 0xFFFF;
}
inline uint32_t cyc_span_open_instructions()
{
    return cyc_span.counter >> 16;
}

// Why no span could be opened; printed by name in the diagnostics report.
enum CycSpanReason : uint8_t
{
    CYC_SPAN_DISABLED = 0,
    CYC_SPAN_INT_PENDING,
    CYC_SPAN_OBSERVER,
    CYC_SPAN_TICK_NOT_1,
    CYC_SPAN_BOARD,
    CYC_SPAN_IRQ_LINE,
    CYC_SPAN_BOARD_DEADLINE,
    CYC_SPAN_NMI_EDGE,
    CYC_SPAN_NMI_INPUT,
    CYC_SPAN_APU_OAMDMA,
    CYC_SPAN_APU_DMC,
    CYC_SPAN_APU_FRAMEIRQ,
    CYC_SPAN_APU_OTHER,
    CYC_SPAN_PPU_BLANK,
    CYC_SPAN_PPU_GENERAL,
    CYC_SPAN_PPU_UNKNOWN,
    CYC_SPAN_PPU_IDLE_END,
    CYC_SPAN_PPU_MMC3_A12,
    CYC_SPAN_PPU_LINE_249,
    CYC_SPAN_PPU_LIMIT_NONZERO,
    CYC_SPAN_REGION,
    CYC_SPAN_REASON_COUNT,
};
const char* cyc_span_reason_name(unsigned reason);

// Setup before a RAM view (cyc_span_setup) or translated code runs
// (cyc_span_setup_rom); cyc_span_stop when it returns to the frame runner.
void cyc_span_setup();
void cyc_span_setup_rom();
bool cyc_span_begin();
unsigned cyc_span_budget(bool in_dma); // cycles to the next device event; 0 = refused
unsigned cyc_span_budget_now();
void cyc_span_flush();
void cyc_span_flush_kind(unsigned kind); // kind: CycAccessKind of the cycle that ends it
void cyc_span_stop();
const char* cyc_native_off_reason(); // why spans are off; null when they run

// ---------------------------------------------------------------------------
// RAM observers. Nothing in this system installs one; the observed entry
// points then pass straight through.

struct CycObserverSlots
{
    bool (*ram_write_observer)(uint16_t pc, uint16_t offset, uint8_t value); // true: consumed
    uint8_t (*ram_read_observer)(uint16_t pc, uint16_t offset, uint8_t value);
    void (*rts_observer)();
};
extern CycObserverSlots cyc_observers;

// ---------------------------------------------------------------------------
// CPU bus cycles and interrupts

uint8_t cyc_cpu_read(uint16_t addr, uint8_t flags);
void cyc_cpu_write(uint16_t addr, uint8_t value, uint8_t flags);
void cyc_cpu_poll(uint8_t flags);
void cyc_cpu_interrupt(bool is_brk);
void cyc_cpu_jam();
void cyc_cpu_dummy_read();
inline void cyc_cpu_set_nmi_line(bool level)
{
    if (level && !cyc_cpu.nmi_line)
        cyc_cpu.nmi_edge = 1;
    cyc_cpu.nmi_line = level ? 1 : 0;
}
void cyc_cpu_power_on();
void cyc_cpu_reset_kick();
void cyc_cpu_adc(uint8_t m);
void cyc_cpu_sbc(uint8_t m);
void cyc_cpu_set_p(uint8_t p);
uint8_t cyc_cpu_ram_read_observed(uint16_t pc, uint16_t addr, uint8_t value);
void cyc_cpu_ram_write_observed(uint16_t pc, uint16_t addr, uint8_t value, uint8_t flags);
void cyc_cpu_trace_insn(uint16_t pc);

// Status byte N V 1 B D I Z C as pushed (bit 5 always set).
uint8_t cyc_cpu_pack_p(bool b_flag);

// Cycles of translated code: the opcode fetch (true = an interrupt is pending,
// take it instead of the instruction) and the program-byte reads.
bool cyc_cpu_fetch_opcode(uint16_t pc, uint8_t opcode);
uint8_t cyc_cpu_read_folded(uint16_t addr, uint8_t value, uint8_t flags);
uint8_t cyc_cpu_read_live(uint16_t addr, uint8_t value, uint8_t flags);
uint8_t cyc_prg_read_cycle(uint16_t addr, uint8_t value);
// A program byte through the ROM cheat codes. This system has none
// (cyc_cheat_code_count is 0), so every byte passes as it is.
inline uint8_t cyc_prg_read_cheat(uint16_t addr, uint8_t value)
{
    (void)addr;
    return value;
}

// The interpreter: one instruction (or one interrupt sequence) at PC.
void cyc_cpu_interpret();

// ---------------------------------------------------------------------------
// Master clock and bus decode

void cyc_cpu_cycle_start(uint16_t addr, uint8_t code);
void cyc_cpu_cycle_end(bool instr_end);
void cyc_clock_advance(int ticks);
bool cyc_cpu_irq_line();
uint8_t cyc_bus_read(uint16_t addr);
void cyc_bus_write(uint16_t addr, uint8_t value);
void cyc_bus_write_dma(uint16_t addr, uint8_t value);
void cyc_zapper_sense(int x, int y, uint16_t pixel);

// The bus-cycle probe: when set, called at the end of every CPU cycle (DMA
// cycles included) with the cycle's address, value, access code and flags.
// The trace and the tests observe the exact cycle sequence through it.
struct CycBusCycle
{
    uint16_t addr;
    uint8_t value;   // the byte read or written (the data bus after the cycle)
    uint8_t code;    // CycAccessKind * 4 + access type; 0 for the bare reset cycle
    uint8_t flags;   // CycCycleFlags of the cycle (0 for opcode fetches and DMA)
    uint8_t write;   // 1 for a write cycle
    uint8_t dma;     // 1 for a cycle stolen by DMA
};
extern void (*cyc_bus_probe)(const CycBusCycle* cycle);

// ---------------------------------------------------------------------------
// Execution: frames and slices

extern int32_t cyc_frame_number; // +1 after every frame; carried in save states
extern bool cyc_native_enabled;  // native code allowed ("--interp-only" clears it)
extern bool cyc_break_out;       // return to the frame runner (nothing sets it here)

void cyc_run_frame();
void cyc_run_slice();
void cyc_exec_power_on();
// The frame runner calls this after it handled a mid-frame event (frame log).
extern void (*cyc_mid_frame_callback)();

// ---------------------------------------------------------------------------
// Native dispatch: the translated page functions and their dispatch data

// A translated page function: the game's instructions of one 1 KB quarter of a
// 4 KB PRG bank, entered at the PC of cyc_cpu; it returns with the PC at the
// next address to run (stop flag, interrupt taken, control left its range, a
// computed jump or return, or a store at $8000 and up that may switch banks).
using CycPageFn = void (*)();

// One 4 KB PRG bank in one 4 KB CPU window.
struct CycDispatchRecord
{
    const uint8_t* entry_bitmap; // 512 bytes: bit (off & 7) of byte (off >> 3); null = no code
    const CycPageFn* pages;      // four page functions, one per quarter (off >> 10); null entries
};

// An instruction at window offset $FFE or $FFF whose last bytes lie beyond
// the window.
struct CycBoundaryRecord
{
    uint32_t prg_offset;     // PRG offset of the bytes beyond the window
    uint8_t count;           // how many; 0 = nothing to check
    uint8_t needs_next_bank; // the next CPU window must map bank + 1
    uint8_t expected[2];     // the bytes the translation folded in
};

// The variant of every page function and the index of its dispatch table:
// bit 0 live reads of program bytes (an overlay), bit 1 the PC histogram.
enum CycPageVariant : uint8_t
{
    CYC_VARIANT_STOCK = 0,
    CYC_VARIANT_OVERLAY = 1,
    CYC_VARIANT_HISTOGRAM = 2,
    CYC_VARIANT_OVERLAY_HISTOGRAM = 3,
};

constexpr unsigned CYC_NATIVE_BANKS = 32;       // 4 KB banks of the translated 128 KB image
constexpr unsigned CYC_NATIVE_WINDOWS = 8;      // 4 KB CPU windows $8000..$F000
constexpr uint32_t CYC_NATIVE_PRG_SIZE = 0x20000;
constexpr unsigned CYC_NATIVE_CHUNKS = CYC_NATIVE_PRG_SIZE / 1024;
constexpr uint64_t CYC_FNV64_BASIS = 0xCBF29CE484222325ull;
constexpr uint64_t CYC_FNV64_PRIME = 0x100000001B3ull;

// The translated program's dispatch data (translated/), empty in a build
// without translated code.
extern const CycDispatchRecord cyc_native_table_v0[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
extern const CycDispatchRecord cyc_native_table_v1[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
extern const CycDispatchRecord cyc_native_table_v2[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
extern const CycDispatchRecord cyc_native_table_v3[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
extern const CycBoundaryRecord cyc_native_boundary_table[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS][2];
extern const uint8_t cyc_native_code_mask[CYC_NATIVE_PRG_SIZE / 8]; // bit (o & 7) of byte o >> 3
extern const uint64_t cyc_native_chunk_hash[CYC_NATIVE_CHUNKS];    // FNV-1a 64 per 1 KB chunk

bool cyc_native_entry(uint16_t pc);
void cyc_native_dispatch();
const CycDispatchRecord* cyc_native_lookup(uint16_t pc, unsigned* offset);
bool cyc_native_image_ok();
bool cyc_prg_guard(unsigned bank, unsigned offset);
// The 4 KB PRG ROM bank mapped at pc's window; 32 or more for PRG-RAM, open
// bus and addresses below $8000.
unsigned cyc_prg_bank_of(uint16_t pc);
const uint8_t* cyc_prg_live_image(size_t* size);

// Coverage counters of the execution driver, kept for the whole process.
struct CycExecCounters
{
    uint64_t native_cycles;    // run by translated pages and RAM views
    uint64_t interp_rom;       // interpreted cycles, instruction started in mapped PRG ROM
    uint64_t interp_ram;       // ... in $0000-$1FFF
    uint64_t interp_6000;      // ... at $6000 and up outside PRG ROM
    uint64_t interp_2000;      // ... in $2000-$5FFF
    uint64_t dispatch_misses;  // interpreted instructions started in mapped PRG ROM
    uint64_t ram_instructions; // interpreted instructions of RAM code
    uint64_t ram_view_cycles;  // the part of native_cycles run inside RAM views
};
void cyc_exec_counters(CycExecCounters* out);
extern uint64_t cyc_native_cycles_total; // CPU cycles run as native code (RAM views included)

// Miss counters: one per (4 KB PRG page, address $8000-$FFFF), key =
// page << 15 | (address & $7FFF); with them the per-address counts and opcode
// sets of interpreted RAM code. Allocated zero-filled by cyc_miss_log_enable.
bool cyc_miss_log_enable();
size_t cyc_miss_counter_entries();
void cyc_miss_index(uint32_t key, unsigned* bank, uint16_t* addr);

// ---------------------------------------------------------------------------
// Native wait: the idle self-loop skipped in bulk

struct CycWaitStats
{
    uint8_t built;  // always 1
    uint8_t active; // the wait switch
    uint64_t cycles;
    uint64_t iterations;
    uint64_t spans;
    uint64_t attempts;
    uint64_t entries;
};

enum : int
{
    CYC_WAIT_JUMP = 0, // a JMP to itself, the only kind used here
    CYC_WAIT_POLL = 1,
    CYC_WAIT_COPY = 2,
};

// Called by translated code at the top of each pass of a self-jump at pc;
// last_operand is the loop instruction's last byte.
void cyc_native_wait(uint16_t pc, uint8_t last_operand);
// The decline slot counted (1 pc_bounds, 2 intervals_disabled, 4 trace,
// 7 interrupt_pending), or 0 when the wait may run.
int cyc_wait_decline(int kind, uint16_t pc, uint8_t max_low, bool reads_ram);
void cyc_wait_stats_snapshot(CycWaitStats* out);
void cyc_wait_report();
void cyc_wait_exit_summary();

// ---------------------------------------------------------------------------
// RAM views: translated code for routines the game copies into RAM

// One compiled view (constant data).
struct CycRamView
{
    void (*run)();             // runs from the PC, returns when the code leaves the view
    const uint16_t* entries;   // entry addresses, ascending
    const uint16_t (*folds)[2]; // runs of folded bytes: address, length
    const uint8_t* fold_bytes; // the expected bytes of all runs in run order
    uint16_t entry_count;
    uint16_t fold_count;
    uint32_t hash;             // identity of the view
    uint32_t image_hash;       // identity of the RAM image it was made from
};

// The build's table of compiled views (translated/); none in this system.
extern const CycRamView* const cyc_ramview_table;
extern const unsigned cyc_ramview_table_count;

enum : uint8_t
{
    CYC_VIEW_UNKNOWN = 0,
    CYC_VIEW_VALID = 1,
    CYC_VIEW_INVALID = 2,
    CYC_VIEW_UNUSABLE = 3,
};

struct CycRamViewStats
{
    unsigned compiled;
    unsigned usable;
    uint64_t cycles;       // CPU cycles run inside views
    uint64_t entries;
    uint64_t validated;
    uint64_t rejected;
    uint64_t invalidated;  // by stores to folded bytes
    uint64_t block_exits;  // view runs that ended after such a store
};

// The address row of RAM that can hold code: $0000-$07FF as rows 0-2047,
// $6000-$7FFF on a plain MMC1 board and $6000-$DFFF on the disk system as
// the address minus $5800; -1 for every other address.
int cyc_ram_row(uint16_t addr);
constexpr unsigned CYC_RAM_ROWS = 34816;

void cyc_ramview_init();
int cyc_ramview_find(uint16_t pc);
// True while views exist to be found; without them every find answers -1.
extern bool cyc_ramview_indexed;
void cyc_ramview_run(int view);
void cyc_ramview_store_watch(unsigned row, uint8_t value);
bool cyc_ramview_usable(const CycRamView* view);
void cyc_ramview_revalidate();
int cyc_ramview_valid_count();
void cyc_ramview_frame_reset();
int cyc_ramview_state(int view); // CYC_VIEW_*, or -1 when the view has no state
void cyc_ramview_stats(CycRamViewStats* out);

// ---------------------------------------------------------------------------
// Interpreter coverage logs. The writers merge the file already at the path
// and replace it atomically, so a failed run never loses the old log; an
// existing log that cannot be read is left alone and reported.

enum : int
{
    CYC_LOG_WRITE_FAILED = -1, // the new log could not be written (the old one is kept)
    CYC_LOG_UNREADABLE = -2,   // the existing log could not be read; it was not replaced
};

bool cyc_capture_enable();
bool cyc_capture_on();
void cyc_capture_ram_insn(uint16_t pc);
void cyc_capture_insn(unsigned row, const uint8_t* bytes, unsigned len, unsigned count);
void cyc_capture_code(unsigned chunk, uint16_t pc, const uint8_t* image, const uint8_t* insn, int len, unsigned count);
void cyc_capture_volatile(uint16_t address, uint8_t value, uint32_t image_hash, unsigned count);
// Reads an existing capture log into the tables: true when merged or absent.
bool cyc_capture_log_merge(const char* path);
// The number of "insn" lines written, or CYC_LOG_*; 0 with nothing written
// while the capture is off.
int cyc_capture_log_write(const char* path, const char* program);
uint64_t cyc_capture_ram_instructions(); // interpreted RAM-code instructions, capture on or off
// One line of any length without its end (carriage returns dropped), from
// malloc; null at the end of the file.
char* cyc_read_line(FILE* f);
void cyc_ramview_list_write(FILE* f);
// 0, or CYC_LOG_*; the summary line on standard output either way. program
// names the writer in the header ("cyc_interp" when null).
int cyc_miss_log_write(const char* path, const char* program);
// Whether the log at `path` could be merged by the writers above (absent, or a regular
// file they would read): false, with the reason in cyc_log_error, for one that would be
// refused, so a run can refuse it before its first frame instead of after its last.
bool cyc_coverage_log_check(const char* path);
// Why the last coverage-log write above returned CYC_LOG_*: the reason alone (the
// system's text, "a folder, not a regular file", ...), or "" after a success.
const char* cyc_log_error();

// ---------------------------------------------------------------------------
// Machine facade

struct CycZapperState
{
    uint32_t port;
    int32_t x; // -1 off screen
    int32_t y;
    uint8_t trigger;
    uint8_t light; // light seen within the last 6820 PPU dots
};

bool cyc_machine_load_rom(const uint8_t* image, size_t size);
// The reason of the last failed load when it was not the image itself (no
// newline), else null.
const char* cyc_machine_load_error();
void cyc_machine_power_on(uint32_t seed);
bool cyc_set_region(int region);
int cyc_region();
bool cyc_set_ram_fill(int fill); // 0 pattern, 1 zeros, 2 ones
bool cyc_set_extra_scanlines(unsigned n);
uint16_t cyc_extra_scanlines();
bool cyc_extra_scanlines_supported();
size_t cyc_battery_size(int set);
bool cyc_battery_read(int set, uint8_t* dst, size_t size);
bool cyc_battery_write(int set, const uint8_t* src, size_t size);
uint8_t* cyc_cart_prg_ram(size_t* size);
uint8_t* cyc_cart_chr_ram(size_t* size);
const uint8_t* cyc_prg_pristine_image(size_t* size);

inline uint64_t cyc_cpu_cycles()
{
    return cyc_hw.cycles + cyc_span_open_cycles();
}
double cyc_cpu_clock_hz();
double cyc_frame_period();
const char* cyc_runtime_id();
void cyc_noop();

void cyc_set_pad(int port, uint8_t buttons);
bool cyc_zapper_set_port(unsigned port);
void cyc_zapper_set(unsigned x, unsigned y, bool trigger);
void cyc_zapper_state(CycZapperState* out);
// Datach boards only: swipes a barcode starting at the current CPU cycle.
bool cyc_datach_barcode(const char* digits, unsigned module_cycles);

bool cyc_audio_start(int rate);
size_t cyc_audio_read(int16_t* samples, size_t max);
void cyc_audio_set_synthesis(int mode);
int cyc_audio_synthesis();
void cyc_audio_set_output_stage(int stage);
int cyc_audio_output_stage();
const char* cyc_output_stage_name(int stage);

const uint16_t* cyc_frame_indices();
const uint32_t* cyc_frame_rgb();
uint8_t* cyc_machine_ciram(size_t* length);
uint8_t* cyc_machine_oam();
uint8_t* cyc_machine_palette_ram();
uint8_t* cyc_machine_ram();

bool cyc_machine_peek(uint16_t addr, uint8_t* out);
void cyc_machine_dump_state(FILE* f);
uint64_t cyc_machine_hash_state();
void cyc_machine_dump_memory(FILE* f);
uint64_t cyc_machine_hash_memory();

// ---------------------------------------------------------------------------
// HR diagnostic counters

struct CycReasonCount
{
    const char* name;
    uint64_t cycles;
};

struct CycPrgGuardStats
{
    uint64_t calls;
    uint64_t rechecks;
    uint64_t rejected;
    uint64_t timing_samples;
    uint64_t sampled_ns;
    uint64_t clock_errors;
};

void cyc_hr_reset();
void cyc_hr_count_cycle(uint16_t addr, unsigned kind);
void cyc_hr_context_push(uint16_t vector);
unsigned cyc_hr_context_pop();
void cyc_hr_context_flush();
void cyc_hr_rebase();
void cyc_hr_pc_hist(uint16_t pc);
unsigned cyc_hr_full_clock_reasons(CycReasonCount* rows, unsigned max, uint64_t* total, uint64_t* dma);
void cyc_hr_report();
int cyc_hr_printf(const char* format, ...);
uint64_t cyc_guard_time_begin();
bool cyc_guard_time_end(uint64_t start, bool ok, bool rechecked);
void cyc_prg_guard_stats(CycPrgGuardStats* out);
const char* cyc_guard_clock_name();
uint64_t cyc_host_clock_ns();

// The report's printer writes to standard output unless a test captures it.
extern FILE* cyc_hr_out;
