// This game's module: its four options with their menu rows, settings keys
// and switches, the per-frame hook that tracks the game's progress in RAM for
// the achievements link, turbo B and the no-flicker picture.
#pragma once
#include "runtime/runtime.h"

#include <cstdint>

// Option indices (vrt_set_option).
enum : int {
    VRT_NO_FLICKER = 0,
    VRT_INFINITE_LIVES = 1,
    VRT_INFINITE_POW = 2,
    VRT_TURBO_B = 3,
    VRT_OPTION_COUNT = 4,
};

// What the module remembers of the game between frames.
struct VrtProgress {
    uint8_t primed;
    uint8_t prev_mode;
    uint8_t prev_stage;
    uint8_t current_stage;  // the stage latched while mode 5 is seen
    uint8_t prev_lives;
    uint8_t prev_ammo;
    uint32_t prev_score;
    uint32_t stage_deaths;
    uint32_t weapon_used;
    uint32_t mission_deaths;
    uint32_t whole_mission;
    uint32_t weapons;       // kinds collected this mission (1 bazooka, 2 grenades, 4 flamethrower)
    char last_presence[64];
};

// The running image, as the start hook finds it.
enum VrtImage : uint8_t {
    VRT_IMAGE_UNKNOWN = 0,  // the build carries no row of the game to know it by
    VRT_IMAGE_OTHER = 1,    // another cartridge
    VRT_IMAGE_GAME = 2,     // the game's image
};

struct VrtModule {
    int32_t options[VRT_OPTION_COUNT];
    bool started;
    bool link_started;
    bool casual;
    uint32_t frame;  // pre-frame hook calls since the last start
    VrtProgress progress;
    uint8_t image;   // VrtImage of the running cartridge
};
extern VrtModule vrt_module;

struct CycGameDbEntry;
// The game's row of the game database, or null (cyc_game_db_game_row; tests name another).
extern const CycGameDbEntry *(*vrt_game_row)();
// The loaded cartridge against the game's row.
VrtImage vrt_image_of(const CycGameDbEntry *row);
// The options, the picture and the achievements act only on the game's own image.
bool vrt_is_game();

bool vrt_set_option(int index, int value);
bool vrt_option_get(void *user, const QuiMenuItem *row, int *out);
bool vrt_option_set(void *user, const QuiMenuItem *row, int value);
bool vrt_option_enabled(void *user, const QuiMenuItem *row);
bool vrt_cli_option(void *user, const char *flag, const char *value);
int vrt_config_read(void *user, const char *key, const char *value);
int vrt_config_write(void *user, FILE *out);
void vrt_on_start(void *user);
void vrt_frame(void *user);
void vrt_filter_input(void *user, uint8_t pads[2]);
void vrt_after_state_load(void *user);

// Marks the session casual once; later reasons are not sent.
void vrt_mark_casual(const char *reason);
// Switches the background layer and the no-flicker composition to the option.
void vrt_apply_no_flicker();
int vrt_compose_no_flicker(uint32_t *pixels, int width, int height, int picture_left,
                           const uint32_t *picture, void *user);

uint32_t vrt_score();
void vrt_track_progress();
