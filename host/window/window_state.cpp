// Records of the game window that several parts of the host read: the
// window, its renderer and game texture, the picture's size, the loop's run
// flag and frame counter, the status message and the emulation thread. The
// frame loop sets them.
#include "host/host.h"

#include "machine/machine.h"

#include <SDL.h>

#include <cstdio>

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
char host_toast_text[128];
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
