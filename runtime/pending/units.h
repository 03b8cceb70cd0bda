// PPU and APU entry points the runtime reads for its reports.
#pragma once
#include <cstdint>

const char *cyc_ppu_engine_name();
void cyc_ppu_frame_counts(uint64_t *native_frames, uint64_t *reference_frames);
void cyc_ppu_set_mid_frame_line(int line);
bool cyc_apu_operation_eligible();
uint64_t cyc_apu_sample_count();
