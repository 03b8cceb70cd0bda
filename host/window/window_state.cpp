// Records of the game window that several parts of the host read: the
// window, its renderer and game texture, the picture's size, the loop's run
// flag and frame counter, the status message and the emulation thread. The
// frame loop sets them.
#include "host/host.h"

#include "machine/machine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

SDL_Window *host_window;
SDL_Renderer *host_renderer;
HostPresentation *host_presentation;
int32_t host_logical_w, host_logical_h;
int32_t host_window_w, host_window_h;
bool host_resize_on_restore;
bool host_running = true;
int32_t host_frame;
bool host_menu_ready;
char host_toast_title[64];
char host_toast_text[320];
uint64_t host_toast_until;
SDL_Thread *host_worker;
SDL_semaphore *host_sem_go;
SDL_semaphore *host_sem_done;
int32_t host_worker_stop;
bool host_worker_busy;
CycZapperState host_zapper_snapshot;

int32_t host_toast_tone;

void host_show_toast(const char *title, const char *text, uint32_t ms, int tone)
{
    host_toast_tone = tone;
    std::snprintf(host_toast_title, sizeof host_toast_title, "%s", title ? title : "");
    std::snprintf(host_toast_text, sizeof host_toast_text, "%s", text ? text : "");
    host_toast_until = SDL_GetTicks64() + ms;
}

namespace {

struct WaitingNotice
{
    char title[64];
    char text[320];
    uint32_t ms;
    int tone;
};

WaitingNotice waiting_notices[4];
int waiting_count;

} // namespace

void host_show_notice(const char *title, const char *text, uint32_t ms, int tone)
{
    if (SDL_GetTicks64() >= host_toast_until && waiting_count == 0) {
        host_show_toast(title, text, ms, tone);
        return;
    }
    if (waiting_count == int(std::size(waiting_notices)))
        return; // the line is busy with four already; the run's output has this one too
    WaitingNotice &n = waiting_notices[waiting_count++];
    std::snprintf(n.title, sizeof n.title, "%s", title ? title : "");
    std::snprintf(n.text, sizeof n.text, "%s", text ? text : "");
    n.ms = ms;
    n.tone = tone;
}

void host_toast_advance(uint64_t ticks)
{
    if (waiting_count == 0 || ticks < host_toast_until)
        return;
    const WaitingNotice n = waiting_notices[0];
    std::copy(waiting_notices + 1, waiting_notices + waiting_count, waiting_notices);
    --waiting_count;
    host_show_toast(n.title, n.text, n.ms, n.tone);
}
