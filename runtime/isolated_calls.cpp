// Isolated calls: a plugin running a routine of the game with its own cycle
// count. Nothing in this system enters one, so the queries answer "none" and
// zero counts; the RTS wrapper still pays the open native span first.
#include "runtime/mod_hooks.h"

#include "machine/machine.h"
#include "machine/native_internal.h"

#include <cstring>

namespace {

bool g_active;
bool g_observer_allowed;      // the RTS observer may run during the call
uint32_t g_calls_this_frame;
uint64_t g_counters[4];       // scopes, calls, failed, cycles
void (*g_mod_rts_observer)();

}  // namespace

bool cyc_isolated_call_active()
{
    return g_active;
}

void cyc_isolated_calls_end_frame()
{
    g_calls_this_frame = 0;
}

void cyc_isolated_call_stats(uint64_t out[4])
{
    std::memcpy(out, g_counters, sizeof g_counters);
}

void cyc_hooks_rts_observer()
{
    cyc_span_flush();
    if (g_mod_rts_observer && (!g_active || g_observer_allowed))
        g_mod_rts_observer();
}

unsigned cyc_cheat_code_count()
{
    return 0;
}
