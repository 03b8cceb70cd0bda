// Stand-ins for the save-state links into the native code until it is part of
// the build: without native code no span opens, and no RAM view exists.
#include "runtime/state_links.h"

void cyc_state_link_span_flush() {}
void cyc_state_link_ramview_revalidate() {}
