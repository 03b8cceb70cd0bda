// The game host: the windowed side of a game run. Start-up and the window
// options, the settings record and config.ini, the input bindings and their
// text forms, the mapping of keyboard, controllers and mouse onto the two NES
// pads, the shortcuts and the Zapper, the virtual pad script, the game window
// with its frame loop and pacing, the picture output with its captures, the
// shader presets and sharp presentation, and quick save and load. There is no
// host object: the state is plain globals named host_.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/audio_bridge/audio_bridge.h"
#include "host/video/shader.h"

struct GameHooks;
struct CycZapperState;
union SDL_Event;
struct QuarnModProvider;
struct _SDL_GameController;
struct _SDL_Joystick;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
struct SDL_Thread;
struct SDL_semaphore;
struct HostVideoShader;
struct QuiMenu;
struct QuiMenuItem;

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
// What a settings read found: the file read, no file there, or a file that exists but
// was refused (unreadable, no regular file, too large; `why` says which). A refused
// file is the user's: it is never written over.
enum HostSettingsFound { HOST_SETTINGS_READ, HOST_SETTINGS_MISSING, HOST_SETTINGS_REFUSED };
HostSettingsFound host_settings_load(HostSettings *s, const char *path, FILE *messages, const HostConfigOps *ops,
                                     char *why, size_t why_size);
// The largest settings file read (config.ini, keybinds.ini): a few kilobytes in use.
constexpr size_t HOST_SETTINGS_FILE_MAX = size_t(1) << 20;
bool host_settings_write(const HostSettings *s, const char *path, const HostConfigOps *ops);
// Another program may write the same file meanwhile (a second launcher or game
// window). A session remembers the record as it read `path` (over `defaults`) and the
// game module's lines of then; host_settings_write_changes then reads the file again
// and writes only the keys whose value this session changed since, over what the file
// holds by then, in the writer's layout, and remembers the record as written; two
// programs writing at once take turns by a lock on the file's folder, held from the
// read to the replacement and waited for 2 s at most (then the write goes ahead
// without it and says so on standard error). Before a remember, or for another path,
// it is host_settings_write.
void host_settings_remember(const HostSettings *defaults, const HostSettings *loaded, const char *path,
                            const HostConfigOps *ops);
bool host_settings_write_changes(const HostSettings *s, const char *path, const HostConfigOps *ops);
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
// The menus' label of a binding, in capitals: the key's SDL name and the controller
// input by the launcher's names ("F7 / SELECT + L3"), "UNBOUND" for neither.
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
// Presses seen in the event queue since the taps were cleared read as held in
// the next snapshot, so a key or button let go again before it is never lost.
void host_input_note_event(const union SDL_Event *e);
void host_input_taps_clear();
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
// Why this run has no mods (the catalog beside the program could not open), or empty.
extern char host_mods_off_reason[600];
extern int32_t host_exit_after;
extern bool host_hidden;
extern bool host_uncapped;
extern bool host_pause_unfocused;
extern bool host_paused;
extern bool host_force_launcher; // --launcher: show the launcher even with SkipLauncher set
extern const char *host_capture_path;
extern int32_t host_capture_every;

void host_parse_option(const char *arg, const char *value);
int host_startup(const char **rom_path_inout, const char *fds_bios_option, int16_t *out_fds_mode,
                 const char **out_fds_bios);
// A ROM the launcher chose that cannot be read opens the launcher again, whose
// verdict says why: the hand-off's answer, or -1 when no launcher was shown.
int host_return_to_launcher(const char **rom_path_inout);
// The text of the "Mods" box for a selection the mod session refuses at start: the
// reason as it is after the launcher was shown; with the launcher skipped, what is
// refused and how to open the launcher instead (its place in PLAY's words is gone).
void host_mods_refusal_text(const char *error, char *out, size_t size);
bool host_show_error(const char *title, const char *text);
// `text` broken into lines of at most `columns` characters at blanks (a word longer
// than that after its last '/' within them, or else at the limit); its own line
// breaks stay. SDL's message box draws each line as wide as it is.
// The result goes to `out` (cut to `size`); at most one more byte than `text` per
// `columns` of it is needed.
void host_wrap_lines(const char *text, size_t columns, char *out, size_t size);
// A battery save of `image_path` that the runner refused (`reason` is its line): the
// next launcher visit shows it for that image and offers to start without it. Null
// clears it.
void host_set_save_refusal(const char *image_path, const char *save_path, const char *reason);
void host_set_rom_path(const char *path);
void host_set_present_capture(const char *path, int every);

