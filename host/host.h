// The game host: the windowed side of a game run. Start-up and the window
// options, the settings record and config.ini, the input bindings and their
// text forms, the mapping of keyboard, controllers and mouse onto the two NES
// pads, the shortcuts and the Zapper, and the virtual pad script. There is no
// host object: the state is plain globals named host_.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GameHooks;
struct QuarnModProvider;
struct _SDL_GameController;
struct _SDL_Joystick;
struct SDL_Window;
struct SDL_Renderer;

// ---------------------------------------------------------------------------
// Orders every part of the host keeps

constexpr int HOST_BUTTON_A = 0;
constexpr int HOST_BUTTON_B = 1;
constexpr int HOST_BUTTON_SELECT = 2;
constexpr int HOST_BUTTON_START = 3;
constexpr int HOST_BUTTON_UP = 4;
constexpr int HOST_BUTTON_DOWN = 5;
constexpr int HOST_BUTTON_LEFT = 6;
constexpr int HOST_BUTTON_RIGHT = 7;
constexpr int HOST_BUTTON_COUNT = 8;

constexpr int HOST_EXTRA_L = 0;
constexpr int HOST_EXTRA_R = 1;
constexpr int HOST_EXTRA_COUNT = 2;

constexpr int HOST_SHORTCUT_DISK = 0;
constexpr int HOST_SHORTCUT_MENU = 1;
constexpr int HOST_SHORTCUT_FAST_FORWARD = 2;
constexpr int HOST_SHORTCUT_SCREENSHOT = 3;
constexpr int HOST_SHORTCUT_FULLSCREEN = 4;
constexpr int HOST_SHORTCUT_STATE_MENU = 5;
constexpr int HOST_SHORTCUT_REWIND = 6;
constexpr int HOST_SHORTCUT_COUNT = 7;

// Sources of a player's input.
constexpr int32_t HOST_SOURCE_NONE = 0;
constexpr int32_t HOST_SOURCE_KEYBOARD = 1; // the first free controller serves player 1 as well
constexpr int32_t HOST_SOURCE_GAMEPAD = 2;

constexpr int HOST_MAX_CONTROLLERS = 8;
constexpr int HOST_PAD_BUTTONS = 21; // SDL game-controller buttons 0..20
constexpr int HOST_PAD_AXES = 6;     // left x, left y, right x, right y, triggers
constexpr int HOST_KEY_COUNT = 512;

// ---------------------------------------------------------------------------
// Bindings

// One binding: a keyboard key and a game-controller input. The pad code is
// 0 unbound, 1..99 button + 1, 100 + 2 * axis (+ 1 for the positive
// direction) for an axis, 1000 + button mask for buttons held together.
struct HostBinding
{
    int32_t key; // SDL scancode; outside 1..511 unbound
    int32_t pad; // 0 or negative unbound
};

struct HostBindings
{
    int32_t player_source[2];
    char player_device[2][40];  // GUID text of the preferred controller; empty: any
    int32_t player_deadzone[2]; // percent as stored; the mapping clamps to 5..95
    HostBinding buttons[2][HOST_BUTTON_COUNT];
    HostBinding shortcuts[HOST_SHORTCUT_COUNT];
    HostBinding extra[2][HOST_EXTRA_COUNT];
    uint32_t disabled_shortcuts; // bit i: shortcut i is ignored; never stored
};

// Default bindings a game module may supply; every text may be null.
struct GameBindingDefaults
{
    const char *profile;
    const char *l_label;
    const char *r_label;
    const char *l_key; // keyboard texts for player 1's l and r
    const char *r_key;
    const char *l_pad; // controller texts for l and r of both players
    const char *r_pad;
    const char *shortcut_pad[HOST_SHORTCUT_COUNT];
};

// ---------------------------------------------------------------------------
// Settings record (config.ini)

struct HostSettings
{
    int32_t window_scale;
    int32_t fullscreen;
    int32_t integer_scale;
    int32_t linear_filter;
    int32_t sharp_filter;
    char shader[512];
    int32_t vsync;
    int32_t audio_enabled;
    int32_t volume;
    int32_t skip_launcher;
    int32_t rewind_enabled;
    int32_t rewind_depth;
    int32_t rewind_interval;
    char player_name[64];
    int32_t view_mode;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint32_t set_flags; // [Zapper] keys the files read contained: bit 0 Mouse, bit 1 Crosshair
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int16_t fds_mode; // -1: the game's own choice; not in the file
    char fds_bios[512];
    HostBindings bindings;
    char game_profile[64];
    int32_t synthesis; // 0 legacy, 1 band-limited
};

constexpr uint32_t HOST_SET_ZAPPER_MOUSE = 1u << 0;
constexpr uint32_t HOST_SET_ZAPPER_CROSSHAIR = 1u << 1;

// The [Game] section's extension: keys other than ViewMode go to read_key,
// write_keys appends lines at the end of the file.
struct HostConfigOps
{
    void *user;
    void (*read_key)(void *user, const char *key, const char *value);
    void (*write_keys)(void *user, FILE *out);
};

extern HostSettings host_settings;
extern const HostConfigOps host_game_config_ops;

