// Records of the game window that the input parts read: the window and its
// renderer for the Zapper mouse, and the window's frame counter for the
// virtual pad script. The frame loop sets them.
#include "host/host.h"

SDL_Window *host_window;
SDL_Renderer *host_renderer;
int32_t host_frame;
