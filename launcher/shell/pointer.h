// Where the pointer is over a window, from the window's own motion events. Dear
// ImGui's SDL back end asks for the global pointer instead, which SDL refreshes only
// on raw input (a click, a real move): a pointer moved otherwise (warped, some input
// drivers) left the hover and its tooltip on the row it had left. The first motion
// after the window appeared, moved or changed size may still be measured against its
// old place (the crossing that made it came first), so the back end's reading serves
// until a second one.
#pragma once

#include <SDL.h>

struct QuiPointer {
    int motions = 0; // since the window last appeared, moved or changed size
    float x = 0, y = 0;
};

// Counts a motion over `window`, or starts the count again on a window event that
// moves the window or the pointer across its edge. True for a motion: the caller then
// stores the place in the units it draws in.
inline bool qui_pointer_event(QuiPointer &p, const SDL_Event &e, SDL_Window *window)
{
    const Uint32 id = window ? SDL_GetWindowID(window) : 0;
    if (e.type == SDL_MOUSEMOTION && e.motion.windowID == id) {
        p.motions++;
        return true;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.windowID == id &&
        (e.window.event == SDL_WINDOWEVENT_ENTER || e.window.event == SDL_WINDOWEVENT_LEAVE ||
         e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        p.motions = 0;
    return false;
}

// Whether the stored place is to be trusted over the back end's reading.
inline bool qui_pointer_known(const QuiPointer &p) { return p.motions >= 2; }
