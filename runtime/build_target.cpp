#include "runtime/build_target.h"

// No translated code is part of this build yet; the translation step replaces
// these values with those of the ROM it was given.
const CycBuildTarget cyc_build_target = {
    nullptr,
    0,
    0,
    0,
    "Vorthune",
};
