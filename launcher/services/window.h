// The launcher's own SDL2 + OpenGL 3.3 window (or a host window it draws into),
// its UI scale, and the picture-to-texture loader the pages use.
#pragma once
#include "launcher/services/services.h"

#include <SDL.h>

#include <cstdint>

// One per launcher visit, owned by the launcher entry, zeroed before use.
struct QuiPlatformWindow {
    SDL_Window *window;
    SDL_GLContext gl_context;
    bool attached;                  // the window belongs to the host
    uint32_t started_subsystems;    // SDL subsystems started while attaching (quit again at close)
    SDL_Window *previous_window;    // the host's current GL window and context at attach time
    SDL_GLContext previous_context;
    int logical_width, logical_height;   // logical UI units (what launcher-window.ini stores)
    int drawable_width, drawable_height; // GL drawable pixels
    float ui_scale;                      // drawable pixels per logical unit, 1.0 and up
    float window_units_per_logical;      // window coordinates per logical unit (the mouse scale)
    uint8_t close_requested;             // the user or a script asked the loop to end
};

bool qui_platform_open(QuiPlatformWindow *pw, const char *title, int logical_width, int logical_height);
bool qui_platform_attach(QuiPlatformWindow *pw, SDL_Window *host_window);
void qui_platform_close(QuiPlatformWindow *pw);
void qui_platform_swap(QuiPlatformWindow *pw);
void qui_platform_update_scale(QuiPlatformWindow *pw);
void qui_platform_set_icon(QuiPlatformWindow *pw, const char *path);
void qui_platform_fit_window(int *logical_width, int *logical_height);
void qui_platform_place_window(QuiPlatformWindow *pw, int logical_width, int logical_height);
void qui_platform_center(SDL_Window *window, SDL_Rect bounds, int w, int h, int top, int left, int bottom,
                         int right);
bool qui_platform_keep_sdl();

// Environment readers of the window (exposed for the tests).
float qui_platform_forced_scale();                 // 0 when ZKL_FORCE_SCALE is unset or outside (1, 4]
bool qui_platform_forced_bounds(SDL_Rect *bounds); // ZKL_FORCE_USABLE_BOUNDS "%dx%d"

QuiTexture qui_texture_load(const char *path);
QuiTexture qui_texture_load_keyed(const char *path, int tolerance);
void qui_texture_free(QuiTexture *texture);
// Decodes a picture to 8-bit RGBA; the caller frees with free(). Null on failure.
unsigned char *qui_image_load_rgba(const char *path, int *width, int *height);
// The colour-key step of the keyed loader: pixels within the tolerance of the
// first pixel's RGB get alpha 0.
void qui_image_key_first_pixel(unsigned char *rgba, int width, int height, int tolerance);
// The loader's size gate: positive sides, at most 16,777,216 pixels, each side
// at most the GL maximum (max_side <= 0: no GL limit known).
bool qui_image_size_ok(int width, int height, int max_side);

// launcher-window.ini beside the host configuration file (the file name alone
// when the path has no folder); false when the path is empty or too long.
bool qui_window_ini_path(const char *host_config_path, char *out, size_t size);
// Both sizes are replaced only when the file gives both, each in 200..16,384.
void qui_window_ini_read(const char *path, int *width, int *height);
// Writes the three lines; refuses sizes outside 200..16,384.
bool qui_window_ini_write(const char *path, int width, int height);

// Boot timing: "[boot-timing]" lines on stderr when ZKL_BOOT_TIMING asks for them.
void qui_boot_mark(const char *text);
