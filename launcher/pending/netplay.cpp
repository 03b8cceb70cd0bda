// Stand-in: the netplay launch hand-over. This edition has no netplay: nothing is
// handed over.
#include "launcher/pending/pending.h"

bool qui_netplay_handoff(QuiGameSettings *, const QuiLaunchConfig *, const char *, char *, size_t, int *)
{
    return false;
}
