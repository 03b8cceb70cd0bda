// What the window shows: the renderer and its vsync, the game texture and the
// renderer's logical size kept at the picture size, the display settings on
// the running window, the window's size on its display, one drawn picture per
// present (shader, or nearest, linear or sharp scaling, then the crosshair,
// the chat overlay and the menu), screenshots and presentation captures.
#include "host/host.h"
#include "host/window/window_internal.h"

#include "machine/machine.h"
#include "runtime/diag_session.h"
#include "runtime/present.h"
#include "runtime/runtime.h"
#include "runtime/states.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool host_used_compose;
bool host_texture_ok;
HostVideoShader *host_shader;
bool host_shader_tried;
bool host_cursor_hidden;
bool host_fast_forward_shown;

// ---------------------------------------------------------------------------
// Renderer

// The window scale the notice last said does not fit, and the one shown in its place;
// 0 when nothing was said for this window.
static int told_wanted, told_shown;

HostVsyncProbe host_vsync_probe(bool on_ok, bool off_ok)
{
    // A renderer that can switch vsync on but not off keeps it on: building a
    // second renderer without vsync could also lose the OpenGL driver a
    // shader preset needs, and the present rules already cope with vsync that
    // stays on during fast play.
    if (on_ok && off_ok)
        return {true, false};
    if (on_ok)
        return {false, true};
    return {false, false};
}

static int opengl_driver_index()
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "opengl") == 0)
            return i;
    }
    return -1;
}

bool host_create_renderer()
{
    // A new window: a scale too large for its display is told again.
    told_wanted = told_shown = 0;
    host_vsync_on = false;
    host_vsync_adjustable = false;
    int index = -1;
    if (host_settings.shader[0] && !std::getenv("SDL_RENDER_DRIVER"))
        index = opengl_driver_index();
    host_renderer = SDL_CreateRenderer(host_window, index, SDL_RENDERER_ACCELERATED);
    if (!host_renderer && index >= 0)
        host_renderer = SDL_CreateRenderer(host_window, -1, SDL_RENDERER_ACCELERATED);
    if (!host_renderer)
        host_renderer = SDL_CreateRenderer(host_window, -1, SDL_RENDERER_SOFTWARE);
    if (!host_renderer)
        return false;

    if (host_settings.vsync) {
        bool on_ok = SDL_RenderSetVSync(host_renderer, 1) == 0;
        bool off_ok = on_ok && SDL_RenderSetVSync(host_renderer, 0) == 0;
        HostVsyncProbe probe = host_vsync_probe(on_ok, off_ok);
        host_vsync_adjustable = probe.adjustable;
        host_vsync_on = probe.on;
    }
    bool wanted = host_settings.vsync && !host_uncapped;
    if (wanted != host_vsync_on && host_vsync_adjustable && SDL_RenderSetVSync(host_renderer, wanted ? 1 : 0) == 0)
        host_vsync_on = wanted;
    return true;
}

// ---------------------------------------------------------------------------
// Texture, logical size and integer scaling

static int32_t texture_scale_mode()
{
    return host_settings.linear_filter && !host_settings.sharp_filter ? 1 : 0;
}

void host_update_integer_scale()
{
    if (!host_renderer)
        return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(host_renderer, &ow, &oh);
    // With integer scaling on, a window smaller than the picture would show nothing.
    bool wanted = host_settings.integer_scale && ow >= host_logical_w && oh >= host_logical_h;
    if (bool(SDL_RenderGetIntegerScale(host_renderer)) != wanted)
        SDL_RenderSetIntegerScale(host_renderer, wanted ? SDL_TRUE : SDL_FALSE);
}

bool host_prepare_texture(int w, int h)
{
    if (host_presentation && host_texture_ok && w == host_logical_w && h == host_logical_h)
        return true;
    if (host_presentation) {
        host_texture_ok = host_presentation_resize(host_presentation, w, h) != 0;
    } else {
        host_presentation =
            host_presentation_create(host_renderer, SDL_PIXELFORMAT_ARGB8888, w, h, texture_scale_mode());
        host_texture_ok = host_presentation != nullptr;
    }
    host_logical_w = w;
    host_logical_h = h;
    SDL_RenderSetLogicalSize(host_renderer, w, h);
    host_update_integer_scale();
    return host_texture_ok;
}

