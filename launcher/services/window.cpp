// The launcher window: SDL2 video with an OpenGL 3.3 core context, sized in
// logical UI units and fitted into the display's usable area.
#include "launcher/services/window.h"
#include "launcher/launcher.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens an SDL window with an OpenGL context of its own, or adds a context to a host's window, and
// records size and scale in a QuiPlatformWindow until closing. Opening creates the window at a
// size fitted to the display, measures its scale, then places it, which measures again because the
// size may have changed. Attaching only adds a context and measures, leaving the host's window
// where it is. Closing an attached window makes the host's earlier context current again, while
// closing an own window destroys it and quits SDL unless the keep flag is set. Environment
// variables can replace the measured scale and the display's bounds.
bool g_keep_sdl = false;

// Both variables have to be set: ZKL_TEST_HIDDEN without a script leaves the window visible.
bool window_hidden_by_script()
{
    const char *script = SDL_getenv("ZKL_SCRIPT");
    const char *hidden = SDL_getenv("ZKL_TEST_HIDDEN");
    return script && hidden;
}

// SDL_Quit ends every subsystem in the process, so a caller that goes on using SDL afterwards has
// to set the flag before the window closes or fails to open.
void shut_sdl_unless_kept()
{
    if (!g_keep_sdl)
        SDL_Quit();
}

} // namespace

void qui_platform_set_keep_sdl(int flag) { g_keep_sdl = flag != 0; }
bool qui_platform_keep_sdl() { return g_keep_sdl; }

float qui_platform_forced_scale()
{
    const char *text = SDL_getenv("ZKL_FORCE_SCALE");
    if (!text || !*text)
        return 0.0f;
    char *end = nullptr;
    double v = std::strtod(text, &end);
    // The negated comparison also turns away NaN. "1.5" gives 1.5, while "1", "5" and text without
    // a number give 0, which callers read as not forced.
    if (end == text || !(v > 1.0) || v > 4.0)
        return 0.0f;
    return float(v);
}