// The first line of rom.cfg beside the settings file (the image the launcher
// chose last); false when there is none or it does not fit.
bool host_read_rom_cfg(const char *config_path, char *out, size_t size);

// ---------------------------------------------------------------------------
// Sharp presentation and the game texture

struct HostPresentation
{
    SDL_Renderer *renderer;   // not owned
    SDL_Texture *texture;     // the game picture, streaming
    SDL_Texture *sharp_target; // the sharp pass's RGBA8888 render target, or null
    uint32_t format;
    int32_t width, height;
    int32_t sharp_width, sharp_height; // 0 without a target
    int32_t scale_mode;       // negative: SDL's own; 0 nearest; other linear
    int32_t sharp_fallback;   // a sharp-target failure was reported in this streak
};

HostPresentation *host_presentation_create(SDL_Renderer *renderer, uint32_t format, int width, int height,
                                           int32_t scale_mode);
int host_presentation_resize(HostPresentation *p, int width, int height);
int host_presentation_set_scale_mode(HostPresentation *p, int32_t mode);
SDL_Texture *host_presentation_texture(const HostPresentation *p);
int host_presentation_upload(HostPresentation *p, const void *pixels, int pitch);
int host_presentation_draw(HostPresentation *p, SDL_Texture *source, const SDL_Rect *src, const SDL_Rect *dst,
                           int picture_w, int picture_h, int factor);
void host_presentation_destroy(HostPresentation *p);

// ---------------------------------------------------------------------------
// Text

char *host_text_trim(char *text);              // spaces, tabs and CRs off both ends, in place

// ---------------------------------------------------------------------------
// The runtime menu's view of the host (the window loop fills it once)

struct HostMenuContext
{
    HostSettings *settings;
    const GameHooks *hooks;
    uint8_t disk_system;
    void (*apply)();
    void (*save_settings)();
    void (*quit)();
    int (*frame_counter)();
    uint64_t (*ticks_ms)();
    const char *title;
    bool (*quick_save)();
    bool (*quick_load)();
    const QuarnModProvider *mods;
    const char *rom_path;
    void (*rewind_reset)();
    const char *state_path;
    bool (*serialize_state)(uint8_t **data, size_t *size, char *err, size_t err_size);
    bool (*load_state)(const void *data, size_t size, char *err, size_t err_size);
    bool (*states_allowed)();
    double seconds_per_frame;
};

// Services of the runtime menu host, the save slots, rewind and the chat
// overlay that the window loop calls at their places.
bool host_ui_init(SDL_Window *window, SDL_Renderer *renderer, const HostMenuContext *context);
void host_ui_handle_event(const SDL_Event *event);
void host_ui_draw();
void host_ui_shutdown();
bool host_menu_ui_active();
void host_menu_input(int action, bool repeat);
void host_menu_toggle();
bool host_menu_open_browser(bool rewind);
// The status texts over the game; tone 0 plain, 1 a success, 2 a problem.
void host_menu_set_notice(const char *title, const char *body, int tone = 0);
void host_thumbnail_capture(const uint32_t *pixels, int width, int height);
void host_rewind_configure(bool enabled, int depth, int interval);
bool host_rewind_due(int frame);
void host_rewind_capture(int frame);
void host_rewind_history_reset();
uint8_t host_chat_filter_pad(uint8_t pad);
void host_chat_draw(SDL_Renderer *renderer);

// ---------------------------------------------------------------------------
// The runtime menu: its rows over the menu library and their callbacks

