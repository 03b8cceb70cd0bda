// The binding files of the other console editions (PlayStation, N64, Genesis, Game
// Boy and the generic keybinds file), the gamepad binding store input.ini and the
// keyboard profiles. Each file is mirrored in one process-wide record and written
// back whole through an atomic replace, keeping foreign lines where the file is
// shared with other settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Declares the records that mirror the binding files and the functions that read, change and reset
// them, together with the gamepad store and the keyboard profiles. Most file functions take the
// path with each call; the generic keybinds take it in qui_keybinds_open, and their callers follow
// a change with qui_keybinds_save. Key codes are shared by all key records, while the kind numbers
// of pad bindings differ between the N64 file and the others. The numbering of players differs
// too, so check the callers before passing one on.
struct QuiBindDescriptor;

// ---------------------------------------------------------------------------
// Shared text helpers

// Replaces the file with `text` in one atomic step; false when it could not be written.
bool qui_bind_write_text(const char *path, const std::string &text);

// Single bits, so a caller can combine them, for example 1 | 2 = 3 for Alt and mouse names. A form
// whose bit is missing is not recognised as an alias.
enum : unsigned {
    QUI_KEYNAME_ALT = 1,        // "lalt" and "ralt"
    QUI_KEYNAME_MOUSE = 2,      // "mouse1".."mouse5"
    QUI_KEYNAME_MOUSE_ABBR = 4, // "lmb", "mmb", "rmb"
};
// A key name as the files write it: SDL's name, or one of the short aliases.
int qui_bind_parse_key_name(const char *value, unsigned flags);
// "None" for 0 or a code SDL has no name for; "Mouse1".."Mouse5" for 513..517 with `mouse`.
std::string qui_bind_key_text(int code, bool mouse);

// ---------------------------------------------------------------------------
// Generic keybinds file

struct QuiKeybinds {
    // Indexed by player and then by action. The button maps of the launcher use actions 0 to 11.
    int keys[8][16];
    int players_seen;
    char path[4096];
    bool wide_path;
    bool ready;
};

extern QuiKeybinds qui_keybinds;

// Takes an action, not a page button; the two differ, and callers translate through a map first.
const char *qui_keybinds_action_name(int action);
void qui_keybinds_open(const char *path);
// The player counts from 1, here as in the set and reset functions below: callers pass the page's
// player number unchanged.
int qui_keybinds_key(int player, int action);
int qui_keybinds_default_key(int player, int action);
// Has no path and reports no result. The edit code calls qui_keybinds_save straight afterwards to
// get the change into the file.
void qui_keybinds_set_key(int player, int action, int code);
void qui_keybinds_reset_player(int player);
void qui_keybinds_save();
int qui_keybinds_parse_key(const char *value);

// ---------------------------------------------------------------------------
// Game Boy preferences keys (runtime_prefs.ini)

struct QuiGbKeys {
    // Indexed by input and then by slot, so each of the eight inputs can have two keys. There is
    // no player index.
    int keys[8][2];
    bool loaded;
};

extern QuiGbKeys qui_gb_keys;

const char *qui_gb_input_name(int input);
int qui_gb_default_key(int input, int slot);
void qui_gb_prefs_load(const char *path);
// Slot 0 supplies the main label on the page and slot 1 the alternate one.
int qui_gb_key(const char *path, int input, int slot);
void qui_gb_set_key(const char *path, int input, int slot, int code);
void qui_gb_reset(const char *path);

// ---------------------------------------------------------------------------
// Genesis settings-file bindings (settings.ini, [input.pN])

struct QuiGenesisPad {
    // The same kind numbers that the launcher's pad edits use, so those are passed in without
    // translation.
    int kind; // 0 none, 1 button, 2 axis
    int number;
    int direction; // -1 or +1 for an axis, else 0
};

struct QuiGenesisBindings {
    // Player and button both count from 0, up to 5 and 11, and the pads array below has the same
    // layout.
    int keys[6][12];
    QuiGenesisPad pads[6][12];
    bool loaded;
};

extern QuiGenesisBindings qui_genesis_bindings;

