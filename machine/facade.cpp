// The machine facade: the plain functions through which the runtime and the
// game host load a cartridge, power the machine on, choose the region and
// extras, feed the controllers and the Zapper, and reach picture and sound.
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "units/units.h"

// Keeps the host's choices apart from the running machine: region and RAM fill are stored here and
// copied in by cyc_machine_power_on, so a change waits for the next power-on. The usual order is a
// successful cyc_machine_load_rom, then power-on, then extra scanlines and Zapper setup, since
// power-on clears those two. The remaining calls pass through to the cartridge, picture and sound
// units or hand out pointers into live machine memory. State is global, so there is one machine
// per process.
CycRunFlags cyc_run;
// Set when the load counter has reached its maximum; the counter then stays there instead of going
// back to zero.
bool cyc_rom_loads_wrapped;

namespace {

int region_setting;  // 0 NTSC, 1 PAL; takes effect at power-on
int ram_fill;        // 0 pattern, 1 zeros, 2 ones
bool palette_built;
// Owned here: allocated and freed by cyc_machine_load_rom, and lent out by cyc_prg_pristine_image.
uint8_t* pristine_prg;
size_t pristine_size;
uint32_t rgb_frame[256 * 240];

// The pattern repeats F0 F0 0F 0F and inverts every 16 bytes: i=0 gives F0, i=2 gives 0F, and i=16
// gives 0F because bit 4 is now set while bit 1 is clear.
void fill_ram()
{
    for (unsigned i = 0; i < sizeof cyc_hw.ram; i++) {
        uint8_t v;
        if (ram_fill == 1)
            v = 0x00;
        else if (ram_fill == 2)
            v = 0xFF;
        else
            v = ((i >> 4) & 1) != ((i >> 1) & 1) ? 0x0F : 0xF0;
        cyc_hw.ram[i] = v;
    }
}

size_t battery_total(const CycBatteryRegions& r)
{
    // Casting the first length makes both additions run in size_t.
    return size_t(r.first_length) + r.second_length + r.third_length;
}

} // namespace

const char* cyc_machine_load_error() { return cyc_cart_load_error; }

bool cyc_machine_load_rom(const uint8_t* image, size_t size)
{
    // Cleared before the checks so that a message from an earlier failed load cannot be taken for
    // this one.
    cyc_cart_load_error = nullptr;
    CycRomHeader h;
    if (!image || !cyc_rom_parse_for_load(image, size, &h))
        return false;
    // The disk system (board 20) has no provider in this system.
    if (!cyc_cart_supported(h.mapper) || !cyc_rom_header_valid(&h) || h.mapper == 20)
        return false;
    // The load counter, the overlays and the pristine copy are touched only after this succeeds,
    // so a rejected image leaves them as they were.
    if (!cyc_cart_load(&h, image, size))
        return false;

    // No ROM cheat-code table and no overlays exist here; a fresh load
    // starts without any of them.
    cyc_run.cheats_active = 0;
    cyc_run.data_overlay = 0;
    cyc_run.code_overlay = 0;
    if (cyc_run.rom_loads == UINT64_MAX)
        cyc_rom_loads_wrapped = true;
    else
        cyc_run.rom_loads++;

    // A pointer obtained earlier from cyc_prg_pristine_image dangles from here on. On the first
    // load this frees null, which does nothing.
    std::free(pristine_prg);
    pristine_prg = nullptr;
    pristine_size = 0;
    if (cyc_cart.prg && cyc_cart.prg_rom_size) {
        pristine_prg = static_cast<uint8_t*>(std::malloc(cyc_cart.prg_rom_size));
        // Running out of memory does not fail the load; the pristine image is then reported as
        // null with size 0.
        if (pristine_prg) {
            std::memcpy(pristine_prg, cyc_cart.prg, cyc_cart.prg_rom_size);
            pristine_size = cyc_cart.prg_rom_size;
        }
    }
    return true;
}

const uint8_t* cyc_prg_pristine_image(size_t* size)
{
    if (size)
        *size = pristine_size;
    return pristine_prg;
}