QuiMenu *host_menu_create(const HostMenuContext *context);
void host_menu_destroy();
QuiMenu *host_menu_get();
void host_menu_refresh();
void host_menu_refresh_texts();
bool host_menu_get_value(void *user, const QuiMenuItem *item, int64_t *out);
bool host_menu_set_value(void *user, const QuiMenuItem *item, int64_t value);
bool host_menu_run_action(void *user, const QuiMenuItem *item);
bool host_menu_is_enabled(void *user, const QuiMenuItem *item);
void host_menu_on_saved(void *user);
void host_menu_on_open(void *user, bool opening);

// ---------------------------------------------------------------------------
// Save slots, thumbnails, rewind and the state browser

constexpr int HOST_THUMB_W = 192;
constexpr int HOST_THUMB_H = 108;
constexpr int HOST_THUMB_PIXELS = HOST_THUMB_W * HOST_THUMB_H;
constexpr uint32_t HOST_THUMB_LETTERBOX = 0xFF111722;
constexpr size_t HOST_THUMB_FILE_SIZE = 20 + size_t(HOST_THUMB_PIXELS) * 4; // SHA-1, then B, G, R, A pixels
constexpr int HOST_SLOT_COUNT = 12;
constexpr size_t HOST_STATE_MAX_SIZE = 0x4000000;   // one slot file or snapshot
constexpr uint64_t HOST_REWIND_MAX_TOTAL = 0x8000000; // all snapshots held
constexpr int HOST_REWIND_MAX_DEPTH = 240;

// A 192 x 108 picture of 0xAARRGGBB pixels, row-major from the top left.
struct HostThumbnail
{
    uint32_t pixels[HOST_THUMB_PIXELS];
    SDL_Texture *texture; // made at the first draw
    bool valid;
};

struct RewindEntry
{
    int32_t used;
    uint32_t frame;
    void *data; // owned while used
    uint64_t size;
};

// A fixed table of serialised states keyed by frame.
struct RewindStore
{
    RewindEntry *entries;
    uint32_t capacity; // 1..512
    uint32_t used;
    uint32_t cursor; // where the search for a free entry starts
};

RewindStore *host_rewind_create(unsigned capacity);
int host_rewind_put(RewindStore *store, int frame, void *data, size_t size);
const void *host_rewind_find(RewindStore *store, int frame, size_t *size_out);
int host_rewind_remove(RewindStore *store, int frame);
int host_rewind_drop_after(RewindStore *store, unsigned frame);
void host_rewind_clear(RewindStore *store);
void host_rewind_destroy(RewindStore *store);

// The slot file of slot 0..11 beside the quick-save file: STEM.slotNN.EXT.
void host_slot_path(int slot, char *out, size_t size);
void host_slot_refresh(int slot);
void host_slot_save();
void host_slot_load();
// Reads a whole file of 1..max bytes into *out (heap, freed by the caller).
bool host_states_read_file(const char *path, uint8_t **out, size_t *size, size_t max);
bool host_states_write_file(const char *path, const void *data, size_t size);
void host_states_report(const char *message);
void host_thumbnail_draw(HostThumbnail *t, float width, float height);
void host_thumbnail_release(HostThumbnail *t);

void host_rewind_resume();

void host_states_init(SDL_Renderer *renderer, const HostMenuContext *context);
void host_states_shutdown();
bool host_browser_open(bool rewind);
void host_browser_close();
bool host_browser_is_open();
void host_browser_handle_event(const SDL_Event *event);
void host_browser_draw();
void host_browser_move(int delta);

// ---------------------------------------------------------------------------
// Audio output (the device, its bridge and the per-pass push)

extern uint32_t host_audio_device; // 0: no sound
extern int32_t host_audio_rate;    // rate fed to the bridge, 0: no sound
extern int32_t host_device_rate;   // rate the device opened with
extern AudioBridge *host_bridge;
extern bool host_bridge_pushed;    // samples were pushed since the last bridge reset
extern uint64_t host_last_push;    // performance counter of the last push
extern uint64_t host_stall_silences;
extern uint64_t host_bridge_totals[6];

