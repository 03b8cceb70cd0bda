// The host operation tables of the launch configuration and the records they fill:
// target variants, discs, game images, native saves, memory cards, system files, the
// content importer, peripherals, fixed controllers, soundtracks, BIOS and pak checks,
// DLC and Game Boy cartridges. The NES host leaves every table null; a host of another
// edition that fills one gets its feature.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A known dump of the target game, accepted or not. Empty digests are not compared.
struct QuiTargetVariant {
    const char *name;
    const char *sha256_hex;
    const char *sha1_hex;
    const char *crc32_hex;
    int32_t accepted;
    const char *note;
};

struct QuiDiscEntry {
    int32_t number;            // disc number (1-based), 0 = index + 1
    int32_t track_count;
    const char *path;          // default path of the disc
    const char *label;         // "Disc %d" when null
};

struct QuiDiscIdentity {
    char serial[16];
    char region[8];
    int32_t known;
    int32_t disc_state;        // 1 verified, 2 with warnings, 3 failed
    int32_t netplay_ok;
    int32_t netplay_toc_ok;
    char title[65];
    char note[160];
    int32_t track_count;
    int32_t close_flag;        // non-zero: the launcher closes
    int32_t sbi_state;
    char text[96];
};

struct QuiGameImageEntry {
    char label[128];
    char path[1024];
    char status_text[256];
    char note[1024];
    int32_t required;
    int32_t primary;
    int32_t status;            // 0 not stated, 1 verified, 2 not verified
    const char *picture_path;
    const char *const *patterns;
    int32_t pattern_count;
    const char *filter_label;
    uint8_t host_private[64];
};

struct QuiGameImageOps {
    void *user;
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiGameImageEntry *out);
    int32_t (*set_path)(void *user, int32_t index, const char *path);
    const char *(*last_error)(void *user);
};

struct QuiNativeSaveSlot {
    int32_t id;
    int32_t enabled;
    char slot_label[128];
    char slot_text[256];
};

struct QuiNativeSaveInfo {
    int32_t valid;
    int32_t state;             // 1 a problem, 2 several slots, 3 ready
    int32_t replaces;
    char path[1024];
    char message[512];
    int32_t slot_count;
    const QuiNativeSaveSlot *slots;
    const char *const *patterns;
    int32_t pattern_count;
    const char *filter_label;
};

struct QuiNativeSaveOps {
    void *user;
    bool (*get)(void *user, int32_t image_index, QuiNativeSaveInfo *out);
    int32_t (*preview)(void *user, int32_t image_index, const char *path);
    int32_t (*import)(void *user, int32_t image_index, int32_t slot_id);
    const char *(*last_error)(void *user);
};

struct QuiMemoryCardSlotInfo {
    const char *name;
    const char *empty_text;
    const char *const *patterns;
    int32_t pattern_count;
    const char *filter_label;
};

struct QuiMemoryCardStatus {
    int32_t present;
    int32_t total_blocks;
    int32_t used_blocks;
    char text[160];
};

struct QuiMemoryCardOps {
    const QuiMemoryCardSlotInfo *slots;   // must be non-null
    int32_t slot_count;                   // 1 or 2
    void *user;
    int32_t (*use)(void *user, int32_t slot, const char *path, char *error, int32_t size);
    int32_t (*create)(void *user, int32_t slot, const char *path, char *error, int32_t size);
    int32_t ejectable;
    int32_t (*status)(void *user, int32_t slot, const char *card_path, QuiMemoryCardStatus *out);
    int32_t (*default_card)(void *user, int32_t slot, char *path_out, int32_t path_size, char *error, int32_t size);
    int32_t (*convert)(void *user, int32_t slot, const char *source, char *path_out, int32_t path_size, char *error,
                       int32_t size);
};

struct QuiSystemFileEntry {
    char name[64];
    char label[128];
    char path[1024];
    char status[512];
    char patterns[256];
    int32_t required;
    int32_t ready;
};

struct QuiSystemFileOps {
    void *user;
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiSystemFileEntry *out);
    int32_t (*set)(void *user, const char *name, const char *path);
};

struct QuiImportKind {
    char id[96];
    char label[128];
    char description[512];
    char text_a[128];
    char text_b[128];
    int32_t value_a;
    int32_t value_b;
};

struct QuiImportedEntry {
    char id[96];
    char label[128];
    char kind[96];
    char description[512];
    char folder[1024];
    char text_a[256];
    char text_b[132];
    char text_c[1024];
    int32_t removable;
};

struct QuiImportStatus {
    int32_t state;
    int32_t progress;
    char title[256];
    char text[1024];
};

