// The [Game] section of config.ini belongs to the game module: its keys are
// handed to the module's hooks, and the module appends its own lines.
#include "host/host.h"

#include "runtime/runtime.h"

const HostConfigOps host_game_config_ops = {
    nullptr,
    host_config_read_game_key,
    host_config_write_game_keys,
};

void host_config_read_game_key(void *, const char *key, const char *value)
{
    const GameHooks *hooks = host_game_hooks;
    if (hooks && hooks->config_read)
        hooks->config_read(hooks->user, key, value);
}

void host_config_write_game_keys(void *, FILE *out)
{
    const GameHooks *hooks = host_game_hooks;
    if (hooks && hooks->config_write)
        hooks->config_write(hooks->user, out);
}
