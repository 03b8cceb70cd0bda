// The save-state links: the native span, RAM views and hook sites of the
// native code, the trace values, the disk-system front (no provider in this
// system) and the build's target.
#include "runtime/state_links.h"

#include "machine/machine.h"
#include "machine/native_internal.h"

#include "runtime/build_target.h"
#include "runtime/runtime.h"

void cyc_state_link_span_flush()
{
    cyc_span_flush();
}

void cyc_state_link_ramview_revalidate()
{
    cyc_ramview_revalidate();
}

void cyc_state_link_forget_hook_site()
{
    cyc_hooks_returned_site = -1;
    cyc_break_out = false;  // the hook request: the loaded state runs from its own PC
}

void cyc_state_link_trace(uint64_t *hash, uint32_t *cycles)
{
    *hash = cyc_trace.hash;
    *cycles = cyc_trace.cycle_index;
}

void cyc_state_link_set_trace(uint64_t hash, uint32_t cycles)
{
    cyc_trace.hash = hash;
    cyc_trace.cycle_index = cycles;
}

bool cyc_state_link_disk_present()
{
    return cyc_disk_null_false();
}

size_t cyc_state_link_disk_record_size()
{
    size_t len = 0;
    cyc_disk_state_block(&len);
    return len;
}

const char *cyc_state_link_program_name()
{
    return cyc_build_target.program_name;
}

uint32_t cyc_state_link_meta_hash()
{
    return cyc_build_target.meta_hash;
}