struct QuiReviewRow {
    char id[96];
    char label[128];
    char help[512];
    char default_value[256];
    int32_t type;
    int32_t choice_count;
    char text[1280];
};

struct QuiReviewAnswer {
    char id[96];
    char value[256];
    char text[1024];
};

struct QuiReviewChoice {
    char value[256];
    char label[256];
};

struct QuiContentImporterOps {
    void *user;
    const char *description;
    int32_t (*kind_count)(void *user);
    bool (*kind_get)(void *user, int32_t index, QuiImportKind *out);
    int32_t (*entry_count)(void *user);
    bool (*entry_get)(void *user, int32_t index, QuiImportedEntry *out);
    bool (*start)(void *user, const char *kind_id, const char *source_path, const char *image_path,
                  const char *display_name);
    bool (*status)(void *user, QuiImportStatus *out);
    bool (*open_folder)(void *user, const char *entry_id, const char *entry_id2);
    const char *(*last_error)(void *user);
    int32_t (*review_row_count)(void *user);
    bool (*review_row_get)(void *user, int32_t index, QuiReviewRow *out);
    bool (*review_choice_get)(void *user, int32_t row, int32_t index, QuiReviewChoice *out);
    bool (*review_submit)(void *user, const QuiReviewAnswer *answers, int32_t count);
    bool (*review_cancel)(void *user);
    bool (*remove)(void *user, const QuiImportedEntry *entry);
    bool (*imported_image_path)(void *user, char *out, int32_t size);
};

struct QuiPeripheralKind {
    const char *label;
    int32_t needs_image;
};

struct QuiPeripheralRequest {
    int32_t kind_index;
    int32_t read_only;
    char path[1024];
};

struct QuiPeripheralRow {
    const char *name;
    const QuiPeripheralKind *kinds;
    int32_t kind_count;
    QuiPeripheralRequest request;   // the last accepted request
    int32_t attached;
    char status[160];
    char error[256];                // message shown under the row
};

struct QuiMicTestStatus {
    int32_t active;
    float level;
    char message[512];
    char status[128];
};

struct QuiFixedController {
    int32_t player;
    const char *title;
    const char *description;
    const char *help;
    const char *picture;
    const char *choice_label;
    const char *const *choice_names;
    int32_t choice_count;
    int32_t *chosen_index;
    void *user;
    void (*mic_test)(void *user, int32_t action, int32_t chosen, QuiMicTestStatus *out);
    int32_t *input_gain_db;
};

struct QuiSoundtrack {
    char name[96];
    char label[128];
};

// The host's managed MSU-1 soundtracks: what it has installed and which one plays.
struct QuiSoundtrackOps {
    void *user;
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiSoundtrack *out); // name is the soundtrack's id
    const char *(*selected)(void *user);                        // the chosen id; empty: the installed pack's music
    void (*select)(void *user, const char *id);
    const char *note;              // shown under the choice, may be null
    const char *music_pack_kind;   // the custom-content kind ids that import music
    const char *music_folder_kind;
};

struct QuiMsu1SoundtrackEntry {
    const char *name;
    const char *label;
};

struct QuiExtraButton {
    const char *label;
    int32_t id;
};

struct QuiBiosCheck {
    int32_t usable;
    int32_t recognised;
    char text[160];
    int32_t needs_build;
    int32_t host_fixed;
};

struct QuiPakSlotInfo {
    char label[96];
    char game_title[32];
    char game_id[16];
    int32_t picture;
    int32_t problem;
    int32_t warning;
    char note[192];
};

struct QuiPakCheck {
    int32_t cartridge_refused;
    int32_t save_refused;
    char text[192];
};

struct QuiCardBlockRecord {
    int32_t has_data;
    int32_t reserved;
    uint8_t used[15];
};

struct QuiDlcEntry {
    char path[512];
    char error[512];
    int32_t installed;
};

// The host's table of Game Boy cartridges (other editions).
struct QuiCartridgeOps {
    void *user;
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, char *name, char *path, int32_t *verified);
    int32_t (*set_path)(void *user, int32_t index, const char *path);
    int32_t (*selected)(void *user);
    void (*select)(void *user, int32_t index_plus1);
    const char *(*save_path)(void *user);
    void (*set_save)(void *user, const char *path);
    bool (*game_ready)(void *user);
    const char *(*status_text)(void *user);
    bool (*busy)(void *user);
    void (*note)(void *user, const char *text);
    void (*transfer_pak)(void *user, int32_t flag);
    const char *(*my_game_text)(void *user);
};