// Why the window has no sound (the device or its bridge would not start), empty
// while it has sound or before the window opened its device.
extern char host_audio_problem[160];

// Opens the device and its bridge; without them the window goes on silent, says so in a
// notice and keeps the reason in host_audio_problem. Called again, it tries once more.
void host_audio_open();
void host_audio_callback(void *unused, uint8_t *stream, int len);
void host_audio_reset_locked();
void host_audio_reset();
// Reads every sample the machine made; pushes them when `push` and sound
// runs, else resets the bridge and drops them.
void host_audio_push_pass(bool push, uint64_t *produced, uint64_t *pushed);
// The exit report and the release of the device and bridge.
void host_audio_close();

// ---------------------------------------------------------------------------
// The game window and its frame loop

extern SDL_Window *host_window;
extern SDL_Renderer *host_renderer;
extern HostPresentation *host_presentation;
extern int32_t host_logical_w, host_logical_h; // the picture size, the renderer's logical size
extern int32_t host_window_w, host_window_h;   // the last windowed size set
extern bool host_resize_on_restore;             // that size waits for a maximized window's restore
extern bool host_running;
extern int32_t host_frame; // the window's frame counter
extern bool host_menu_ready;
extern char host_toast_title[64];
extern char host_toast_text[320]; // as much as the menu's notice shows
extern uint64_t host_toast_until; // SDL ticks
extern int32_t host_toast_tone;   // 0 plain, 1 a success, 2 a problem
// The status message over the game for `ms` milliseconds from now.
void host_show_toast(const char *title, const char *text, uint32_t ms, int tone);
// A notice the player did not ask for (a scale not taken, no sound, a shader not
// loaded): shown whole, after the message on the line now, so two that come together
// are both read. Up to four wait; host_toast_advance shows the next when the line is free.
void host_show_notice(const char *title, const char *text, uint32_t ms, int tone);
void host_toast_advance(uint64_t ticks);
extern SDL_Thread *host_worker;
extern SDL_semaphore *host_sem_go;
extern SDL_semaphore *host_sem_done;
extern int32_t host_worker_stop;
extern bool host_worker_busy;

// 0 ended normally, 1 SDL, window, renderer or texture failed, 2 --uncapped
// without a positive --exit-after.
int window_backend_run(const char *title, int scale);
int host_emulation_thread(void *unused);

// The window title: the file part of `title`, without its extension when it
// was a path.
void host_window_title(const char *title, char *out, size_t size);

// ---------------------------------------------------------------------------
// Frame pacing

extern bool host_vsync_on;
extern bool host_vsync_adjustable;
extern uint64_t host_work_start, host_run_end, host_post_end;
extern uint64_t host_present_deadline;
extern FILE *host_pacing_log;
extern bool host_pacing_log_asked;
extern FILE *host_pacing_log_current;
extern bool host_subframe_pending;
extern uint64_t host_sub_base, host_sub_step, host_sub_period, host_sub_index, host_sub_cost;

// The loop's schedule of frame deadlines on the performance counter.
struct HostPacing
{
    uint64_t frequency;
    double seconds_per_frame;
    uint64_t period;            // counter ticks per frame
    uint64_t late_present_limit; // 6 periods
    uint64_t present_cap;       // 4 periods
    uint64_t half_period;
    uint64_t reset_limit;       // 250 ms
    uint64_t base;              // the deadline at which the current frame began
    uint64_t last_present;      // right after the last present, 0 before the first
    bool timer;                 // the high-resolution sleep is available
    FILE *frame_log;            // VURUDOVE_PACING_LOG
};

// What one pass asks of the present and wait steps.
struct HostPassMode
{
    bool no_pacing;  // fast-forward held, disk fast load or --uncapped
    bool fast_load;  // a disk fast load
    bool menu_open;  // the runtime menu or browser holds the input
    bool unfocused;  // the unfocused pause
};

