// A terminate signal during a launcher visit. The desktop's own close asks about
// unsaved mod changes first; a terminate comes from a session ending or a
// supervisor that waits for the process to go, so it closes at once, commits
// nothing, and says what it dropped.
#include "launcher/launcher.h"
#include "launcher/services/services.h"

#include <csignal>

namespace {

volatile sig_atomic_t g_requested = 0;
struct sigaction g_saved;
bool g_watching = false;
bool g_taken = false, g_mods_dropped = false;

extern "C" void on_terminate(int) { g_requested = 1; }

} // namespace

void qui_terminate_watch_begin()
{
    g_requested = 0;
    g_taken = g_mods_dropped = false;
    struct sigaction act {};
    act.sa_handler = on_terminate;
    sigemptyset(&act.sa_mask);
    // Calls of other threads go on; the loop looks at the note often enough.
    act.sa_flags = SA_RESTART;
    g_watching = sigaction(SIGTERM, &act, &g_saved) == 0;
}

void qui_terminate_watch_end()
{
    // The handler that was there before (SDL's, for the game window) comes back.
    if (g_watching)
        sigaction(SIGTERM, &g_saved, nullptr);
    g_watching = false;
}

bool qui_terminate_requested() { return g_requested != 0; }

void qui_terminate_taken(bool mods_dropped)
{
    g_taken = true;
    g_mods_dropped = mods_dropped;
}

int qui_run_terminated(int *mods_dropped)
{
    if (mods_dropped)
        *mods_dropped = g_taken && g_mods_dropped;
    return g_taken ? 1 : 0;
}
