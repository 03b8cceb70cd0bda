// Save-slot thumbnails and rewind stand-in: no history is kept.
#include "host/host.h"

void host_thumbnail_capture(const uint32_t *, int, int) {}

void host_rewind_configure(bool, int, int) {}

bool host_rewind_due(int)
{
    return false;
}

void host_rewind_capture(int) {}

void host_rewind_history_reset() {}
