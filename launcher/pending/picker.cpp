// Stand-in: the desktop pickers' self test, never requested here.
#include "launcher/pending/pending.h"

bool qui_picker_selftest() { return false; }