void cyc_machine_power_on(uint32_t seed)
{
    if (!palette_built) {
        cyc_ppu_build_palette();
        palette_built = true;
    }
    std::memset(&cyc_span, 0, sizeof cyc_span);
    std::memset(&cyc_span_stats, 0, sizeof cyc_span_stats);
    // Must come before the alignment and the RAM fill are set, because both live inside cyc_hw and
    // would be wiped.
    std::memset(&cyc_hw, 0, sizeof cyc_hw);
    cyc_opcode_fetch = 0;

    cyc_machine.region = uint8_t(region_setting);
    // Extra scanlines do not survive a power-on, so the host has to request them again afterwards.
    cyc_machine.extra_scanlines = 0;
    cyc_machine.extra_line = 0;
    cyc_machine.extra_active = 0;
    // The seed picks the starting phase between the clocks. Seed 7 gives pal_phase 2 on PAL (7 %
    // 5) or 0 on NTSC, and align 3 (7 & 3) in both.
    cyc_machine.pal_phase = region_setting ? uint8_t(seed % 5) : 0;
    cyc_hw.align = uint8_t(seed & 3);

    cyc_machine.zapper_port = 0;
    cyc_machine.trigger = 0;
    cyc_machine.aim_x = -1;
    cyc_machine.aim_y = -1;
    cyc_machine.light_counter = 0;
    cyc_machine.light_until = 0;
    cyc_frame_number = 0;
    cyc_trace_power_on();

    fill_ram();
    cyc_cart_power_on();
    cyc_ppu_power_on();
    cyc_apu_power_on();
    cyc_run.stop = 0;
    cyc_span.dma_run = 0;

    // Tick 0 of the first period by hand, so the first cycle start runs
    // ticks 1 to T-1 like every other.
    if ((region_setting ? cyc_machine.pal_phase : cyc_hw.align) == 2)
        cyc_ppu_half_dot2();
    cyc_apu_cycle();
    // Tick 0 has just been done, so starting from 0 would run its work twice.
    cyc_hw.tick = 1;
}

bool cyc_set_region(int region)
{
    if (region != 0 && region != 1)
        return false;
    region_setting = region;
    return true;
}

int cyc_region()
{
    // Reports the region taken at power-on, which can differ from one chosen since with
    // cyc_set_region.
    return cyc_machine.region;
}

bool cyc_set_ram_fill(int fill)
{
    if (fill < 0 || fill > 2)
        return false;
    ram_fill = fill;
    return true;
}

bool cyc_extra_scanlines_supported()
{
    return cyc_cart.mapper == 1 || cyc_cart.mapper == 2 || cyc_cart.mapper == 4;
}

bool cyc_set_extra_scanlines(unsigned n)
{
    // Zero is accepted on every board, so a host can switch the feature off without asking whether
    // it is supported.
    if (n > 262 || (n && !cyc_extra_scanlines_supported()))
        return false;
    cyc_machine.extra_scanlines = uint16_t(n);
    // The PPU computes a fresh deadline at the next check.
    cyc_ppu_deadline = 0;
    return true;
}

uint16_t cyc_extra_scanlines()
{
    return cyc_machine.extra_scanlines;
}

size_t cyc_battery_size(int set)
{
    return battery_total(cyc_battery_regions(set));
}

// Packs the three regions back to back. With lengths 8192, 0 and 256, the third lands at offset
// 8192. The size must match the total exactly, and a null buffer is accepted only when that total
// is 0.
bool cyc_battery_read(int set, uint8_t* dst, size_t size)
{
    CycBatteryRegions r = cyc_battery_regions(set);
    if (size != battery_total(r) || (!dst && size))
        return false;
    if (r.first_length)
        std::memcpy(dst, r.first, r.first_length);
    if (r.second_length)
        std::memcpy(dst + r.first_length, r.second, r.second_length);
    if (r.third_length)
        std::memcpy(dst + r.first_length + r.second_length, r.third, r.third_length);
    return true;
}

// Uses the same layout as cyc_battery_read, so a buffer saved there restores here. A size mismatch
// is refused before a byte is written.
bool cyc_battery_write(int set, const uint8_t* src, size_t size)
{
    CycBatteryRegions r = cyc_battery_regions(set);
    if (size != battery_total(r) || (!src && size))
        return false;
    if (r.first_length)
        std::memcpy(r.first, src, r.first_length);
    if (r.second_length)
        std::memcpy(r.second, src + r.first_length, r.second_length);
    if (r.third_length)
        std::memcpy(r.third, src + r.first_length + r.second_length, r.third_length);
    return true;
}

// Returns live memory, not a copy; without PRG RAM the pointer is null and the size 0 together.
uint8_t* cyc_cart_prg_ram(size_t* size)
{
    bool has = cyc_cart.prg_ram_present && cyc_cart.prg_ram_total;
    if (size)
        *size = has ? cyc_cart.prg_ram_total : 0;
    return has ? cyc_cart.prg_ram : nullptr;
}

uint8_t* cyc_cart_chr_ram(size_t* size)
{
    bool has = cyc_cart.chr && cyc_cart.chr_ram_length;
    if (size)
        *size = has ? cyc_cart.chr_ram_length : 0;
    return has ? cyc_cart.chr + cyc_cart.chr_ram_offset : nullptr;
}

double cyc_cpu_clock_hz()
{
    return cyc_machine.region ? 1662607.03125 : 1789772.6666666667;
}

double cyc_frame_period()
{
    // 29780.5 CPU cycles a frame on NTSC, 33247.5 on PAL.
    return cyc_machine.region ? 0.019997208826311463 : 0.016639267339780495;
}

const char* cyc_runtime_id()
{
    return "vurudove";
}

void cyc_noop() {}

void cyc_set_pad(int port, uint8_t buttons)
{
    // Only the low bit of the port counts, so port 2 reaches the same pad as port 0.
    cyc_apu_set_buttons(port & 1, buttons);
}