// ---------------------------------------------------------------------------
// Display settings and the window's size

// Pixels of the display's height kept free for the window's title bar and the task bar.
constexpr int k_bar_room = 48;

void host_fit_window_size(int scale, int logical_w, int logical_h, int W, int H, int *w, int *h)
{
    int n = scale;
    *w = n * logical_w;
    *h = n * logical_h;
    const int room_h = H - k_bar_room;
    if (W <= 0 || H <= 0 || room_h <= 0)
        return;
    while (n > 1 && (n * logical_w > W || n * logical_h > room_h))
        n--;
    *w = n * logical_w;
    *h = n * logical_h;
    if (*w > W || *h > room_h) {
        double f = double(W) / double(*w);
        double fh = double(room_h) / double(*h);
        if (fh < f)
            f = fh;
        *w = int(double(*w) * f);
        *h = int(double(*h) * f);
    }
}

void host_initial_window_size(int display, int *w, int *h)
{
    SDL_Rect usable = {0, 0, 0, 0};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0)
        usable.w = usable.h = 0;
    host_fit_window_size(host_settings.window_scale, host_logical_w, host_logical_h, usable.w, usable.h, w, h);
}

int host_scale_in_effect(int scale, int logical_w, int logical_h, int W, int H)
{
    int w = 0, h = 0;
    host_fit_window_size(scale, logical_w, logical_h, W, H, &w, &h);
    int n = logical_w > 0 ? w / logical_w : scale;
    if (logical_h > 0 && h / logical_h < n)
        n = h / logical_h;
    return n < 1 ? 1 : (n > scale ? scale : n);
}

namespace {

// The whole scale the display can show in place of `wanted`, with the sentence that
// says so; `wanted` itself when it fits or the display is not known.
int scale_that_fits(int display, int wanted, SDL_Rect *usable, char *why, size_t size)
{
    *usable = SDL_Rect{0, 0, 0, 0};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, usable) != 0 || usable->w <= 0 || usable->h <= k_bar_room)
        return wanted;
    const int n = host_scale_in_effect(wanted, host_logical_w, host_logical_h, usable->w, usable->h);
    // The room named is the one measured: the desktop's usable area less the
    // margin kept for the window's title bar and the task bar.
    if (n < wanted)
        std::snprintf(why, size,
                      "%dx (%d x %d) does not fit the %d x %d this display leaves after %d pixels for title and task "
                      "bars; the window is %dx.",
                      wanted, wanted * host_logical_w, wanted * host_logical_h, usable->w, usable->h - k_bar_room,
                      k_bar_room, n);
    return n;
}

// A scale the display has no room for stays the setting: it is the player's choice,
// for a larger display or the next start, and the menu, the launcher and config.ini
// keep it. Only the window is smaller, and a notice over the picture says why, once
// for each window, scale and scale shown in its place.
void tell_scale_that_fits(int display)
{
    SDL_Rect usable;
    char text[HOST_SCALE_WHY_SIZE];
    const int wanted = host_settings.window_scale;
    const int n = scale_that_fits(display, wanted, &usable, text, sizeof text);
    if (n >= wanted) {
        told_wanted = told_shown = 0;
        return;
    }
    if (told_wanted == wanted && told_shown == n)
        return;
    told_wanted = wanted;
    told_shown = n;
    host_show_notice("Window scale", text, 5000, 2);
    std::printf("[cyc ui] window scale %d does not fit the %dx%d the display %dx%d leaves; using %d\n", wanted,
                usable.w, usable.h - k_bar_room, usable.w, usable.h, n);
    std::fflush(stdout);
}

} // namespace

int host_window_scale_shown()
{
    const int wanted = host_settings.window_scale;
    SDL_Rect usable = {0, 0, 0, 0};
    const int display = host_window ? SDL_GetWindowDisplayIndex(host_window) : -1;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0)
        return wanted;
    return host_scale_in_effect(wanted, host_logical_w, host_logical_h, usable.w, usable.h);
}

bool host_window_scale_fits(int scale, char *why, size_t size)
{
    if (!host_window || host_settings.fullscreen != 0)
        return true;
    SDL_Rect usable;
    return scale_that_fits(SDL_GetWindowDisplayIndex(host_window), scale, &usable, why, size) >= scale;
}

bool host_keep_on_display_pending;

