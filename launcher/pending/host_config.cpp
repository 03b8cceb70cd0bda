// Stand-in: host configuration import and export, which only SNES and Wii hosts use.
#include "launcher/pending/pending.h"

#include <strings.h>

void qui_host_config_import(QuiGameSettings *, const QuiLaunchConfig *) {}
void qui_host_config_export(const QuiGameSettings *, const QuiModel *, const QuiLaunchConfig *) {}

bool qui_config_is_snes(const QuiLaunchConfig *config)
{
    const char *name = config ? config->system_name : nullptr;
    return name && (strcasecmp(name, "SUPER NINTENDO") == 0 || strcasecmp(name, "NINTENDO WII") == 0);
}