bool cyc_zapper_set_port(unsigned port)
{
    if (port > 2)
        return false;
    // Moving the Zapper also drops the old aim, trigger and light window, so nothing from the
    // previous port carries over.
    cyc_machine.zapper_port = uint8_t(port);
    cyc_machine.aim_x = -1;
    cyc_machine.aim_y = -1;
    cyc_machine.trigger = 0;
    cyc_machine.light_counter = 0;
    cyc_machine.light_until = 0;
    return true;
}

void cyc_zapper_set(unsigned x, unsigned y, bool trigger)
{
    // An off-screen position clears both coordinates, yet the trigger below is still recorded, so
    // a shot away from the screen registers.
    if (x >= 256 || y >= 240) {
        cyc_machine.aim_x = -1;
        cyc_machine.aim_y = -1;
    } else {
        cyc_machine.aim_x = int16_t(x);
        cyc_machine.aim_y = int16_t(y);
    }
    cyc_machine.trigger = trigger ? 1 : 0;
}

void cyc_zapper_state(CycZapperState* out)
{
    if (!out)
        return;
    out->port = cyc_machine.zapper_port;
    out->x = cyc_machine.aim_x < 0 ? -1 : cyc_machine.aim_x;
    out->y = cyc_machine.aim_x < 0 ? -1 : cyc_machine.aim_y;
    out->trigger = cyc_machine.trigger;
    // Light is seen while the counter is below its limit; after a reset both are 0, which reads as
    // no light.
    out->light = cyc_machine.light_counter < cyc_machine.light_until ? 1 : 0;
}

bool cyc_audio_start(int rate)
{
    cyc_apu_audio_start(rate > 0, rate);
    return rate > 0;
}

size_t cyc_audio_read(int16_t* samples, size_t max)
{
    return cyc_apu_read_samples(samples, max);
}

void cyc_audio_set_synthesis(int mode)
{
    cyc_apu_set_synthesis(mode == 1 ? 1 : 0);
}

int cyc_audio_synthesis()
{
    return cyc_apu_synthesis();
}

void cyc_audio_set_output_stage(int stage)
{
    cyc_apu_set_filter_mode(stage);
}

int cyc_audio_output_stage()
{
    return cyc_apu_filter_mode();
}

const char* cyc_output_stage_name(int stage)
{
    return stage == 1 ? "nes" : stage == 2 ? "famicom" : "default";
}

const uint16_t* cyc_frame_indices()
{
    return cyc_ppu_frame();
}

const uint32_t* cyc_frame_rgb()
{
    const uint16_t* frame = cyc_ppu_frame();
    const uint32_t* palette = cyc_ppu_rgb_palette();
    // The mask limits the lookup to 512 palette entries. The result goes into one static buffer,
    // so the next call overwrites the frame a caller still holds.
    for (unsigned i = 0; i < 256 * 240; i++)
        rgb_frame[i] = palette[frame[i] & 0x1FF];
    return rgb_frame;
}

uint8_t* cyc_machine_ciram(size_t* length)
{
    if (length)
        *length = cyc_cart.header.four_screen ? 4096 : 2048;
    return cyc_ppu_ciram();
}

uint8_t* cyc_machine_oam()
{
    return cyc_ppu_oam();
}

uint8_t* cyc_machine_palette_ram()
{
    return cyc_ppu_palette_ram();
}

uint8_t* cyc_machine_ram()
{
    return cyc_hw.ram;
}

// Reads memory without running a bus cycle. Addresses from 0x2000 to 0x5FFF return false, and out
// is written only on success; passing null just tests whether the address is readable.
bool cyc_machine_peek(uint16_t addr, uint8_t* out)
{
    uint8_t v = 0;
    bool ok = false;
    if (addr < 0x2000) {
        // The 2 KB of RAM repeats up to 0x1FFF, so 0x1801 reads byte 1.
        v = cyc_hw.ram[addr & 0x7FF];
        ok = true;
    } else if (addr >= 0x8000) {
        // Selects one of eight 4 KB slots: 0xC123 uses slot 4 with offset 0x123. Joining by OR
        // below relies on the entry's low 12 bits being clear.
        uint32_t entry = cyc_cart.prg_off[(addr >> 12) & 7];
        if (entry & CYC_PRG_OPEN_BUS) {
            ok = false;
        } else if (entry & CYC_PRG_IS_RAM) {
            v = cyc_cart.prg_ram[(entry | (addr & 0xFFF)) & 0x1FFFF];
            ok = true;
        } else if (cyc_cart.prg) {
            v = cyc_cart.prg[entry | (addr & 0xFFF)];
            ok = true;
        }
    } else if (addr >= 0x6000) {
        if (cyc_cart.prg_ram_present && cyc_cart.prg_ram_total) {
            // The modulo repeats a small RAM across the window: with 2 KB and offset 0, 0x6900
            // becomes 0x900 and then 0x100. The test above also keeps the divisor from being zero.
            v = cyc_cart.prg_ram[((addr & 0x1FFF) + cyc_cart.prg_ram_offset) % cyc_cart.prg_ram_total];
            ok = true;
        }
    }
    if (ok && out)
        *out = v;
    return ok;
}
