// Mod system stand-in: there is no catalog to open.
#include "runtime/pending/mods.h"

int quarn_mods_open_catalog(const char *, const char *, const char *)
{
    return 0;
}

const char *quarn_mods_last_error()
{
    return "the mod system is not part of this build";
}

const QuarnModProvider *quarn_mods_provider()
{
    return nullptr;
}

int quarn_mods_prepare_play(const char *)
{
    return 0;
}

int quarn_mods_prepare_online(const char *)
{
    return 0;
}

void quarn_mods_start_plugins() {}