const char *qui_genesis_button_name(int button);
int qui_genesis_default_key(int player, int button);
void qui_genesis_settings_load(const char *path);
int qui_genesis_key(const char *path, int player, int button);
// Returns the binding through the three pointers. Callers set them to 0 first, which reads as
// unbound.
void qui_genesis_pad_binding(const char *path, int player, int button, int *kind, int *number, int *direction);
void qui_genesis_set_key(const char *path, int player, int button, int scancode);
void qui_genesis_set_pad_binding(const char *path, int player, int button, int kind, int number, int direction);
void qui_genesis_reset_player(const char *path, int player);

// ---------------------------------------------------------------------------
// N64 input file (input.cfg)

struct QuiN64Binding {
    // Kind 1 is a key here, whereas the pad stores and Genesis bindings use 1 for a button. The
    // sign of an axis is part of the kind, so no separate direction is kept.
    int kind; // 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-
    // What it counts depends on kind: a key code, a button or an axis. Callers pass -1 with kind
    // 0.
    int number;
};

const char *qui_n64_input_name(int input);
void qui_n64_input_load(const char *path);
bool qui_n64_input_write(const char *path);
// Device 0 is the keyboard and 1 the gamepad. Inputs run from 0 to 17 and slots are 0 or 1.
void qui_n64_binding(const char *path, int device, int input, int slot, int *kind, int *number);
void qui_n64_default_binding(int device, int input, int slot, int *kind, int *number);
// Takes the file's own kinds, so a pad edit has to be translated first: a negative push of an axis
// is passed as kind 4 with the axis number.
void qui_n64_set_binding(const char *path, int device, int input, int slot, int kind, int number);
void qui_n64_reset_device(const char *path, int device);
void qui_n64_binding_label(int kind, int number, char *out, size_t size);
bool qui_n64_parse_binding(const char *value, int *kind, int *number);

// ---------------------------------------------------------------------------
// PlayStation keybinds file (keybinds.ini in its PlayStation form)

struct QuiPsxKeybinds {
    // Indexed by player, counted from 0, and then by the 24 inputs; the alternate array below has
    // the same shape.
    int primary[5][24];
    int alternate[5][24];
    int players_seen;
    bool loaded;
};

extern QuiPsxKeybinds qui_psx_keybinds;

const char *qui_binds_psx_input_name(int input);
int qui_binds_psx_parse_key(const char *value);
void qui_binds_psx_load(const char *path);
bool qui_binds_psx_write(const char *path);
// Player counts from 0 here, one less than the number the pages use. Slot 0 is shown as the main
// key and slot 1 as the alternate.
int qui_binds_psx_key(const char *path, int player, int input, int slot);
void qui_binds_psx_set_key(const char *path, int player, int input, int slot, int code);
int qui_binds_psx_default_key(int player, int input, int slot);
void qui_binds_psx_reset_player(const char *path, int player);
int qui_binds_psx_is_default(const char *path, int player);
int qui_binds_psx_write_profile(const char *path, int player, const char *profile_path);
int qui_binds_psx_parse_profile(const char *profile_path, int player, int *first, int *alternate);
int qui_binds_psx_load_profile(const char *path, int player, const char *profile_path);
int qui_binds_psx_profile_matches(const char *path, int player, const char *profile_path);
const QuiBindDescriptor *qui_binds_psx_descriptor(const char *console_id);

// ---------------------------------------------------------------------------
// Gamepad binding store (input.ini)

constexpr int QUI_PAD_MAX_STORES = 4;
constexpr int QUI_PAD_MAX_DEVICES = 16;
// Bounds the map of each device. The gba needs 20 of these places, since its second set of ten
// inputs starts at 10; a format with more than 24 inputs would not fit.
constexpr int QUI_PAD_MAX_INPUTS = 24;

// Describes one console's layout of the store. It holds pointers and no copies, so the tables
// behind them must live as long as the format is used.
struct QuiPadFormat {
    const char *const *input_names;
    const char *const *default_sources;
    int inputs;
    int dpad_count;
    int default_deadzone;
    int key_width;
    const char *header;
    const char *const *markers;
    int dpad_first;
};

struct QuiPadDevice {
    // Room for 39 characters and the terminator; a GUID in SDL's text form has 32. The pad
    // functions find a device by this text.
    char guid[40];
    char name[64];
    int name_custom;
    int deadzone;
    // One text of up to 47 characters per input, in the order of the format's input names.
    char map[QUI_PAD_MAX_INPUTS][48];
    int in_use;
};

