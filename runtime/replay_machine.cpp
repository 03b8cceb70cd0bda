// The recorder's view of this machine and the runtime around it. No disk-system
// provider is part of this system, so that entry stays empty and answers "none".
#include "machine/machine.h"
#include "runtime/build_target.h"
#include "runtime/present.h"
#include "runtime/replay.h"
#include "runtime/runtime.h"
#include "runtime/states.h"

#include <cstring>

namespace {

// Connects the recorder's function table to this process's machine, presentation, mod and game
// services. Each adapter ignores the user pointer, because the services it reads are global to the
// process. The recorder takes a copy of the table and calls through it at frame boundaries and
// segment starts.
uint32_t frame_number(void *)
{
    return uint32_t(cyc_frame_number);
}

uint64_t cpu_cycles(void *)
{
    return cyc_cpu_cycles();
}

uint64_t hash_memory(void *)
{
    return cyc_machine_hash_memory();
}

uint64_t hash_state(void *)
{
    return cyc_machine_hash_state();
}

void cpu_registers(void *, CycReplayCpu *out)
{
    *out = {cyc_cpu.pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_pack_p(false)};
}

bool zapper(void *, int32_t *x, int32_t *y, int32_t *trigger)
{
    // The position is copied out even with no port in use; the false result then tells the
    // recorder to ignore it.
    CycZapperState z = {};
    cyc_zapper_state(&z);
    *x = z.x;
    *y = z.y;
    *trigger = z.trigger;
    return z.port != 0;
}

void extra_words(void *, uint32_t out[4])
{
    std::memcpy(out, cyc_input_extra_record(), 4 * sizeof(uint32_t));
}

// Checkpoints are save states: a segment replays from its checkpoint loaded.
bool save_state(void *, uint8_t **data, size_t *size, char *err, size_t err_size)
{
    return cyc_state_save_buffer(data, size, err, err_size);
}

uint32_t state_loads(void *)
{
    return cyc_state_load_count();
}

uint32_t mods_generation(void *)
{
    return cyc_mods_generation();
}

bool mods_open(void *)
{
    return cyc_mods_catalog_ready();
}

void video(void *, int32_t out[4])
{
    // The recorder compares all four values with those of the segment's start, so a change of the
    // drawable size alone begins a new segment.
    out[0] = cyc_present_mode();
    out[1] = cyc_present_width();
    cyc_present_drawable_size(&out[2], &out[3]);
}

int region(void *)
{
    return cyc_region();
}

unsigned extra_scanlines(void *)
{
    return cyc_extra_scanlines();
}

bool native(void *)
{
    return cyc_native_enabled;
}

bool view_mode(void *, int32_t *mode)
{
    const GameHooks *hooks = cyc_game_hooks();
    // Without a game module or its getter, `mode` stays untouched and the header leaves out its
    // VIEW_MODE line.
    if (!hooks || !hooks->get_view_mode)
        return false;
    *mode = hooks->get_view_mode(hooks->user);
    return true;
}

size_t format_options(void *, char *buf, size_t size)
{
    return cyc_game_format_options(buf, size);
}

}  // namespace

const CycReplayMachine *cyc_replay_machine_default()
{
    // The table is static, so the returned pointer stays valid for the whole run. The null disk
    // entry makes the header say FDS 0 and omit the HLE line.
    static const CycReplayMachine table = {
        .user = nullptr,
        .program_name = cyc_build_target.program_name,
        .program_prg_hash = cyc_build_target.prg_hash,
        .program_cart_hash = cyc_build_target.meta_hash,
        .frame_number = frame_number,
        .cpu_cycles = cpu_cycles,
        .hash_memory = hash_memory,
        .hash_state = hash_state,
        .cpu_registers = cpu_registers,
        .zapper = zapper,
        .extra_words = extra_words,
        .save_state = save_state,
        .state_loads = state_loads,
        .mods_generation = mods_generation,
        .mods_open = mods_open,
        .video = video,
        .region = region,
        .extra_scanlines = extra_scanlines,
        .native = native,
        .disk = nullptr,
        .view_mode = view_mode,
        .format_options = format_options,
    };
    return &table;
}
