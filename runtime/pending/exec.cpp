// Stand-in for the dispatcher's counters and the spans' off reason until the
// native-code dispatcher and native spans are built: no translated code runs,
// and the interpreted cycles are not split by region yet (all counters 0).
#include "runtime/pending/exec.h"

#include "machine/cart.h"
#include "machine/machine.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <cstring>

void cyc_exec_counters(CycExecCounters *out)
{
    std::memset(out, 0, sizeof *out);
}

const char *cyc_native_off_reason()
{
    if (cyc_trace_switch)
        return "trace mode (a traced session or netplay trace)";
    if (cyc_region() == 1)
        return "PAL timing";
    if (const char *decline = cyc_cart_span_decline()) {
        static char text[96];
        std::snprintf(text, sizeof text, "mapper %u declines: %s", unsigned(cyc_cart.header.mapper),
                      decline);
        return text;
    }
    return nullptr;
}