bool qui_platform_forced_bounds(SDL_Rect *bounds)
{
    const char *text = SDL_getenv("ZKL_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    // Both numbers must be read and positive, as in "1280x720"; otherwise `bounds` is left
    // untouched.
    if (!text || std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return false;
    *bounds = SDL_Rect{0, 0, w, h};
    return true;
}

void qui_platform_update_scale(QuiPlatformWindow *pw)
{
    if (!pw || !pw->window)
        return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(pw->window, &ww, &wh);
    SDL_GL_GetDrawableSize(pw->window, &dw, &dh);
    pw->drawable_width = dw;
    pw->drawable_height = dh;
    float r = (ww > 0 && dw > 0) ? float(dw) / float(ww) : 1.0f;
    if (r <= 1.001f) {
        // Systems that do not scale the window report the density only as DPI.
        float hdpi = 0.0f;
        int display = SDL_GetWindowDisplayIndex(pw->window);
        // 96 DPI counts as scale 1, so 144 DPI gives 1.5. A display below 96 DPI can't pull the
        // scale under the ratio already found.
        if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi > 0.0f)
            r = std::max(r, hdpi / 96.0f);
    }
    float forced = qui_platform_forced_scale();
    float s = forced > 0.0f ? forced : (r > 0.0f ? r : 1.0f);
    pw->logical_width = ww;
    pw->logical_height = wh;
    pw->window_units_per_logical = 1.0f;
    pw->ui_scale = s;
    // Here window coordinates are pixels, or the scale is forced, so the logical size has to be
    // divided out. A 1920-wide window with a 1920-wide drawable at 144 DPI has scale 1.5, logical
    // width 1280 and 1.5 window units per logical unit. Where the system scales by itself, say
    // 1440 units on 2880 pixels, the window size already is the logical size and the factor stays
    // 1.
    if (s > 1.0f && ww > 0 && (dw == ww || forced > 0.0f)) {
        pw->logical_width = int(float(dw) / s);
        pw->logical_height = int(float(dh) / s);
        if (pw->logical_width > 0)
            pw->window_units_per_logical = float(ww) / float(pw->logical_width);
    }
}

// Shrinks the size in place, keeping its proportions where the minimum size allows. It never
// enlarges, and it leaves both values alone when they already fit or the display's bounds are
// unknown.
void qui_platform_fit_window(int *w, int *h)
{
    if (!w || !h || *w <= 0 || *h <= 0)
        return;
    SDL_Rect bounds{};
    if (!qui_platform_forced_bounds(&bounds)) {
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
            return;
    }
    int aw = bounds.w - 64, ah = bounds.h - 64;
    if (aw <= 0 || ah <= 0)
        return;
    if (*w <= aw && *h <= ah)
        return;
    // The tighter side sets the factor. For 1280 x 900 on a usable 1366 x 768 the area is 1302 x
    // 704, so f is 704 / 900 and the result is 1001 x 704.
    double f = std::min(double(aw) / *w, double(ah) / *h);
    if (!(f > 0.0 && f < 1.0))
        return;
    // The tiny bias keeps the side that sets f at its exact size despite rounding.
    int nw = int(*w * f + 1e-9), nh = int(*h * f + 1e-9);
    // Shrinking keeps the pages usable: not below 820 x 600 while the area has room.
    if (nw < 820 && aw >= 820)
        nw = 820;
    if (nh < 600 && ah >= 600)
        nh = 600;
    *w = std::min(nw, aw);
    *h = std::min(nh, ah);
}

// The position is that of the window's content, so the left and top borders are added to it. With
// bounds of 1920 x 1040 at the origin, a 1280 x 720 window, a top border of 30 and 8 on the other
// sides, x is 8 + 312 = 320 and y is 30 + 141 = 171. The clamp to 0 keeps the title bar on the
// display when the window is larger than the space.
void qui_platform_center(SDL_Window *window, SDL_Rect bounds, int w, int h, int top, int left, int bottom, int right)
{
    SDL_SetWindowSize(window, w, h);
    int x = bounds.x + left + std::max(0, (bounds.w - w - left - right) / 2);
    int y = bounds.y + top + std::max(0, (bounds.h - h - top - bottom) / 2);
    SDL_SetWindowPosition(window, x, y);
}

// The window manager's decoration around a new window. It is known only once
// the manager has taken the window, a moment after it appears: asked at once,
// a title bar reads as none and the window is placed taller than the display.
// Without a window manager there is none to wait for.
static void window_borders(SDL_Window *window, int *top, int *left, int *bottom, int *right)
{
    // Ten tries of 10 ms bound the wait to about a tenth of a second; after that the borders stay
    // at zero.
    for (int tries = 0; tries < 10; tries++) {
        if (SDL_GetWindowBordersSize(window, top, left, bottom, right) != 0) {
            *top = *left = *bottom = *right = 0;
            return;
        }
        if (*top || *left || *bottom || *right)
            return;
        // Lets SDL take in what the window system has sent since the last try.
        SDL_PumpEvents();
        SDL_Delay(10);
    }
}

void qui_platform_place_window(QuiPlatformWindow *pw, int w, int h)
{
    if (!pw || !pw->window || w <= 0 || h <= 0)
        return;
    float s = pw->ui_scale > 0.0f ? pw->ui_scale : 1.0f;
    SDL_Rect bounds{};
    // Forced bounds win over the display's own, so a test can place the window as if on another
    // screen.
    bool have = qui_platform_forced_bounds(&bounds);
    if (!have) {
        int display = SDL_GetWindowDisplayIndex(pw->window);
        have = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
    }
    int sw = int(float(w) * s), sh = int(float(h) * s);
    if (!have) {
        // With unknown bounds and scale 1 the window keeps the size and position it was created
        // with.
        if (s != 1.0f) {
            SDL_SetWindowSize(pw->window, sw, sh);
            SDL_SetWindowPosition(pw->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            qui_platform_update_scale(pw);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    window_borders(pw->window, &top, &left, &bottom, &right);
    // Sixteen logical units are kept free on each side: at scale 1.5 the margin is 2 * 24 = 48.
    int margin = 2 * int(s * 16.0f);
    int space_w = bounds.w - margin - left - right;
    int space_h = bounds.h - margin - top - bottom;
    if (space_w <= 0 || space_h <= 0 || (sw <= space_w && sh <= space_h)) {
        qui_platform_center(pw->window, bounds, sw, sh, top, left, bottom, right);
    } else {
        // The window is first cut down to the free space and only then maximised, so restoring it
        // later returns to a size that fits.
        qui_platform_center(pw->window, bounds, std::min(sw, space_w), std::min(sh, space_h), top, left, bottom,
                            right);
        SDL_MaximizeWindow(pw->window);
    }
    // The logical and drawable sizes in `pw` are stale once the window has been resized.
    qui_platform_update_scale(pw);
}

bool qui_platform_open(QuiPlatformWindow *pw, const char *title, int w, int h)
{
    if (!pw)
        return false;
    // Whatever `pw` held is dropped without being closed, so it must not hold an open window.
    std::memset(pw, 0, sizeof *pw);
    qui_boot_mark("qui:platform_open:begin");
    SDL_SetMainReady();
    // The hints come before SDL_Init because SDL reads the DPI ones when video starts. With SDL's
    // own scaling off, Windows window sizes are pixels, and qui_platform_update_scale finds the
    // scale from the DPI.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    // Default priority: a value the user set in the environment wins.
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", unsigned(v.major), unsigned(v.minor),
                 unsigned(v.patch), SDL_GetRevision());
    // The attributes must be set before the window is created, since its pixel format is chosen
    // then.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int cw = w, ch = h;
    float forced = qui_platform_forced_scale();
    // A forced scale is applied to the first size directly; otherwise that size is fitted to the
    // display. Either way qui_platform_place_window sizes the window again from the logical `w`
    // and `h`.
    if (forced > 0.0f) {
        cw = int(float(w) * forced);
        ch = int(float(h) * forced);
    } else {
        qui_platform_fit_window(&cw, &ch);
    }
    bool hidden = window_hidden_by_script();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden)
        flags |= SDL_WINDOW_HIDDEN;
    pw->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  cw > 0 ? cw : 1, ch > 0 ? ch : 1, flags);
    if (!pw->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        shut_sdl_unless_kept();
        // Zeroed on failure, so a later qui_platform_close finds no window and returns.
        std::memset(pw, 0, sizeof *pw);
        return false;
    }
    pw->gl_context = SDL_GL_CreateContext(pw->window);
    if (!pw->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(pw->window);
        shut_sdl_unless_kept();
        std::memset(pw, 0, sizeof *pw);
        return false;
    }
    SDL_GL_MakeCurrent(pw->window, pw->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden)
        SDL_RaiseWindow(pw->window);
    // Measured first because placing multiplies the logical size by ui_scale.
    qui_platform_update_scale(pw);
    qui_platform_place_window(pw, w, h);
    qui_boot_mark("qui:platform_open:window+gl_ready");
    return true;
}

namespace {

// Undoes an attachment, whether complete or broken off halfway, so each step checks that there is
// something to undo. The earlier context is made current before ours is deleted, and only the
// subsystems started here are quit. The host's window itself is left alive.
void attach_cleanup(QuiPlatformWindow *pw, SDL_Window *host)
{
    if (pw->previous_context)
        SDL_GL_MakeCurrent(pw->previous_window, pw->previous_context);
    else
        SDL_GL_MakeCurrent(host, nullptr);
    if (pw->gl_context)
        SDL_GL_DeleteContext(pw->gl_context);
    if (pw->started_subsystems)
        SDL_QuitSubSystem(pw->started_subsystems);
    std::memset(pw, 0, sizeof *pw);
}

} // namespace

// Needs SDL video already running and a host window created for OpenGL; when refused for either
// reason, `pw` is unchanged.
bool qui_platform_attach(QuiPlatformWindow *pw, SDL_Window *host)
{
    if (!pw || !host || !SDL_WasInit(SDL_INIT_VIDEO) || !(SDL_GetWindowFlags(host) & SDL_WINDOW_OPENGL))
        return false;
    std::memset(pw, 0, sizeof *pw);
    qui_boot_mark("qui:platform_open:begin");
    pw->attached = true;
    pw->window = host;
    // Recorded before our context is created, because SDL_GL_CreateContext makes the new one
    // current.
    pw->previous_window = SDL_GL_GetCurrentWindow();
    pw->previous_context = SDL_GL_GetCurrentContext();
    const Uint32 wanted[2] = {SDL_INIT_GAMECONTROLLER, SDL_INIT_SENSOR};
    for (Uint32 sub : wanted) {
        if (SDL_WasInit(sub))
            continue;
        if (SDL_InitSubSystem(sub) != 0) {
            std::fprintf(stderr, "[launcher] SDL_InitSubSystem failed: %s\n", SDL_GetError());
            attach_cleanup(pw, host);
            return false;
        }
        // Added one at a time, so a failure on the second subsystem quits just the first.
        pw->started_subsystems |= sub;
    }
    pw->gl_context = SDL_GL_CreateContext(host);
    if (!pw->gl_context || SDL_GL_MakeCurrent(host, pw->gl_context) != 0) {
        std::fprintf(stderr, "[launcher] SDL GL attachment failed: %s\n", SDL_GetError());
        attach_cleanup(pw, host);
        return false;
    }
    SDL_GL_SetSwapInterval(1);
    qui_platform_update_scale(pw);
    qui_boot_mark("qui:platform_open:window+gl_ready");
    return true;
}

void qui_platform_close(QuiPlatformWindow *pw)
{
    if (!pw || !pw->window)
        return;
    if (pw->attached) {
        attach_cleanup(pw, pw->window);
        return;
    }
    if (pw->gl_context)
        SDL_GL_DeleteContext(pw->gl_context);
    SDL_DestroyWindow(pw->window);
    // When SDL is kept running, a later window in this process would otherwise inherit the 3.3
    // core settings.
    SDL_GL_ResetAttributes();
    std::memset(pw, 0, sizeof *pw);
    shut_sdl_unless_kept();
}

void qui_platform_swap(QuiPlatformWindow *pw)
{
    if (pw && pw->window)
        SDL_GL_SwapWindow(pw->window);
}

void qui_platform_wake()
{
    // One event type of our own, registered on first use (a local static is made once
    // even when two threads get here together).
    static const Uint32 type = SDL_RegisterEvents(1);
    // SDL_RegisterEvents returns this value when no event numbers are left; then no wake-up can be
    // sent.
    if (type == Uint32(-1) || !SDL_WasInit(SDL_INIT_EVENTS))
        return;
    // One waiting wake-up is enough, however often a worker reports.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type) > 0)
        return;
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    SDL_PushEvent(&e);
}

void qui_platform_set_icon(QuiPlatformWindow *pw, const char *path)
{
    if (!pw || !pw->window || !path || !*path)
        return;
    int w = 0, h = 0;
    unsigned char *pixels = qui_image_load_rgba(path, &w, &h);
    if (!pixels)
        return;
    // Red in the lowest byte, alpha in the highest: the byte order of RGBA data on a little-endian word.
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    if (surface) {
        SDL_SetWindowIcon(pw->window, surface);
        SDL_FreeSurface(surface);
    }
    // The surface borrows these pixels rather than copying them, so they are freed after it, and
    // also when it could not be made.
    std::free(pixels);
}
