// The provider table that quarn_mods_provider hands to the launcher.
#pragma once

#include "mods/mod_provider.h"

extern const QuarnModProvider quarn_mod_provider_table;
