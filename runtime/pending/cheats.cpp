// Stand-in for the cheat engine until it is built: script lines are recognised
// as cheat commands so that they fail loudly instead of being read as buttons.
#include "runtime/pending/cheats.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

bool cyc_cheat_is_command(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = 0;
    while ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z') ||
           text[n] == '_')
        ++n;
    static const char *const names[] = {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"};
    for (const char *name : names)
        if (n == std::strlen(name) && strncasecmp(text, name, n) == 0)
            return true;
    return false;
}

bool cyc_cheat_parse(const char *, CycCheat *out, char *err, size_t err_size)
{
    std::memset(out, 0, sizeof *out);
    if (err_size > 0)
        std::snprintf(err, err_size, "cheats are not available in this build");
    return false;
}

bool cyc_cheat_schedule(int, const CycCheat *)
{
    return false;
}

void cyc_cheat_run_frame(int) {}

void cyc_cheat_catch_up(int) {}
