// Stand-in for the PPU's and APU's report entry points until those units land:
// the engine's fixed name, no completed frames counted, no samples counted.
#include "runtime/pending/units.h"

const char *cyc_ppu_engine_name()
{
    return "NATIVE";
}

void cyc_ppu_frame_counts(uint64_t *native_frames, uint64_t *reference_frames)
{
    if (native_frames)
        *native_frames = 0;
    if (reference_frames)
        *reference_frames = 0;
}

void cyc_ppu_set_mid_frame_line(int) {}

bool cyc_apu_operation_eligible()
{
    return false;
}

uint64_t cyc_apu_sample_count()
{
    return 0;
}