// After a resize the whole window, title bar included, stays on the display it is on.
// The window manager may take the new size some time later and report the window's
// place only then, so the size-changed event of that resize looks again.
void host_keep_window_on_display()
{
    if (!host_window || host_settings.fullscreen != 0 || (SDL_GetWindowFlags(host_window) & SDL_WINDOW_MAXIMIZED))
        return;
    const int display = SDL_GetWindowDisplayIndex(host_window);
    int w = 0, h = 0;
    SDL_GetWindowSize(host_window, &w, &h);
    SDL_Rect usable = {0, 0, 0, 0};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(host_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    int x = 0, y = 0;
    SDL_GetWindowPosition(host_window, &x, &y);
    int nx = x, ny = y;
    if (nx + w + right > usable.x + usable.w)
        nx = usable.x + usable.w - w - right;
    if (ny + h + bottom > usable.y + usable.h)
        ny = usable.y + usable.h - h - bottom;
    if (nx - left < usable.x)
        nx = usable.x + left;
    if (ny - top < usable.y)
        ny = usable.y + top;
    if (nx != x || ny != y)
        SDL_SetWindowPosition(host_window, nx, ny);
}

void host_apply_display_settings()
{
    int wanted_synthesis = host_settings.synthesis == 1 ? 1 : 0;
    if (cyc_audio_synthesis() != wanted_synthesis) {
        cyc_audio_set_synthesis(wanted_synthesis);
        if (host_audio_device && host_audio_rate) {
            cyc_audio_start(host_audio_rate);
            host_audio_reset();
        }
    }
    if (!host_window)
        return;

    const uint32_t mask = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
    uint32_t wanted = host_settings.fullscreen == 1   ? SDL_WINDOW_FULLSCREEN_DESKTOP
                      : host_settings.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN
                                                      : 0;
    bool changed = (SDL_GetWindowFlags(host_window) & mask) != wanted;
    if (changed)
        SDL_SetWindowFullscreen(host_window, wanted);
    if (wanted == 0) {
        int w = 0, h = 0;
        const int display = SDL_GetWindowDisplayIndex(host_window);
        tell_scale_that_fits(display);
        host_initial_window_size(display, &w, &h);
        // A window the user resized keeps its size until the wanted size changes.
        if (changed || w != host_window_w || h != host_window_h) {
            host_window_w = w;
            host_window_h = h;
            // A maximized window keeps the size its window manager gives it: a size
            // set now is refused, and the picture would be drawn for the refused
            // size. The new size is taken when the window is restored.
            if (SDL_GetWindowFlags(host_window) & SDL_WINDOW_MAXIMIZED)
                host_resize_on_restore = true;
            else {
                SDL_SetWindowSize(host_window, w, h);
                host_keep_on_display_pending = true;
                host_keep_window_on_display();
            }
        }
    }
    if (host_renderer) {
        SDL_RenderSetLogicalSize(host_renderer, host_logical_w, host_logical_h);
        host_update_integer_scale();
    }
    host_presentation_set_scale_mode(host_presentation, texture_scale_mode());
}

// ---------------------------------------------------------------------------
// Drawing one picture

const uint32_t *host_current_picture(int *w, int *h)
{
    const GameHooks *hooks = host_game_hooks;
    if (hooks && hooks->picture) {
        int pw = 0, ph = 0;
        const uint32_t *pixels = hooks->picture(hooks->user, &pw, &ph);
        if (pixels && pw >= 1 && pw <= 8192 && ph >= 1 && ph <= 8192) {
            *w = pw;
            *h = ph;
            host_used_compose = false;
            return pixels;
        }
    }
    host_used_compose = true;
    return cyc_present_compose(w, h);
}

int host_sharp_factor(bool sharp_filter, bool integer_scaling, float scale_x, float scale_y)
{
    if (!sharp_filter || integer_scaling)
        return 0;
    int f = int(scale_x < scale_y ? scale_x : scale_y);
    return f >= 2 ? f : 0;
}

static void draw_crosshair(int width)
{
    CycZapperState zapper;
    if (host_worker_busy)
        zapper = host_zapper_snapshot;
    else
        cyc_zapper_state(&zapper);
    const int x = host_crosshair_x, y = host_crosshair_y;
    const bool menu = host_menu_ready && host_menu_ui_active();
    const bool drawn = zapper.port != 0 && host_settings.zapper_crosshair && x >= 0 && x < width && !menu;
    const bool hide = drawn && host_window && (SDL_GetWindowFlags(host_window) & SDL_WINDOW_INPUT_FOCUS);
    if (hide != host_cursor_hidden) {
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
        host_cursor_hidden = hide;
    }
    if (!drawn)
        return;
    SDL_SetRenderDrawColor(host_renderer, 0, 0, 0, 255);
    const SDL_Rect across = {x - 5, y - 1, 11, 3};
    const SDL_Rect down = {x - 1, y - 5, 3, 11};
    SDL_RenderFillRect(host_renderer, &across);
    SDL_RenderFillRect(host_renderer, &down);
    SDL_SetRenderDrawColor(host_renderer, 255, 255, 255, 255);
    SDL_RenderDrawLine(host_renderer, x - 4, y, x + 4, y);
    SDL_RenderDrawLine(host_renderer, x, y - 4, x, y + 4);
}

void host_output_view_begin(SDL_Renderer *renderer, HostOutputView *saved)
{
    saved->logical_w = saved->logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &saved->logical_w, &saved->logical_h);
    SDL_Rect v = {};
    SDL_RenderGetViewport(renderer, &v);
    saved->viewport[0] = v.x, saved->viewport[1] = v.y, saved->viewport[2] = v.w, saved->viewport[3] = v.h;
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
}

