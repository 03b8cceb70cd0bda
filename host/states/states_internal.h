// The process-wide record of the save slots, the rewind history and the
// state browser.
#pragma once
#include "host/host.h"

struct ImFont;

enum StateBrowserMode : int32_t {
    HOST_BROWSER_CLOSED = 0,
    HOST_BROWSER_SLOTS = 1,
    HOST_BROWSER_REWIND = 2,
};

struct StateSlot
{
    bool present;   // a regular file is at the slot's path
    char label[48]; // its modification time, "%Y-%m-%d %H:%M" local
    HostThumbnail thumbnail; // valid only when the thumbnail file matches the slot file
};

// The game picture of one history entry at its own size, for the preview
// (a thumbnail is too small to read): palette indices while the picture has
// at most 256 colours, as the console's pictures do, else whole pixels.
struct RewindPicture
{
    int32_t width, height; // 0 when there is none
    int32_t colours;       // palette entries in use; 0 when `pixels` holds the picture
    uint32_t palette[256];
    uint8_t *indices; // width x height palette indices
    uint32_t *pixels; // width x height pixels
};

struct RewindHistoryEntry
{
    uint32_t frame;      // the key of its state in the store
    int32_t frame_taken; // the frame counter when taken; ages count from it
    uint64_t state_size;
    HostThumbnail thumbnail;
    RewindPicture picture;
    uint64_t serial; // tells the preview's texture which entry it shows
};

struct HostStatesModule
{
    StateBrowserMode mode = HOST_BROWSER_CLOSED;
    int32_t selected_slot = 0; // kept from one opening to the next
    int32_t selected_entry = 0;
    bool scroll_to_selection = false;
    int32_t grid_columns = 4;
    bool rewind_enabled = true;
    int32_t rewind_depth = 100;
    int32_t rewind_interval = 4;
    int32_t last_snapshot_frame = -1;
    char status[256];
    char state_path[1200];
    StateSlot slots[HOST_SLOT_COUNT];
    // The history, oldest first: a ring of heap entries.
    RewindHistoryEntry *history[HOST_REWIND_MAX_DEPTH];
    int32_t history_head;
    int32_t history_count;
    RewindStore *store;
    uint32_t capture_pixels[HOST_THUMB_PIXELS];
    bool capture_ready;
    // The captured picture at its own size, kept with the next rewind entry.
    uint32_t *capture_picture;
    size_t capture_picture_capacity; // pixels
    int32_t capture_picture_w, capture_picture_h;
    uint64_t next_serial;
    // The preview's texture: the selected entry's picture, made when the
    // selection changes.
    SDL_Texture *preview_texture;
    uint64_t preview_serial;
    bool preview_linear;
    // An arrow key held in the rewind browser: its repeats step further the
    // longer it is held.
    int32_t held_key;
    int32_t held_repeats;
    int (*frame_counter)();
    bool (*serialize_state)(uint8_t **data, size_t *size, char *err, size_t err_size);
    bool (*load_state)(const void *data, size_t size, char *err, size_t err_size);
    bool (*states_allowed)();
    double seconds_per_frame;
    SDL_Renderer *renderer;
    ImFont *browser_font;
};

extern HostStatesModule host_states;

// The history entry at position i from the oldest.
RewindHistoryEntry *host_history_at(int i);
// Keeps a copy of a picture; false (and nothing kept) when it cannot.
bool host_rewind_picture_keep(RewindPicture *out, const uint32_t *pixels, int width, int height);
void host_rewind_picture_release(RewindPicture *p);
// The kept picture's pixels, width x height, into `out`.
void host_rewind_picture_pixels(const RewindPicture *p, uint32_t *out);
// How many entries one press or repeat of an arrow moves in the rewind
// browser: one at first, more the longer the key is held.
int host_rewind_step(int repeats);
void host_rewind_preview_release();
bool host_states_usable();
