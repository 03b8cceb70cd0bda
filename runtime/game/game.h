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

struct VrtModule {
    int32_t options[VRT_OPTION_COUNT];
    bool started;
    bool link_started;
    bool casual;
    uint32_t frame;  // pre-frame hook calls since the last start
    VrtProgress progress;
};
extern VrtModule vrt_module;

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
