// Stand-ins for the save-state links whose owners are not in this build yet:
// no native span opens and no RAM view or hook site exists without native
// code, the trace values are not kept yet, no disk-system provider exists, and
// the build has no translated program (no name, no target metadata hash).
#include "runtime/state_links.h"

void cyc_state_link_span_flush() {}
void cyc_state_link_ramview_revalidate() {}
void cyc_state_link_forget_hook_site() {}

void cyc_state_link_trace(uint64_t *hash, uint32_t *cycles)
{
    *hash = 0;
    *cycles = 0;
}

void cyc_state_link_set_trace(uint64_t, uint32_t) {}

bool cyc_state_link_disk_present()
{
    return false;
}

size_t cyc_state_link_disk_record_size()
{
    return 0;
}

const char *cyc_state_link_program_name()
{
    return nullptr;
}

uint32_t cyc_state_link_meta_hash()
{
    return 0;
}
