// The runtime menu's own records: the Mods rows it builds from the mod
// provider and the helpers its callbacks share.
#pragma once
#include <cstdint>
#include <string>

struct ModFeatureInfo;
struct ModOptionInfo;
struct QuarnModProvider;

constexpr int HOST_MENU_MAX_ROWS = 128;
constexpr int HOST_MENU_MAX_MOD_ROWS = 48;
constexpr int HOST_MENU_MOD_CHOICES = 16;

// One Mods row: a feature's on/off row or one of its options.
struct RuntimeModRow
{
    char key[24]; // "cyc.mod.N"
    char label[160];
    char help[512];
    char package_id[96];
    char feature_id[96];
    char option_id[96]; // empty for a feature row
    int32_t kind;       // -1 feature on/off, 0 boolean option, 1 choice option, 2 integer option
    char choice_values[HOST_MENU_MOD_CHOICES][128];
    char choice_labels[HOST_MENU_MOD_CHOICES][128];
    const char *choice_label_ptrs[HOST_MENU_MOD_CHOICES];
    int32_t choice_count;
};

extern RuntimeModRow host_mod_rows[HOST_MENU_MAX_MOD_ROWS];
extern int32_t host_mod_row_count;

bool host_menu_is_game_key(const char *key);
RuntimeModRow *host_menu_mod_row(const char *key);
bool host_menu_find_feature(const RuntimeModRow *row, ModFeatureInfo *out);
bool host_menu_find_option(const RuntimeModRow *row, ModOptionInfo *out);
bool host_menu_set_mod_value(RuntimeModRow *row, int64_t value);
void host_menu_build_mod_rows();

// The problems of the enabled features that stop play as the plan lists them, joined
// by `separator`: each named after its feature unless it names it already, at most
// `limit` of them, then "(N more)". Empty when the plan lists none.
std::string host_mod_problems(const QuarnModProvider *provider, int limit, const char *separator);