void host_output_view_end(SDL_Renderer *renderer, const HostOutputView *saved)
{
    SDL_RenderSetLogicalSize(renderer, saved->logical_w, saved->logical_h);
    const SDL_Rect v = {saved->viewport[0], saved->viewport[1], saved->viewport[2], saved->viewport[3]};
    SDL_RenderSetViewport(renderer, &v);
}

// Two white arrows on a dark plate in the window's top right corner, in window
// pixels whatever the picture's size, so a fast run never looks like a fault.
static void draw_fast_forward_mark()
{
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(host_renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
        return;
    HostOutputView view;
    host_output_view_begin(host_renderer, &view);

    const float h = float(std::max(10, std::min(ow, oh) / 24));
    const float pad = h / 2, right = float(ow) - pad, top = pad;
    const SDL_Rect plate = {int(right - 2.0f * h - pad), int(top - pad / 2), int(2.0f * h + pad * 1.5f),
                            int(h + pad)};
    SDL_SetRenderDrawBlendMode(host_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(host_renderer, 0, 0, 0, 150);
    SDL_RenderFillRect(host_renderer, &plate);
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Vertex v[6];
    for (int k = 0; k < 2; k++) {
        const float x = right - pad / 4 - float(2 - k) * h;
        v[3 * k + 0] = {{x, top}, white, {0, 0}};
        v[3 * k + 1] = {{x + h, top + h / 2}, white, {0, 0}};
        v[3 * k + 2] = {{x, top + h}, white, {0, 0}};
    }
    SDL_RenderGeometry(host_renderer, nullptr, v, 6, nullptr, 0);
    SDL_SetRenderDrawBlendMode(host_renderer, SDL_BLENDMODE_NONE);
    host_output_view_end(host_renderer, &view);
}

void host_render_frame()
{
    int w = 0, h = 0;
    const uint32_t *pixels = host_current_picture(&w, &h);
    if (host_menu_ready && host_menu_ui_active())
        host_thumbnail_capture(pixels, w, h);
    if (!host_prepare_texture(w, h))
        return;
    host_presentation_upload(host_presentation, pixels, w * 4);
    SDL_SetRenderDrawColor(host_renderer, 0, 0, 0, 255);
    SDL_RenderClear(host_renderer);
    const SDL_Rect dst = {0, 0, w, h};

    if (host_settings.shader[0] && !host_shader_tried) {
        host_shader_tried = true;
        host_shader = host_shader_create(host_renderer, host_settings.shader);
        if (!host_shader) {
            std::fprintf(stderr, "[Video shader] %s: %s\n", host_settings.shader, host_shader_error);
            std::fputs("[Video shader] unavailable; using standard SDL output\n", stderr);
            // The session log keeps all the compiler said; the window says what it can read.
            const char *line_end = std::strchr(host_shader_error, '\n');
            cyc_diag_log("shader not loaded path=%s reason=%.*s", host_settings.shader,
                         int(line_end ? line_end - host_shader_error : std::strlen(host_shader_error)),
                         host_shader_error);
            const char *compiler_log = host_shader_compiler_log();
            if (*compiler_log)
                cyc_diag_log("shader compiler log of %s:\n%s", host_settings.shader, compiler_log);
            // Said in the window too, long enough to be read.
            char notice[sizeof host_toast_text];
            host_shader_notice_text(host_shader_error, compiler_log, notice, sizeof notice);
            host_show_notice("SHADER NOT LOADED", notice, 8000, 2);
        }
    }
    SDL_Texture *texture = host_presentation_texture(host_presentation);
    bool drawn = host_shader && host_shader_draw(host_shader, host_window, host_renderer, texture, dst.x, dst.y,
                                                 dst.w, dst.h, host_settings.linear_filter != 0);
    if (!drawn) {
        float sx = 1, sy = 1;
        SDL_RenderGetScale(host_renderer, &sx, &sy);
        int factor = host_sharp_factor(host_settings.sharp_filter != 0, SDL_RenderGetIntegerScale(host_renderer),
                                       sx, sy);
        host_presentation_draw(host_presentation, texture, nullptr, &dst, w, h, factor);
    }
    draw_crosshair(w);
    host_chat_draw(host_renderer);
    if (host_fast_forward_shown)
        draw_fast_forward_mark();
    host_ui_draw();
}

// ---------------------------------------------------------------------------
// Picture files

int host_png_write(int (*write)(void *context, const uint8_t *data, size_t len), void *context,
                   const uint32_t *pixels, int width, int height, int stride)
{
    // The runtime's writer makes exactly the bytes the window's files need.
    return cyc_png_write_rgb(write, context, pixels, width, height, stride);
}

bool host_save_screenshot(int32_t *count)
{
    int w = 0, h = 0;
    const uint32_t *pixels = host_current_picture(&w, &h);
    // Each run counts from 0000 again in the current folder, and the pictures of
    // earlier runs keep their names: a name anything already holds is passed over,
    // also one taken while this picture was written. A name is used up even when
    // its file cannot be written.
    char name[32] = "";
    bool ok = false;
    int write_error = EEXIST;
    while (*count < INT32_MAX && write_error == EEXIST) {
        std::snprintf(name, sizeof name, "cyc_shot_%04d.png", int(*count));
        *count += 1;
        errno = 0;
        ok = cyc_png_write_new_file(name, pixels, w, h, w);
        write_error = ok ? 0 : errno;
    }
    if (ok) {
        std::printf("saved %s\n", name);
        std::fflush(stdout);
        host_show_toast("SCREENSHOT SAVED", name, 2000, 1);
    } else {
        char why[128];
        std::snprintf(why, sizeof why, "%s: %s", name, cyc_atomic_error_text(write_error));
        host_show_toast("SCREENSHOT NOT SAVED", why, 4000, 2);
    }
    return ok;
}

void host_save_present_capture(uint64_t frame)
{
    int ow = 0, oh = 0;
    if (!host_renderer || !host_capture_path || SDL_GetRendererOutputSize(host_renderer, &ow, &oh) != 0 || ow <= 0 ||
        oh <= 0)
        return;
    uint32_t *pixels = static_cast<uint32_t *>(std::malloc(size_t(ow) * size_t(oh) * 4));
    if (!pixels)
        return;
    // Read with the picture's logical size set, SDL reads its letterboxed box
    // only, as if from the window's corner: the whole window is read instead.
    HostOutputView view;
    host_output_view_begin(host_renderer, &view);
    const bool read = SDL_RenderReadPixels(host_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, ow * 4) == 0;
    host_output_view_end(host_renderer, &view);
    if (!read) {
        std::free(pixels);
        return;
    }
    char name[1024];
    if (!cyc_numbered_name(name, sizeof name, host_capture_path, long(frame))) {
        // A name cut short could replace some other file.
        cyc_report_unwritten(host_capture_path, "the numbered name would be longer than 1023 characters");
        std::free(pixels);
        return;
    }
    if (!cyc_png_write_file(name, pixels, ow, oh, ow))
        cyc_report_unwritten(name, cyc_atomic_error_text(errno));
    std::free(pixels);
}
