// When the launcher's loop draws without an event, and the wake-up that workers
// send it: one waiting wake-up however often they report.
#include "launcher/services/jobs.h"
#include "launcher/services/services.h"
#include "launcher/shell/shell.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>

TEST(LauncherLoop, NextFrameWithoutAnEvent)
{
    const uint64_t none = UINT64_MAX;
    // Last event at 1000 ms; the frame's turn at 5016 ms; the last frame at 5000 ms, UI clock 4.0 s.
    struct Case {
        const char *what;
        uint64_t last_event;
        bool animating;
        double redraw_until;
        uint64_t expected;
    } const cases[] = {
        {"settled and nothing asked for: rest", 1000, false, 0.0, none},
        {"an event 1 s ago: the frame's turn", 4000, false, 0.0, 5016},
        {"an event 2 s before the turn: rest", 3016, false, 0.0, none},
        {"an animation: the frame's turn", 1000, true, 0.0, 5016},
        {"a notice until UI 6.5 s: that moment", 1000, false, 6.5, 7500},
        {"a notice due before the turn: the turn", 1000, false, 4.005, 5016},
        {"a notice that has gone: rest", 1000, false, 4.0, none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qui_backend_next_draw(c.last_event, c.animating, 5016, 5000, 4.0, c.redraw_until), c.expected)
            << c.what;
}

TEST(LauncherLoop, WorkersWakeTheWindowOnce)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto queued = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT); };
    QuiJobSlot slot{};
    EXPECT_EQ(qui_job_progress(&slot, 0.25f, "Reading"), 1);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(qui_job_progress_cancellable(&slot, 0.5f, "Writing"), 1);
    qui_platform_wake();
    EXPECT_EQ(queued(), 1); // still one: the window has not looked yet
    SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
    qui_platform_wake();
    EXPECT_EQ(queued(), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
