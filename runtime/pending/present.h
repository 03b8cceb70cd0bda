// Presentation entry points used by the runtime.
#pragma once
#include <cstdint>

// Declares the frame composer, which returns its pixels and reports their size through two
// pointers, with the calls that steer it.
int cyc_present_mode();
int cyc_present_width();
void cyc_present_invalidate();
void cyc_present_set_drawable_size(int w, int h);
bool cyc_present_set_replay_video(unsigned mode, int width, int drawable_w, int drawable_h);
const uint32_t *cyc_present_compose(int *w, int *h);
void cyc_present_stats(uint64_t out[3]);
int cyc_present_picture_left(int width);
