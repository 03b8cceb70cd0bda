// The mod-option binding capture: while a binding widget is armed the next key, click or
// wheel turn becomes a text code the widget takes on its next draw.
#include "launcher/input/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

QuiOptionCapture qui_option_capture;

bool qui_option_binding_capture(const SDL_Event *event)
{
    QuiOptionCapture &c = qui_option_capture;
    if (!event || c.widget_id == 0)
        return false;
    switch (event->type) {
    case SDL_KEYDOWN: {
        // A held key's repeats are the capture's too: let through, they would reach the
        // controller capture and the UI as a fresh press of a key the capture took.
        if (event->key.repeat)
            return true;
        if (event->key.keysym.sym == SDLK_ESCAPE) {
            c.widget_id = 0;
            c.slot = 0;
            c.frame = 0;
            c.wheel_allowed = false;
            c.result[0] = '\0';
            return true;
        }
        int code = int(event->key.keysym.scancode);
        if (code >= 1 && code <= 511)
            std::snprintf(c.result, sizeof c.result, "key:%d", code);
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button >= 1 && event->button.button <= 5)
            std::snprintf(c.result, sizeof c.result, "mouse:%d", int(event->button.button));
        return true;
    case SDL_MOUSEWHEEL:
        if (c.wheel_allowed && event->wheel.y != 0) {
            int y = event->wheel.y;
            if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                y = -y;
            std::snprintf(c.result, sizeof c.result, "%s", y > 0 ? "wheel:up" : "wheel:down");
        }
        return true;
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
        return true;
    default:
        return false;
    }
}
