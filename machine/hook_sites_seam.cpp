// Stand-in for the runtime's mod hook sites and isolated calls until they
// land: the build declares no site, so dispatch is never armed and no site
// exists at any address. The runtime's hook sites replace this file.
#include "machine/native_internal.h"

bool cyc_hooks_armed = false;
int cyc_hooks_returned_site = -1;

bool cyc_hooks_is_site(uint16_t) { return false; }
void cyc_hooks_dispatch(uint16_t) {}
void cyc_hooks_end_frame() {}
void cyc_isolated_calls_end_frame() {}