const char *host_default_config_path();
void host_settings_defaults(HostSettings *s);
bool host_settings_read(HostSettings *s, const char *path, FILE *messages, const HostConfigOps *ops);
bool host_settings_write(const HostSettings *s, const char *path, const HostConfigOps *ops);
void host_config_read_game_key(void *user, const char *key, const char *value);
void host_config_write_game_keys(void *user, FILE *out);
char *host_trim(char *s);

// ---------------------------------------------------------------------------
// Binding defaults, names and text forms

void host_bindings_defaults(HostBindings *b);
void host_bindings_apply_game_defaults(HostBindings *b, const GameBindingDefaults *d);
void host_settings_apply_game_profile(HostSettings *s, const GameBindingDefaults *d);

bool host_parse_key_binding(const char *text, int *code);
int host_format_key_binding(int code, char *out, size_t size);
bool host_parse_pad_binding(const char *text, int *code);
void host_format_pad_binding(int code, char *out, size_t size);
void host_binding_label(const HostBinding *b, char *out, size_t size);

const char *host_button_name(int i);
const char *host_extra_button_name(int i);
const char *host_extra_button_label(int i);
const char *host_shortcut_name(int i);
const char *host_shortcut_label(int i);

// ---------------------------------------------------------------------------
// Input mapping

struct HostInputSnapshot
{
    const uint8_t *keys; // host_keys
    int32_t key_count;
    int32_t controller_count;
    uint32_t buttons[HOST_MAX_CONTROLLERS];
    int16_t axes[HOST_MAX_CONTROLLERS][HOST_PAD_AXES];
    const char *guid[HOST_MAX_CONTROLLERS];
};

struct HostPadState
{
    uint32_t buttons;
    int16_t axes[HOST_PAD_AXES];
};

struct HostInputFrame
{
    uint8_t pads[2]; // bit 7 A, B, Select, Start, Up, Down, Left, bit 0 Right
    uint8_t shortcuts[HOST_SHORTCUT_COUNT];
    int32_t player_controller[2]; // index into host_controllers, -1 none
    uint32_t extra[2];            // bit 0 l held, bit 1 r held
};

extern uint8_t host_keys[HOST_KEY_COUNT];
extern bool host_alt_enter_latch;
extern _SDL_GameController *host_controllers[HOST_MAX_CONTROLLERS];
extern int32_t host_controller_count;
extern char host_controller_guids[HOST_MAX_CONTROLLERS][40];
extern int32_t host_crosshair_x;
extern int32_t host_crosshair_y;
extern bool host_zapper_wait_release;

void host_open_controllers();
void host_close_controllers();
void host_input_snapshot(HostInputSnapshot *snap);
bool host_binding_active(const HostPadState *pad, int code, int threshold);
void host_assign_controllers(const HostBindings *b, const HostInputSnapshot *snap, int out[2]);
void host_map_input(const HostBindings *b, const HostInputSnapshot *snap, HostInputFrame *out);
void host_zapper_update();

// ---------------------------------------------------------------------------
// Virtual pad script

struct HostVirtualPadStep
{
    int32_t frame;
    uint32_t buttons; // bit b: SDL game-controller button b held
    int16_t axes[HOST_PAD_AXES];
};

extern HostVirtualPadStep *host_vpad_steps;
extern int32_t host_vpad_count;
extern int32_t host_vpad_next;
extern _SDL_Joystick *host_virtual_joystick;

bool host_virtual_pad_load(const char *path);
// Attaches and opens SDL's virtual controller for the loaded script; false
// (with "virtual controller: ..." on standard error) when SDL refuses.
bool host_virtual_pad_attach();
// Sets every step due at `frame` on the virtual controller.
void host_virtual_pad_play(int32_t frame);
// Closes the virtual controller and frees the steps.
void host_virtual_pad_release();

// ---------------------------------------------------------------------------
// Start-up and the window options

// The disk-system options start-up hands to the launcher.
struct HostFdsOptions
{
    const char *bios_path;   // the --fds-bios file or null
    const char *chosen_path; // set by the BIOS check
    uint64_t reserved;
    uint32_t mode;
};

extern char host_config_path[1024];
extern char host_rom_path[1024];
extern const GameHooks *host_game_hooks;
extern bool host_disk_system;
extern const char *host_virtual_pad_path;
extern const char *host_mods_root;
extern int32_t host_exit_after;
extern bool host_hidden;
extern bool host_uncapped;
extern bool host_pause_unfocused;
extern bool host_paused;
extern const char *host_capture_path;
extern int32_t host_capture_every;

void host_parse_option(const char *arg, const char *value);
int host_startup(const char **rom_path_inout, const char *fds_bios_option, int16_t *out_fds_mode,
                 const char **out_fds_bios);
bool host_show_error(const char *title, const char *text);
void host_set_rom_path(const char *path);
void host_set_present_capture(const char *path, int every);

// The first line of rom.cfg beside the settings file (the image the launcher
// chose last); false when there is none or it does not fit.
bool host_read_rom_cfg(const char *config_path, char *out, size_t size);

// ---------------------------------------------------------------------------
// Window records the input parts read (the window loop owns them)

extern SDL_Window *host_window;
extern SDL_Renderer *host_renderer;
extern int32_t host_frame; // the window's frame counter
