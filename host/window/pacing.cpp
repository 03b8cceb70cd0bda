// Frame pacing: the window shows one emulated frame per pass at the console's
// rate (60.0988 Hz NTSC, about 50.007 Hz PAL), not the display's. Deadlines
// sit one period apart on the performance counter; the wait sleeps until 50
// microseconds before the deadline and spins the rest. Presents are skipped
// while vsync would hold a late loop back, and a stall of more than 250 ms
// restarts the schedule instead of running the backlog back to back.
#include "host/host.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/present.h"
#include "runtime/runtime.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

bool host_vsync_on;
bool host_vsync_adjustable;
uint64_t host_work_start, host_run_end, host_post_end;
uint64_t host_present_deadline;
FILE *host_pacing_log;
bool host_pacing_log_asked;
FILE *host_pacing_log_current;
bool host_subframe_pending;
uint64_t host_sub_base, host_sub_step, host_sub_period, host_sub_index, host_sub_cost;

static uint64_t counter()
{
    return SDL_GetPerformanceCounter();
}

static double ms(const HostPacing *p, int64_t ticks)
{
    return double(ticks) * 1000.0 / double(p->frequency);
}

bool host_game_subframe_capable()
{
    const GameHooks *h = host_game_hooks;
    return h && h->subframe_present && h->refresh_hz != 0;
}

static bool game_schedules_presents()
{
    const GameHooks *h = host_game_hooks;
    return h && h->subframe_on && h->refresh_hz != 0;
}

void host_pacing_setup(HostPacing *p)
{
    p->frequency = SDL_GetPerformanceFrequency();
    p->seconds_per_frame = cyc_host_frame_period();
    p->period = uint64_t(double(p->frequency) * p->seconds_per_frame);
    p->late_present_limit = 6 * p->period;
    p->present_cap = 4 * p->period;
    p->half_period = p->period >> 1;
    p->reset_limit = p->frequency >> 2;
    // clock_nanosleep on the monotonic clock is the high-resolution sleep here.
    p->timer = true;
    p->frame_log = nullptr;
    const char *path = std::getenv("VURUDOVE_PACING_LOG");
    if (path && path[0]) {
        // Created as every file the program replaces, never through another user's
        // link; a log that cannot be created is simply not written.
        p->frame_log = plat_file_fopen_write(path, PLAT_OPEN_REPLACE, 0666, nullptr, 0);
        if (p->frame_log) {
            std::setvbuf(p->frame_log, nullptr, _IOFBF, 65536);
            std::fprintf(p->frame_log, "frequency,%llu,seconds,%.12f\n", (unsigned long long)p->frequency,
                         p->seconds_per_frame);
        }
    }
    p->base = counter();
    p->last_present = 0;
}

void host_pacing_close(HostPacing *p)
{
    p->timer = false;
    if (p->frame_log)
        std::fclose(p->frame_log);
    p->frame_log = nullptr;
}

bool host_present_skipped(const HostPacing *p, const HostPassMode *m, uint64_t now)
{
    const bool paced = !m->no_pacing && !m->menu_open && !m->unfocused;
    // A whole frame behind with vsync: presenting would wait for the display
    // again, but never hold back more than 6 periods of pictures.
    if (paced && host_vsync_on && now >= p->base && now - p->base >= p->period &&
        now - p->last_present < p->late_present_limit)
        return true;
    // Vsync failed to switch off: presenting would hold fast play to the display.
    if (m->no_pacing && host_vsync_on)
        return true;
    // At most one picture per period while a disk loads fast.
    if (m->fast_load && now - p->last_present < p->period)
        return true;
    return false;
}

static void spin_until(uint64_t at)
{
    while (counter() < at) {
    }
}

static void pacing_log_record(const HostPacing *p, uint64_t t0)
{
    if (!host_pacing_log_asked) {
        host_pacing_log_asked = true;
        const char *path = std::getenv("CYC_PACING_LOG");
        if (path && path[0])
            host_pacing_log = plat_file_fopen_write(path, PLAT_OPEN_REPLACE, 0666, nullptr, 0);
    }
    if (!host_pacing_log)
        return;
    std::fprintf(host_pacing_log,
                 "\n%ld frame: work %.2f present %.2f vsync %d (late %.2f emu+ib %.2f extras %.2f draw+hold %.2f) |",
                 long(host_frame), ms(p, int64_t(t0 - p->base)), ms(p, int64_t(p->last_present - t0)),
                 host_vsync_on ? 1 : 0, ms(p, int64_t(host_work_start - p->base)),
                 ms(p, int64_t(host_run_end - host_work_start)), ms(p, int64_t(host_post_end - host_run_end)),
                 ms(p, int64_t(t0 - host_post_end)));
    std::fflush(host_pacing_log);
    host_pacing_log_current = host_pacing_log;
}

void cyc_present_update_refresh(SDL_Window *window)
{
    if (!cyc_present_refresh_wanted() || !window)
        return;
    int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0)
        return;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0)
        return;
    cyc_present_note_refresh(mode.refresh_rate);
}

