// Game module stand-in: no game-integration table, so every hook is empty.
#include "runtime/runtime.h"

const GameHooks *vrt_get_hooks()
{
    return nullptr;
}
