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

struct RewindHistoryEntry
{
    uint32_t frame;      // the key of its state in the store
    int32_t frame_taken; // the frame counter when taken; ages count from it
    uint64_t state_size;
    HostThumbnail thumbnail;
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
bool host_states_usable();
