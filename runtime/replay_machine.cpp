// The recorder's view of this machine: the facade's frame number, cycles, registers,
// Zapper and settings. Entries whose services are not part of the build yet (the machine
// hashes' combiner, save-state checkpoints, state-load counter, input extra words, mods,
// presentation, disk system, game options) stay empty and answer as absent.
#include "machine/machine.h"
#include "runtime/replay.h"

namespace {

uint32_t frame_number(void *)
{
    return uint32_t(cyc_frame_number);
}

uint64_t cpu_cycles(void *)
{
    return cyc_cpu_cycles();
}

void cpu_registers(void *, CycReplayCpu *out)
{
    *out = {cyc_cpu.pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_pack_p(false)};
}

bool zapper(void *, int32_t *x, int32_t *y, int32_t *trigger)
{
    CycZapperState z = {};
    cyc_zapper_state(&z);
    *x = z.x;
    *y = z.y;
    *trigger = z.trigger;
    return z.port != 0;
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

}  // namespace

const CycReplayMachine cyc_replay_machine_default = {
    .user = nullptr,
    .program_name = nullptr,
    .program_prg_hash = 0,
    .program_cart_hash = 0,
    .frame_number = frame_number,
    .cpu_cycles = cpu_cycles,
    .hash_memory = nullptr,
    .hash_state = nullptr,
    .cpu_registers = cpu_registers,
    .zapper = zapper,
    .extra_words = nullptr,
    .save_state = nullptr,
    .state_loads = nullptr,
    .mods_generation = nullptr,
    .mods_open = nullptr,
    .video = nullptr,
    .region = region,
    .extra_scanlines = extra_scanlines,
    .native = native,
    .disk = nullptr,
    .view_mode = nullptr,
    .format_options = nullptr,
};
