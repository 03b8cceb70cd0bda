// Chat-effects overlay stand-in: no effects, the pad passes unchanged.
#include "host/host.h"

uint8_t host_chat_filter_pad(uint8_t pad)
{
    return pad;
}

void host_chat_draw(SDL_Renderer *) {}
