// State one run of the window loop keeps from pass to pass, shared by the
// loop and its event and shortcut handling.
#pragma once
#include "host/host.h"

struct HostLoop
{
    uint8_t shortcut_was[HOST_SHORTCUT_COUNT]; // levels of the last pass, for edges
    bool menu_was_open;
    bool release_wait; // pads read 0 until every button is let go after the menu closed
    int32_t screenshot_count;
    uint32_t pass;
    uint64_t produced_samples;
    uint64_t pushed_samples;
    uint64_t start_counter;
    int32_t start_frame;
    char title[256];
};

// Drains SDL's events; `menu_at_start` is whether the menu held the input
// when the pass began.
void host_window_events(bool menu_at_start);

// The shortcut actions of one pass, in order: menu, disk, fullscreen, state
// menu and rewind, screenshot.
void host_window_shortcuts(HostLoop *loop, const uint8_t rising[HOST_SHORTCUT_COUNT], bool menu_at_start,
                           uint64_t ticks);

// The unfocused pause: asked for, not hidden, and the window lacks focus.
bool host_unfocused_pause();

// Drawing or reading in window pixels, whatever the picture's logical size:
// begin keeps the renderer's logical size and viewport and clears them, end
// puts them back.
struct HostOutputView
{
    int logical_w, logical_h;
    int viewport[4]; // x, y, w, h
};
void host_output_view_begin(SDL_Renderer *renderer, HostOutputView *saved);
void host_output_view_end(SDL_Renderer *renderer, const HostOutputView *saved);

// Moves a windowed game window back onto its display when a resize took part of it
// off; pending while a resize the window set waits for the window manager.
extern bool host_keep_on_display_pending;
void host_keep_window_on_display();