void host_pacing_present(HostPacing *p, const HostPassMode *m, uint32_t pass)
{
    cyc_present_update_refresh(host_window);
    host_pacing_log_current = nullptr;
    const bool wanted = host_settings.vsync && !m->no_pacing && !host_game_subframe_capable();
    if (wanted != host_vsync_on && host_vsync_adjustable && SDL_RenderSetVSync(host_renderer, wanted ? 1 : 0) == 0)
        host_vsync_on = wanted;

    if (host_present_skipped(p, m, counter()))
        return;
    host_render_frame();
    if (host_capture_path && host_capture_every > 0 && pass % uint32_t(host_capture_every) == 0)
        host_save_present_capture(uint64_t(host_frame));

    const bool scheduled = game_schedules_presents() && !host_vsync_on && !m->no_pacing && !m->fast_load &&
                           !m->menu_open && !m->unfocused;
    const uint64_t cap = p->base + p->present_cap / 5;
    if (host_present_deadline > cap)
        host_present_deadline = cap;
    if (scheduled && host_present_deadline != 0 && host_present_deadline < p->base + p->period) {
        uint64_t now = counter();
        if (now < host_present_deadline && host_present_deadline - now < p->half_period) {
            uint64_t whole_ms = (host_present_deadline - now) * 1000 / p->frequency;
            if (whole_ms > 1)
                SDL_Delay(uint32_t(whole_ms - 1));
            spin_until(host_present_deadline);
        }
    }
    const uint64_t t0 = counter();
    SDL_RenderPresent(host_renderer);
    p->last_present = counter();
    // The next scheduled present is aimed 0.2 ms before one period on.
    host_present_deadline = scheduled ? t0 + p->period - p->frequency / 5000 : 0;
    pacing_log_record(p, t0);
    cyc_present_take_width_change();
}

// Moves the deadline on by one period (or to now, unpaced).
static void schedule_advance(HostPacing *p, const HostPassMode *m, uint64_t now)
{
    if (m->no_pacing) {
        p->base = now;
        return;
    }
    p->base += p->period;
}

// True when the caller must wait; a frame late by more than a quarter second
// restarts the schedule from now, dropping the backlog.
static bool schedule_catch_up(HostPacing *p, uint64_t now)
{
    if (p->base > now)
        return true;
    if (now - p->base > p->reset_limit)
        p->base = now;
    return false;
}

bool host_pacing_schedule(HostPacing *p, const HostPassMode *m, uint64_t now)
{
    schedule_advance(p, m, now);
    return !m->no_pacing && schedule_catch_up(p, now);
}

static void wait_until(const HostPacing *p, uint64_t deadline)
{
    const uint64_t margin = p->frequency / 20000; // 50 microseconds
    for (;;) {
        uint64_t now = counter();
        if (now >= deadline)
            return;
        uint64_t remaining = deadline - now;
        if (remaining <= margin)
            continue;
        if (p->timer) {
            uint64_t due_ns = uint64_t(double(remaining - margin) * 1e9 / double(p->frequency));
            if (due_ns != 0) {
                plat_sleep_ns(due_ns);
                continue;
            }
        }
        uint64_t whole_ms = remaining * 1000 / p->frequency;
        if (whole_ms)
            SDL_Delay(uint32_t(whole_ms));
    }
}

void host_pacing_wait(HostPacing *p, const HostPassMode *m)
{
    uint64_t now = counter();
    if (p->frame_log)
        std::fprintf(p->frame_log, "%ld,%llu,%llu\n", long(host_frame), (unsigned long long)counter(),
                     (unsigned long long)p->last_present);
    if (m->no_pacing) {
        p->base = now;
        return;
    }
    const uint64_t previous = p->base;
    schedule_advance(p, m, now);
    host_subframe_pending = false;
    if (host_game_subframe_capable() && !m->unfocused && !m->fast_load && !m->menu_open && p->base > now) {
        const uint64_t reference = host_vsync_on ? previous : p->last_present;
        if (reference >= previous) {
            host_sub_base = reference;
            host_sub_step = p->frequency / host_game_hooks->refresh_hz;
            host_sub_period = p->period;
            host_sub_index = 1;
            host_subframe_pending = true;
            host_subframe_presents(p->base);
        }
        now = counter();
    }
    if (schedule_catch_up(p, now))
        wait_until(p, p->base);
}

void host_subframe_presents(uint64_t deadline)
{
    if (!host_subframe_pending)
        return;
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const GameHooks *hooks = host_game_hooks;
    while (host_sub_step != 0 && hooks && hooks->subframe_present) {
        const uint64_t offset = host_sub_index * host_sub_step;
        if (offset + host_sub_step / 2 >= host_sub_period)
            break;
        uint64_t at = host_sub_base + offset;
        if (host_sub_cost < at)
            at -= host_sub_cost;
        uint64_t now = counter();
        if (at >= deadline || now >= deadline) {
            // The rest is shown during the next frame.
            if (host_pacing_log_current)
                std::fprintf(host_pacing_log_current, " [%llu later]", (unsigned long long)host_sub_index);
            return;
        }
        if (now < at) {
            uint64_t whole_ms = (at - now) * 1000 / frequency;
            if (whole_ms > 1)
                SDL_Delay(uint32_t(whole_ms - 1));
            spin_until(at);
            now = counter();
        }
        hooks->subframe_present(hooks->user, double(offset) / double(host_sub_period));
        host_render_frame();
        SDL_RenderPresent(host_renderer);
        const uint64_t t = counter();
        if (host_pacing_log_current)
            std::fprintf(host_pacing_log_current, " [%llu at %+.2f shown %+.2f]", (unsigned long long)host_sub_index,
                         double(int64_t(now - host_sub_base)) * 1000.0 / double(frequency),
                         double(int64_t(t - host_sub_base)) * 1000.0 / double(frequency));
        uint64_t cost = t - now;
        if (cost > host_sub_step / 2)
            cost = host_sub_step / 2;
        host_sub_cost = host_sub_cost == 0 ? cost : (7 * host_sub_cost + cost) >> 3;
        host_sub_index += 1;
    }
    host_subframe_pending = false;
}