void host_pacing_setup(HostPacing *p);
void host_pacing_close(HostPacing *p);
// Rules of the present step: true when this pass shows nothing.
bool host_present_skipped(const HostPacing *p, const HostPassMode *m, uint64_t now);
// Switches vsync, draws, captures and presents (or skips), and logs.
void host_pacing_present(HostPacing *p, const HostPassMode *m, uint32_t pass);
// Moves the schedule on; true when the caller must wait until p->base.
bool host_pacing_schedule(HostPacing *p, const HostPassMode *m, uint64_t now);
// The wait step: schedule, then sleep until 50 microseconds before the
// deadline and spin the rest.
void host_pacing_wait(HostPacing *p, const HostPassMode *m);
void host_subframe_presents(uint64_t deadline);
bool host_game_subframe_capable();

// ---------------------------------------------------------------------------
// Picture output and captures

extern bool host_used_compose;
extern bool host_texture_ok;
extern HostVideoShader *host_shader;
extern bool host_shader_tried;
extern bool host_cursor_hidden;
extern bool host_fast_forward_shown; // the loop's fast-forward is held: the picture carries its mark
extern CycZapperState host_zapper_snapshot;

bool host_create_renderer();
bool host_prepare_texture(int w, int h);
void host_update_integer_scale();
void host_apply_display_settings();
void host_initial_window_size(int display, int *w, int *h);
// The size rule of host_initial_window_size for a usable area of W x H (W or
// H not positive: no display to fit).
void host_fit_window_size(int scale, int logical_w, int logical_h, int W, int H, int *w, int *h);
// The whole multiple of the picture that host_fit_window_size gives for `scale` on a
// usable area of W x H (at least 1, at most `scale`).
int host_scale_in_effect(int scale, int logical_w, int logical_h, int W, int H);
// Whether the open window's display has room for `scale`; when not, why (the sentence
// of the window's notice; HOST_SCALE_WHY_SIZE bytes hold it for any display). True while
// there is no window or it is fullscreen.
constexpr size_t HOST_SCALE_WHY_SIZE = 256;
bool host_window_scale_fits(int scale, char *why, size_t size);
// The whole multiple of the picture the window shows for `window_scale` on its display:
// the setting itself, or the largest that fits when the display has no room for it.
int host_window_scale_shown();
// The whole factor of the sharp pass: 0 unless the sharp filter is on, SDL's
// integer scaling is off and the smaller renderer scale is 2 or more.
int host_sharp_factor(bool sharp_filter, bool integer_scaling, float scale_x, float scale_y);
// The current picture: the game's own when it offers a valid one, else the
// composed frame.
const uint32_t *host_current_picture(int *w, int *h);
void host_render_frame();
int host_png_write(int (*write)(void *context, const uint8_t *data, size_t len), void *context,
                   const uint32_t *pixels, int width, int height, int stride);
// Writes "cyc_shot_NNNN.png" in the current folder under the first name from
// *count on that nothing holds, never replacing a file or following a link;
// *count ends one past the last name tried. False when nothing was written.
bool host_save_screenshot(int32_t *count);
void host_save_present_capture(uint64_t frame);

// What the renderer set-up does with vsync: on and off both switch, on only,
// or none.
struct HostVsyncProbe
{
    bool adjustable;
    bool on; // the renderer presents with vsync now
};
HostVsyncProbe host_vsync_probe(bool on_ok, bool off_ok);

// ---------------------------------------------------------------------------
// Quick save and load, and the other callbacks of the menu context

int host_quick_save_path(char *out, size_t size);
bool host_quick_save();
bool host_quick_load();
bool host_load_state_buffer(const void *data, size_t size, char *err, size_t err_size);
void host_rewind_reset();
void host_save_settings();
// The settings file was there but could not be read: it is left alone for the run.
extern bool host_settings_file_kept;
// A settings write failed in this run; the run must not end as a success.
extern bool host_settings_unsaved;
void host_request_quit();
int host_frame_counter();
uint64_t host_ticks_ms();
bool host_always_true();
