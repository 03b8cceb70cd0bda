// The launcher's provider table over ModManager::instance().
#include "mods/provider_table.h"

const QuarnModProvider quarn_mod_provider_table = {};
