// The module's four options: values, menu rows, settings keys and switches.
// The two cheats mark the session casual once the game runs; turbo B and the
// picture option never do.
#include "runtime/game/game.h"

#include "runtime/achievements.h"
#include "launcher/shell/menu.h"

#include <cstdlib>
#include <cstring>

// Holds the module's on/off options and lets a menu row, a command-line switch or a settings line
// change them. Menu and command line both end in vrt_set_option, which switches the picture at
// once when the game has started and marks the session casual for a cheat. A settings line only
// stores its value, and the input filter reads the turbo option on each call.
VrtModule vrt_module = {{1, 0, 0, 0}, false, false, false, 0, {}, VRT_IMAGE_UNKNOWN};

namespace {

struct OptionNames {
    const char *key;       // menu key
    const char *setting;   // settings-file key
    const char *flag;      // command-line switch
};
// The row order must match the VRT_ option constants: a row number found here is used directly as
// the index into vrt_module.options.
constexpr OptionNames k_names[VRT_OPTION_COUNT] = {
    {"vrt.no_flicker", "NoFlicker", "--no-flicker"},
    {"vrt.infinite_lives", "InfiniteLives", "--infinite-lives"},
    {"vrt.infinite_pow", "InfinitePow", "--infinite-pow"},
    {"vrt.turbo_b", "TurboB", "--turbo-b"},
};

int index_of_row(const QuiMenuItem *row)
{
    if (!row || !row->key)
        return -1;
    for (int i = 0; i < VRT_OPTION_COUNT; ++i)
        if (std::strcmp(row->key, k_names[i].key) == 0)
            return i;
    return -1;
}

bool cheats_on()
{
    return vrt_module.options[VRT_INFINITE_LIVES] || vrt_module.options[VRT_INFINITE_POW];
}

}  // namespace

// Only the first reason reaches the achievements; later calls return early because the flag stays
// set.
void vrt_mark_casual(const char *reason)
{
    if (vrt_module.casual)
        return;
    vrt_module.casual = true;
    ql_ach_casual(reason);
}

bool vrt_set_option(int index, int value)
{
    if (index < 0 || index >= VRT_OPTION_COUNT)
        return true;
    vrt_module.options[index] = value != 0;
    if (index == VRT_NO_FLICKER) {
        if (!vrt_module.started)
            return true;  // the start hook applies it
        vrt_apply_no_flicker();
    }
    // Looks at both cheats, whichever option just changed. Before the start nothing is marked, so
    // choosing a cheat and clearing it again costs nothing.
    if (vrt_module.started && vrt_is_game() && cheats_on())
        vrt_mark_casual("cheats");
    return true;
}

bool vrt_option_get(void *, const QuiMenuItem *row, int *out)
{
    const int i = index_of_row(row);
    if (i < 0)
        return false;
    *out = vrt_module.options[i];
    return true;
}

bool vrt_option_set(void *, const QuiMenuItem *row, int value)
{
    const int i = index_of_row(row);
    return i >= 0 && vrt_set_option(i, value);
}

bool vrt_option_enabled(void *, const QuiMenuItem *row)
{
    return index_of_row(row) >= 0 && vrt_is_game();
}

bool vrt_cli_option(void *, const char *flag, const char *value)
{
    for (int i = 0; flag && i < VRT_OPTION_COUNT; ++i) {
        if (std::strcmp(flag, k_names[i].flag) != 0)
            continue;
        if (!value || (std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0))
            return false;
        return vrt_set_option(i, std::strcmp(value, "on") == 0);
    }
    return false;
}

// A value counts as its number: "2" is stored as 1, while "yes" or a null value gives 0. Unknown
// keys are ignored.
int vrt_config_read(void *, const char *key, const char *value)
{
    for (int i = 0; key && i < VRT_OPTION_COUNT; ++i)
        if (std::strcmp(key, k_names[i].setting) == 0)
            vrt_module.options[i] = std::atoi(value ? value : "0") != 0;
    return 0;
}

int vrt_config_write(void *, FILE *out)
{
    for (int i = 0; i < VRT_OPTION_COUNT; ++i)
        std::fprintf(out, "%s = %d\n", k_names[i].setting, vrt_module.options[i]);
    return 0;
}

void vrt_filter_input(void *, uint8_t pads[2])
{
    // Held B is released on two frames of every four.
    if (vrt_module.options[VRT_TURBO_B] && vrt_is_game() && (vrt_module.frame & 2)) {
        // Bit 1 of the frame counter selects the release: frames 4 and 5 pass B through, frames 6
        // and 7 clear it.
        pads[0] &= uint8_t(~0x40);
        pads[1] &= uint8_t(~0x40);
    }
}
