// The registry of named state sections: parts of the system with state outside
// the machine records register a name and their save and load functions, and
// every save state carries one section per name without knowing them.
#include "runtime/states.h"

#include <cstring>

namespace {

VerIrazeEntry g_entries[CYC_STATE_MAX_ENTRIES];
int g_count;

VerIrazeEntry *find(const char *name)
{
    for (int i = 0; i < g_count; i++)
        if (std::strcmp(g_entries[i].name, name) == 0)
            return &g_entries[i];
    return nullptr;
}

const VerIrazeEntry *at(int i)
{
    return i >= 0 && i < g_count ? &g_entries[i] : nullptr;
}

}  // namespace

bool cyc_state_register(const char *name, VerIrazeSaveFn save, VerIrazeLoadFn load)
{
    if (!name || !*name || std::strlen(name) >= sizeof g_entries[0].name || !save || !load)
        return false;
    // Registering a name again replaces its functions but keeps its validator.
    if (VerIrazeEntry *e = find(name)) {
        e->save = save;
        e->load = load;
        e->flag = 0;
        return true;
    }
    if (g_count == CYC_STATE_MAX_ENTRIES)
        return false;
    VerIrazeEntry &e = g_entries[g_count++];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name, std::strlen(name) + 1);
    e.save = save;
    e.load = load;
    return true;
}

bool cyc_state_set_validator(const char *name, VerIrazeCheckFn validate)
{
    if (!name || !validate)
        return false;
    VerIrazeEntry *e = find(name);
    if (!e)
        return false;
    e->validate = validate;
    return true;
}

int cyc_state_entry_count()
{
    return g_count;
}

VerIrazeLoadFn cyc_state_find_loader(const char *name)
{
    if (!name)
        return nullptr;
    const VerIrazeEntry *e = find(name);
    return e ? e->load : nullptr;
}

const char *cyc_state_entry_name(int i)
{
    const VerIrazeEntry *e = at(i);
    return e ? e->name : nullptr;
}

VerIrazeSaveFn cyc_state_entry_saver(int i)
{
    const VerIrazeEntry *e = at(i);
    return e ? e->save : nullptr;
}

VerIrazeCheckFn cyc_state_entry_validator(int i)
{
    const VerIrazeEntry *e = at(i);
    return e ? e->validate : nullptr;
}

int cyc_state_entry_flag(int i)
{
    const VerIrazeEntry *e = at(i);
    return e ? e->flag : 0;
}
