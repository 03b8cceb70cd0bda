// Mod system entry points used by the runtime.
#pragma once

#include "mods/quarn_mods.h"
