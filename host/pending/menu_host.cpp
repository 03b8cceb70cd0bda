// Runtime menu host stand-in: no menu is created, so the window loop never
// sees it open and hands it nothing.
#include "host/host.h"

bool host_ui_init(SDL_Window *, SDL_Renderer *, const HostMenuContext *)
{
    return false;
}

void host_ui_handle_event(const SDL_Event *) {}

void host_ui_draw() {}

void host_ui_shutdown() {}

bool host_menu_ui_active()
{
    return false;
}

void host_menu_input(int, bool) {}

void host_menu_toggle() {}

bool host_menu_open_browser(bool)
{
    return false;
}

void host_menu_set_notice(const char *, const char *) {}