// One console's gamepad bindings in memory: a default map and up to 16 devices in fixed arrays, so
// nothing in it is allocated separately.
struct QuiPadStore {
    const QuiPadFormat *format;
    char default_map[QUI_PAD_MAX_INPUTS][48];
    QuiPadDevice devices[QUI_PAD_MAX_DEVICES];
    int loaded;
    char path[1024];
};

// Each format is passed together with the store path of the same console. The callers keep these
// pairs, and mixing them would read one console's file by another's layout.
extern const QuiPadFormat qui_pad_format_psx;
extern const QuiPadFormat qui_pad_format_n64;
extern const QuiPadFormat qui_pad_format_gba;

QuiPadStore *qui_padstore_for_format(const QuiPadFormat *format);
QuiPadStore *qui_padstore_open(const QuiPadFormat *format, const char *path);
QuiPadStore *qui_padstore_reload(const QuiPadFormat *format, const char *path);
bool qui_padstore_write(QuiPadStore *store);
int qui_padstore_deadzone(const QuiPadFormat *format, const char *path, const char *guid);
int qui_padstore_device_count(const QuiPadFormat *format, const char *path);
int qui_padstore_device_at(const QuiPadFormat *format, const char *path, int n, char *guid, size_t guid_size, char *name,
                           size_t name_size);
void qui_padstore_device_name(const QuiPadFormat *format, const char *path, const char *guid, char *out, size_t size);
int qui_padstore_name_is_custom(const QuiPadFormat *format, const char *path, const char *guid);
// Writes the text into the caller's buffer, which for the pages is a label array in the model.
void qui_padstore_binding_text(const QuiPadFormat *format, const char *path, const char *guid, int input, char *out,
                               size_t size);
void qui_padstore_note_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name,
                              int deadzone);
void qui_padstore_rename_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name);
void qui_padstore_set_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name, int custom,
                             int deadzone);
void qui_padstore_reset_device(const QuiPadFormat *format, const char *path, const char *guid);
void qui_padstore_forget(const QuiPadFormat *format, const char *path, const char *guid);
// Kind is 1 for a button, 2 for an axis and 0 for none, with direction -1 or +1 for an axis. The
// input is an index into the device map, so a gba caller adds 10 for the second set.
void qui_padstore_set_binding(const QuiPadFormat *format, const char *path, const char *guid, int input, int kind,
                              int number, int direction);
void qui_path_beside(const char *base, const char *name, char *out, size_t size);

// Thin entries with the console's own description.
const char *qui_binds_psx_store_path();
const char *qui_binds_n64_store_path();
const char *qui_binds_gba_store_path();

// ---------------------------------------------------------------------------
// Keyboard profiles

constexpr int QUI_PROFILE_MAX = 128;

struct QuiProfileList {
    // Each name has room for 32 characters and the terminator.
    char names[QUI_PROFILE_MAX][33];
    int count;
};

int qui_profile_folder(const QuiBindDescriptor *d, char *out, size_t size);
int qui_profile_list(const char *folder, QuiProfileList *list);
// The rows must be 33 bytes wide, as in QuiProfileList, and capacity counts rows and not bytes.
int qui_profile_list_with_default(const char *folder, char (*names)[33], int capacity);
int qui_profile_name_check(const char *name);
int qui_profile_validate_name(const char *name);
int qui_profile_path_of(const char *folder, const char *name, char *out, size_t size);
int qui_profile_current(const QuiBindDescriptor *d, const char *folder, const char *file, int player, char *out,
                        size_t size);
int qui_profile_apply(const QuiBindDescriptor *d, const char *folder, const char *name, const char *file, int player);
int qui_profile_save(const QuiBindDescriptor *d, const char *folder, const char *name, const char *file, int player,
                     int replace);
int qui_profile_rename(const char *folder, const char *old_name, const char *new_name);
int qui_profile_delete(const char *folder, const char *name);
int qui_profile_import(const QuiBindDescriptor *d, const char *file, int player, const char *path);
void qui_profile_touch();
int qui_profile_keys_are_default(const QuiBindDescriptor *d, const char *file, int player);
int qui_profile_read_into_player(const QuiBindDescriptor *d, const char *file, int player, const char *path);
int qui_profile_write(const QuiBindDescriptor *d, const char *file, int player, const char *path);
int qui_profile_parse(const QuiBindDescriptor *d, int player, const char *path, int *codes);
int qui_profile_parse_key(const QuiBindDescriptor *d, const char *name);
std::string qui_profile_key_name(const QuiBindDescriptor *d, int code);
