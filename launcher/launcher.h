// The launcher library's public records: what a host hands in (QuiLaunchConfig with
// its operation tables and the QuiGameSettings block), the launcher's whole state for
// one visit (QuiModel), the console descriptors, the theme, and the qui_ operations
// that the shell, the pages and the host call.
//
// Plain records with fixed-size texts (NUL-terminated UTF-8); borrowed pointers stay
// owned by the host and must outlive the visit. QuiModel is large: allocate it on the
// heap and zero it before qui_model_init.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mods/mod_provider.h"     // QuarnModProvider and its records, shared with the mod system
#include "platform/checksum.h"     // qui_sha256, qui_sha1, qui_sha1_hex: the one digest implementation

#include <cstdio>

struct QuiModel;
struct QuiGameSettings;
struct QuiConsoleDescriptor;
struct QuiNetplayDiscEntry;

// ---------------------------------------------------------------------------------
// Small shared records
// ---------------------------------------------------------------------------------

// The launcher pages: the page number kept in the model.
typedef int32_t QuiPage;
enum : int32_t {
    QUI_PAGE_HOME = 0,
    QUI_PAGE_SETTINGS = 1,
    QUI_PAGE_CONTROLLER = 2,
    QUI_PAGE_NETPLAY_LOBBIES = 3,
    QUI_PAGE_MODS = 4,
    QUI_PAGE_ASSIST_TOOLS = 5,
    QUI_PAGE_CREDITS = 6,
    QUI_PAGE_NETPLAY_ROOM = 7,
    QUI_PAGE_NETPLAY_MODE = 8,
    QUI_PAGE_NETPLAY_SIGNIN = 9,
    QUI_PAGE_CUSTOM_CONTENT = 10,
};

// How a launcher visit ended, as qui_run_window reports it to the host.
enum QuiRunResult : int32_t {
    QUI_RUN_PLAY = 0,             // start the game with the chosen image
    QUI_RUN_CLOSED = 1,           // the user closed the launcher
    QUI_RUN_FAILURE = 2,          // the launcher could not run
    QUI_RUN_PLAY_AFTER_BUILD = 3, // play the image a rebuild job produced
    QUI_RUN_DISC_FLAGGED = 4,     // the host's disc identification asked to close
};

// Gamepad binding code: 0 or less unbound, 1..99 button, 100..999 axis with direction,
// from 1000 chords of buttons.
typedef int32_t QuiPadBindingCode;

// One connected gamepad as the latest pad refresh saw it.
struct QuiPadInfo {
    int instance_id;       // SDL joystick instance id
    char name[64];
    char guid[40];         // SDL GUID text
    int gyro_valid;
    float gyro_rate;
    char stable_id[65];    // 64 lower-case hex digits, or empty
};

// A loaded picture: GL texture name (0 none) and its size in pixels.
struct QuiTexture {
    uint32_t id;
    int32_t width;
    int32_t height;
};

struct QuiColor {
    float r, g, b, a;
};

// The colour theme every page drawer receives; colours named by the keys of the
// theme file's [colors] section, then the layout metrics.
struct QuiTheme {
    QuiColor background;
    QuiColor background2;
    QuiColor panel;
    QuiColor panel_hovered;
    QuiColor control;
    QuiColor control_hovered;
    QuiColor border;
    QuiColor accent;
    QuiColor accent_dim;
    QuiColor accent_text;
    QuiColor accent2;
    QuiColor text;
    QuiColor text_muted;
    QuiColor good;
    QuiColor warn;
    QuiColor focus_ring;
    QuiColor scanline_color;      // black at 0.18 alpha
    float spacing_tiny;           // 4
    float spacing_small;          // 8
    float spacing;                // 16
    float spacing_large;          // 24
    float corner_radius;          // 6
    float window_corner_radius;   // 14
    float row_height;             // 44
    float font_size;              // 18
    float button_height;          // 34: buttons in rows
    float font_size_small;        // 13
    float focus_ring_width;       // 2.5
    uint32_t backdrop_style;      // 0 gradient, 1 block field, 2 gem, 3 gradient with spiral
    union {                       // the per-family style switch: scan lines over the backdrop
        int32_t style_flag;
        int32_t scanlines;
    };
};
enum { QUI_THEME_COLOR_COUNT = 16 };

// ---------------------------------------------------------------------------------
// Console descriptors
// ---------------------------------------------------------------------------------

struct QuiButtonInfo {
    const char *label;
    int32_t id;
};

struct QuiPadTypeInfo {
    int32_t id;
    const char *label;
    int32_t buttons;
    const char *description;
};

typedef bool (*QuiCardBlockTestFn)(QuiModel *model, int32_t slot);
typedef bool (*QuiDescriptorIdentifyFn)(QuiModel *model, char *serial_out);

struct QuiConsoleDescriptor {
    const char *id;
    const char *display_name;
    const char *key;                 // per-console files and themes (null for some)
    const char *media_noun;
    const QuiButtonInfo *buttons;
    int32_t button_count;
    const char *pad_image;
    const char *pad_image_analog;
    const char *pad_image_digital;
    int32_t max_players;
    int32_t key_slots;
    const QuiPadTypeInfo *pad_types;
    int32_t pad_type_count;
    uint32_t shared_bindings;
    const int32_t *binding_grid;
    int32_t binding_grid_columns;
    int32_t binding_grid_rows;
    uint32_t has_paks;
    uint32_t has_memory_cards;
    int32_t card_mode;               // 0 none, 1 battery saves, 2 card image files, 3 host cards
    int32_t card_slots;
    QuiCardBlockTestFn card_block_fn;
    uint32_t extra_option;
    uint32_t no_linear_filter;
    int32_t requires_verified_image;
    uint32_t has_region;
    uint32_t hotkey_mask;
    const char *const *home_sections;        // null-terminated section ids
    const char *const *settings_sections;
    const char *const *controller_sections;
    const char *const *screen_models;
    int32_t screen_model_count;
    const char *const *file_patterns;
    int32_t file_pattern_count;
    const char *file_filter_text;
    const char *const *renderer_labels;
    uint32_t no_sample_rate_row;
    const char *brand_image;
    const char *wordmark_image;
    uint32_t disc_tracks_known;
    uint32_t is_disc;                // images are discs: identified, not hashed
    uint32_t short_disc_check;
    QuiDescriptorIdentifyFn identify_fn;
};

// ---------------------------------------------------------------------------------
// Netplay records (the NES host supplies no netplay table)
// ---------------------------------------------------------------------------------

// The match record handed to the game: 248 bytes the host fills and the launcher
// passes on whole; it reads only the four named fields.
struct QuiNetplayMatch {
    int32_t enabled;
    int32_t local_slot;
    uint8_t host_data[132];
    uint32_t session_id;
    int32_t input_delay_frames;
    uint8_t host_data_tail[100];
};
static_assert(sizeof(QuiNetplayMatch) == 248, "the host's match record is 248 bytes");

struct QuiNetplayLobbyEntry {
    char id[40];
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;
    int32_t latency_ms;
    int32_t kind;
    char country[4];
    int32_t spectators_allowed;
    int32_t spectator_max;
    int32_t spectators;
    int32_t latency_estimated;
};

struct QuiNetplayMember {
    int32_t slot;
    char name[64];
    char account_id[40];
    int32_t ready;
    int32_t host;
    int32_t rtt_ms;
    int32_t local;
    int32_t bios_known;
    int32_t has_scph_dump;
    int32_t openbios;
    int32_t spectator;
    int32_t card_capable;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
    int32_t mods_known;
    int32_t missing_mods;
    int32_t missing_files;
    char missing_text[256];
};

struct QuiNetplayChatMessage {
    char sender[64];
    char message_id[40];         // the server's id of the line (what a report names)
    char account_id[40];
    char text[256];
    int32_t from_local;
    int32_t system_notice;
    int32_t serial;
};

struct QuiNetplayLocalAddress {
    char address[64];
    char label[64];
};

// One mod of the room's plan, as the host announced it.
struct QuiNetplayLobbyMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96];             // may name an "image" the mod targets
    int32_t built_in;
    int32_t unused;
    char host_runs[192];         // '\n'-separated lines
    char features[192];          // ','-separated "package/feature" keys
};

struct QuiNetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};

struct QuiNetplayMatchOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue_label[64];
    int32_t latency_ms;
    int32_t seconds_left;
};

struct QuiNetplayOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
};

// One chat source as the chat box sees it (room chat or server chat).
struct QuiNetplayChatChannel {
    void *user;
    int32_t (*send)(void *user, const char *text);
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiNetplayChatMessage *out);
};

// The host's netplay operations: user data first, then every slot in table order.
// A null slot is an operation not offered; slots the launcher never calls are opaque.
typedef void (*QuiNetplayUnused)(void);
struct QuiNetplayOps {
    void *user;
    const char *(*lobby_url_get)(void *user);
    void (*lobby_url_set)(void *user, const char *url);
    void (*connect)(void *user);
    bool (*is_connected)(void *user);
    void (*poll)(void *user);
    void (*player_name_set)(void *user, const char *name);
    const char *(*default_player_name)(void *user);
    void (*lobby_list_refresh)(void *user);
    int32_t (*lobby_count)(void *user);
    bool (*lobby_get)(void *user, int32_t index, QuiNetplayLobbyEntry *out);
    bool (*local_address_default)(void *user, char *out, int32_t size);
    bool (*public_address)(void *user, char *out, int32_t size);
    int32_t (*lobby_create)(void *user, const char *name, char *address, const char *password,
                            QuiGameSettings *settings, int32_t lan_only, int32_t max_players);
    int32_t (*lobby_join)(void *user, const void *entry_or_address, const char *password, const char *bind_address);
    void (*lobby_leave)(void *user);
    bool (*in_room)(void *user);
    bool (*is_host)(void *user);
    int32_t (*member_count)(void *user);
    bool (*member_get)(void *user, int32_t index, QuiNetplayMember *out);
    int32_t (*member_move)(void *user, int32_t from_slot, int32_t to_slot);
    QuiNetplayUnused slot21;
    QuiNetplayUnused slot22;
    void (*set_mods_ready)(void *user, bool ready);
    int32_t (*match_start)(void *user, QuiGameSettings *settings);
    bool (*launch_ready)(void *user);
    void (*launch_ack)(void *user);
    bool (*launch_take)(void *user, QuiNetplayMatch *out);
    bool (*local_address_get)(void *user, int32_t index, QuiNetplayLocalAddress *out);
    void (*member_kick)(void *user, int32_t slot);
    const char *(*status_code)(void *user);
    void (*status_clear)(void *user);
    int32_t (*input_delay_get)(void *user);
    void (*input_delay_set)(void *user, int32_t frames);
    bool (*online_room_flag_a)(void *user);
    QuiNetplayUnused slot35;
    int32_t (*room_max_players)(void *user);
    bool (*online_room_flag_b)(void *user);
    QuiNetplayUnused slot38;
    bool (*rollback_get)(void *user);
    void (*rollback_set)(void *user, bool on);
    int32_t (*prediction_get)(void *user);
    void (*prediction_set)(void *user, int32_t frames);
    bool (*multitap_analog_get)(void *user);
    void (*multitap_analog_set)(void *user, bool on);
    bool (*is_connecting)(void *user);
    QuiNetplayUnused slot46;
    QuiNetplayUnused slot47;
    QuiNetplayUnused slot48;
    QuiNetplayUnused slot49;
    void (*mod_download_cancel)(void *user);
    int32_t (*mod_download_state)(void *user);
    bool (*mod_transfer_error)(void *user, char *out, int32_t size);
    bool (*lobby_type_available)(void *user);
    int32_t (*lobby_type_get)(void *user);
    void (*lobby_type_set)(void *user, int32_t type);
    void (*lobby_mods_changed)(void *user);
    int32_t (*lobby_mod_count)(void *user);
    bool (*lobby_mod_get)(void *user, int32_t index, QuiNetplayLobbyMod *out);
    int32_t (*lobby_mods_missing)(void *user);
    int32_t (*mod_download_all)(void *user);
    bool (*mod_download_supported)(void *user);
    int32_t (*mod_download)(void *user, int32_t index);
    int32_t (*mod_download_progress)(void *user, int32_t index);
    int32_t (*seat_take)(void *user, int32_t slot);
    int32_t (*seat_swap_request)(void *user, int32_t slot, int32_t flag);
    bool (*swap_request_incoming)(void *user, char *name_out, int32_t size, int32_t *slot_out);
    void (*swap_request_answer)(void *user, int32_t accept);
    int32_t (*swap_request_state)(void *user);
    void (*swap_request_clear)(void *user);
    bool (*spectators_allowed_get)(void *user);
    void (*spectators_allowed_set)(void *user, bool allowed);
    bool (*spectators_supported)(void *user);
    int32_t (*spectator_capacity)(void *user);
    QuiNetplayUnused slot74;
    QuiNetplayUnused slot75;
    int32_t (*spectator_base_slot)(void *user, int32_t zero);
    void (*memcard_offer_set)(void *user, int32_t card_state, int32_t offer);
    bool (*guest_memcards_allowed)(void *user);
    void (*guest_memcards_allow_set)(void *user, bool allowed);
    int32_t (*chat_send)(void *user, const char *text);
    int32_t (*chat_count)(void *user);
    bool (*chat_get)(void *user, int32_t index, QuiNetplayChatMessage *out);
    bool (*host_may_spectate)(void *user);
    int32_t (*online_player_count)(void *user);
    bool (*online_player_get)(void *user, int32_t index, QuiNetplayOnlinePlayer *out);
    int32_t (*server_chat_send)(void *user, const char *text);
    int32_t (*server_chat_count)(void *user);
    bool (*server_chat_get)(void *user, int32_t index, QuiNetplayChatMessage *out);
    int32_t (*name_rejected)(void *user, const char *name);
    bool (*signin_available)(void *user);
    int32_t (*signin_start)(void *user);
    int32_t (*signin_state)(void *user);
    const char *(*signed_in_name)(void *user);
    const char *(*signed_in_handle)(void *user);
    const char *(*signin_error)(void *user);
    void (*signout)(void *user);
    int32_t (*display_name_set)(void *user, const char *name);
    int32_t (*report_message)(void *user, const char *line_id, int32_t one, const char *reason, const char *note);
    void (*blocked_ids_set)(void *user, const char *ids);
    void (*lobby_source_set)(void *user, int32_t source);
    bool (*automatch_supported)(void *user);
    int32_t (*automatch_queue_count)(void *user);
    bool (*automatch_queue_get)(void *user, int32_t index, QuiNetplayQueue *out);
    int32_t (*automatch_join)(void *user, const void *queue_or_empty_text);
    void (*automatch_leave)(void *user);
    int32_t (*automatch_state)(void *user);
    int32_t (*automatch_queue_seconds)(void *user);
    int32_t (*automatch_waiting_count)(void *user);
    bool (*automatch_offer_get)(void *user, QuiNetplayMatchOffer *out);
    void (*automatch_offer_answer)(void *user, int32_t accept);
    const char *(*matchmaking_error)(void *user);
    int32_t (*connection_type_count)(void *user);
    const char *(*connection_type_name)(void *user, int32_t index, int32_t *id_out);
    int32_t (*connection_type_current)(void *user);
    void (*connection_type_set)(void *user, int32_t id);
    int32_t (*max_players)(void *user, int32_t lan);
    int32_t (*max_players_set)(void *user, int32_t count);
    int32_t (*launch_record_accept)(void *user, const char *record, char *error_out, int32_t size);
    QuiNetplayUnused slot119;
    void (*browser_switch_b)(void *user, int32_t one);
    bool (*relay_description)(void *user, char *out, int32_t size);
    void (*local_ready_set)(void *user, bool ready);
    bool (*host_relay_mode)(void *user);
    void (*browser_switch_a)(void *user, int32_t one);
    const char *(*connection_type_label)(void *user);
};

// ---------------------------------------------------------------------------------
// Host operation tables and their records (none is supplied by the NES host)
// ---------------------------------------------------------------------------------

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

struct QuiSoundtrackSource {
    void *user;
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiSoundtrack *out);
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

// Callbacks of the launch configuration.
typedef void (*QuiProgressFn)(void *slot, float fraction, const char *text);
typedef int32_t (*QuiProgressCancellableFn)(void *slot, float fraction, const char *text);
typedef int32_t (*QuiDumpIdentifyFn)(void *user, const uint8_t *bytes, size_t size, char *out, int32_t out_size);
typedef int32_t (*QuiImageReadFn)(void *user, const char *path, uint8_t **data_out, size_t *size_out, char *error,
                                  int32_t error_size);
typedef void (*QuiImageReleaseFn)(void *user, uint8_t *data);
typedef int32_t (*QuiSbiCheckFn)(const char *image_path, const char *sbi_path, char *result, int32_t result_size,
                                 char *message, int32_t message_size);
typedef int32_t (*QuiImageChosenFn)(const char *path);
typedef int32_t (*QuiDiscIdentifyFn)(const char *image_path, QuiDiscIdentity *out);
typedef void (*QuiLaunchFilesFn)(void *user, const char *image_path, const char *bios_path);
typedef void (*QuiLaunchDiscsFn)(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
typedef const char *(*QuiSavePathFn)(void *user, const char *image_path);
typedef int32_t (*QuiPrepareFn)(const char *input, char *output, int32_t output_size, char *message,
                                int32_t message_size);
typedef int32_t (*QuiPrepareProgressFn)(const char *input, char *output, int32_t output_size, char *message,
                                        int32_t message_size, QuiProgressCancellableFn progress, void *slot);
typedef int32_t (*QuiBiosPrepareFn)(const char *input, char *message, int32_t message_size,
                                    QuiProgressCancellableFn progress, void *slot);
typedef int32_t (*QuiDlcImportFn)(void *user, const char *path, char *error, int32_t error_size);
typedef void (*QuiJobDoneFn)(const char *output_path);
typedef bool (*QuiCardBlockFn)(const char *card_path, QuiCardBlockRecord *out);
typedef bool (*QuiPakVerifyFn)(const char *cartridge_path, const char *save_path, QuiPakCheck *out);
typedef int32_t (*QuiBiosVerifyFn)(void *user, const char *path, const char *image_path, QuiBiosCheck *out);
typedef int32_t (*QuiBiosProbeFn)(const char *path, QuiBiosCheck *out);
typedef int32_t (*QuiSystemSourceFn)(const char *path, char *error, int32_t error_size);
typedef void (*QuiNetplayOpenFn)(int32_t entered);
typedef void (*QuiMediaOptionFn)(bool on);
typedef int32_t (*QuiPeripheralAttachFn)(void *user, int32_t row, const QuiPeripheralRequest *request,
                                         char *message, int32_t message_size);

// ---------------------------------------------------------------------------------
// The settings block shared whole between host and launcher
// ---------------------------------------------------------------------------------

struct QuiGameSettings {
    int32_t output_method;          // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t window_scale;           // 1..8
    int32_t fullscreen;             // 0 Off, 1 Borderless, 2 Exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t sound_enabled;
    int32_t sample_rate;            // Hz
    int32_t volume;                 // 0..100
    int32_t player_source[8];       // 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse, 4 GunCon
    int32_t pad_deadzone[8];        // 0..100
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_path[512];
    int32_t pad_type[8];            // 1 analog, 2 digital, 3 neGcon, 4 DualShock held analog
    int32_t aspect_index;
    int32_t internal_width;         // 960, 1280, 1600, 1920
    int32_t renderer_index;
    int32_t supersampling;          // 1..4
    int32_t antialiasing;           // 0, 2, 4, 8
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interpolation;
    int32_t present_target;         // fps, 0 = display refresh
    int32_t hq_spu;
    int32_t skip_fmv;
    int32_t language_index;
    char bios_path[512];
    char card_path[2][512];
    int32_t card_inserted[2];       // > 0 inserted, < 0 ejected, 0 never set
    char audio_device[128];
    char pak_cartridge_path[4][512];
    char pak_save_path[4][512];
    int32_t pak_present[4];         // +1, -1, 0 follows the cartridge
    int32_t keyboard_mouse;
    float mouse_sensitivity;        // 0.01..0.5
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];       // pad button of left, right, middle; -1 none
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int32_t aspect_lock;
    char player_name[64];
    QuiNetplayMatch netplay_match;
    char pad_guid[8][40];
    float gyro_sensitivity;         // 0.25..4.0
    int32_t sharp_filter;
    int32_t affine_smoothing;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_fixed;
    int32_t solar_level;            // 0..8
    int32_t solar_full_sun;         // W/m², 0 or less reads as 900
    int32_t screen_layout;
    int32_t multitap_on;
    int32_t multitap_analog_on;
    int32_t key_codes[8][24];       // 0 unbound, 1..511 scancode, 513..517 mouse button
    QuiPadBindingCode pad_codes[8][24];
    int32_t ff_speed;
    int32_t shortcut_keys[16];
    QuiPadBindingCode shortcut_pads[16];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char custom_shader[512];
    int32_t fmv_filter;             // 1..4
    int32_t vsync_mode;             // 1 On, 2 Off, 3 Adaptive, 4 VRR
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc[9];
    int32_t rewind_enabled;
    int32_t virtual_stylus;         // +1 on, -1 off, 0 never set
    int32_t frame_blend;
    int32_t run_ahead;              // 0..4
    char renderer_id[64];
    int32_t pad_instance_plus1[8];
    int32_t scanlines;
    int32_t scanline_strength;      // 1..100
    int32_t internal_resolution;
    int32_t zapper_mouse;           // +1 on, -1 off, 0 never set
    int32_t zapper_crosshair;
    int32_t render_thread;
    int32_t auto_quality;
    int32_t record_replay;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t assist_enabled;
    int32_t ff_toggle_mode;         // 0 Hold, 1 Toggle
    int32_t extra_option_value;     // the descriptor's per-console value, 1..16
    int32_t netplay_view;
    int32_t disc_number;            // 1-based
    char identity_name[64];
    char pad_stable_id[8][65];
    char pad_name[8][64];
    char msu1_soundtrack[64];       // last: its last byte terminates the block
};

// ---------------------------------------------------------------------------------
// The launch configuration the host fills (borrowed for the whole visit)
// ---------------------------------------------------------------------------------

struct QuiCardServiceOps;       // memory-card service of other consoles
struct QuiPakService;           // accessory-pak service of other consoles

struct QuiPakServiceOps {
    void *user;
    int32_t online;                                  // the service follows the netplay room
    int32_t (*ready)(void *user);                    // 0: the paks are not ready for play
    void (*room_entry)(void *user);
};

struct QuiLaunchConfig {
    const char *title;
    const char *version;
    uint32_t target_crc32;
    uint32_t target_crc32_set;
    const uint8_t (*target_sha256)[32];
    uint64_t target_sha256_count;
    const char *const *target_sha1;
    uint64_t target_sha1_count;
    int32_t players;
    uint32_t has_msu1;
    const char *msu1_patch_prompt;
    const char *msu1_patch_path;
    const char *save_path;
    const char *system_name;
    const char *console_key;
    const char *host_config_path;
    const char *keybinds_path;
    uint32_t has_pad_types;
    uint32_t pad_types_per_player;
    int32_t default_pad_type;
    uint32_t single_player_tab;
    uint32_t aspect_mode_mask;
    uint32_t has_window_size;
    uint32_t has_renderer_choice;
    uint32_t has_resolution_list;
    uint32_t has_antialiasing;
    uint32_t has_texture_filter;
    uint32_t has_screen_model;
    uint32_t has_frame_interpolation;
    uint32_t has_hq_spu;
    uint32_t has_skip_fmv;
    uint32_t needs_bios;
    uint32_t deadzone_steps_of_5;
    const char *media_noun;
    const char *const *language_names;
    int32_t language_count;
    QuiDiscIdentifyFn disc_identify_fn;
    QuiCardBlockFn card_block_fn;
    const char *boxart_path;
    const char *const *aspect_names;
    int32_t aspect_count;
    uint32_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_names;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    int32_t pak_slots;
    QuiPakVerifyFn pak_verify_fn;
    uint32_t controller_page_minimal;
    uint32_t has_keyboard_mouse;
    uint32_t has_integer_scaling;
    uint32_t has_hd_textures;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_size;
    int32_t password_record_offset;
    uint32_t has_zapper;
    uint32_t has_solar_sensor;
    uint32_t aspect_locked_by_mode;
    uint32_t netplay_flag;
    const QuiNetplayOps *netplay;
    uint32_t netplay_open_at_start;
    const char *lobby_room_name;
    uint32_t setup_needed_flag;
    QuiBiosProbeFn bios_probe_fn;
    QuiPrepareFn prepare_fn;
    const char *build_button_label;
    const char *build_button_help;
    const char *rom_cfg_path;
    QuiLaunchFilesFn launch_files_fn;
    void *launch_files_user;
    const QuarnModProvider *mods;
    uint32_t has_gyro;
    uint32_t has_scaling_filter;
    uint32_t has_affine_smoothing;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    uint32_t build_flag_a;
    const char *build_notice;
    const char *prepare_progress_text;
    const char *build_done_text;
    QuiPrepareProgressFn prepare_progress_fn;
    QuiPrepareProgressFn rebuild_fn;
    uint32_t rebuild_label_flag;
    uint32_t build_flag_c;
    const char *build_progress_text;
    const char *build_complete_text;
    QuiPrepareProgressFn pgo_optimize_fn;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    QuiPrepareProgressFn fmv_timing_fn;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    uint32_t build_required;
    uint32_t has_rewind;
    uint32_t has_vsync;
    uint32_t build_available;
    const char *aspect_title;
    const char *aspect_help;
    const QuiGameSettings *defaults;
    uint32_t assist_controls;
    const char *assist_help;
    const char *main_window_note;
    uint32_t host_shortcuts;
    const char *const *shortcut_names;
    int32_t shortcut_count;
    uint32_t has_player_name;
    const char *player_name_default;
    uint32_t has_custom_shader;
    uint32_t has_fmv_filter;
    const int32_t *shortcut_default_keys;
    const int32_t *shortcut_default_pads;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    uint32_t has_rom_patch;
    const char *rom_patch_note;
    const QuiDiscEntry *discs;
    int32_t disc_count;
    const char *icon_path;
    QuiLaunchDiscsFn launch_discs_fn;
    uint32_t has_virtual_stylus;
    QuiSbiCheckFn sbi_check_fn;
    uint32_t has_frame_blend;
    uint32_t has_run_ahead;
    uint32_t display_aspect_mode;
    uint32_t game_running;
    uint32_t has_launcher_hotkey;
    uint32_t has_scanlines;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    const char *const *image_patterns;
    int32_t image_pattern_count;
    const char *image_filter_text;
    const char *bios_noun;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_text;
    QuiBiosVerifyFn bios_verify_fn;
    void *bios_verify_user;
    int32_t bios_cfg_disabled;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    uint32_t has_render_threads;
    QuiNetplayOpenFn netplay_open_fn;
    QuiBiosPrepareFn bios_prepare_fn;
    const char *bios_prepare_title;
    const char *bios_prepare_text_a;
    const char *bios_prepare_text_b;
    const char *bios_prepare_text;
    const char *bios_ready_text;
    int32_t shortcut_pad_index;            // 1-based, 0 none
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const QuiTargetVariant *target_variants;
    int32_t target_variant_count;
    const char *identity_note;
    QuiDumpIdentifyFn dump_identify_fn;
    void *dump_identify_user;
    int32_t ff_speed_step;
    uint32_t identify_pending;
    void *identify_user;
    uint32_t identify_flag;
    uint32_t no_linear_filter_row;
    const QuiCardServiceOps *card_service;
    uint32_t vsync_has_vrr;
    uint32_t present_thread_locked;
    int32_t card_slot_limit;
    QuiSavePathFn save_path_fn;
    void *save_path_user;
    QuiImageReadFn image_read_fn;
    QuiImageReleaseFn image_release_fn;
    void *image_read_user;
    uint32_t has_mouse;
    uint32_t has_guncon;
    uint32_t psx_pad_flag_a;
    uint32_t has_auto_quality;
    uint32_t has_record_replay;
    const char *record_replay_hint;
    uint32_t shortcut_keys_fixed;
    uint32_t has_screenshot_hotkey;
    QuiImageChosenFn image_chosen_fn;
    uint32_t mouse_button_binding;
    int32_t present_target_limit;          // 0 means 240
    uint32_t paks_required;
    uint32_t player_tab_mask;
    const QuiFixedController *host_controller;
    uint32_t shortcut_locked_mask;
    const QuiPakServiceOps *pak_service;
    uint64_t save_import_size;
    const QuiMemoryCardOps *host_card_ops;
    QuiDlcImportFn dlc_import_fn;
    void *dlc_import_user;
    const char *dlc_folder;
    const char *dlc_status;
    const char *const *dlc_names;
    int32_t dlc_count;
    const char *dlc_noun;
    uint64_t system_source_service;
    QuiJobDoneFn job_done_fn;
    char *system_source_path_buf;
    uint64_t system_source_path_size;
    const char *peripherals_title;
    QuiPeripheralRow *peripherals;
    int32_t peripheral_count;
    QuiPeripheralAttachFn peripheral_attach_fn;
    void *peripheral_user;
    const QuiMsu1SoundtrackEntry *msu1_soundtracks;
    int32_t msu1_soundtrack_count;
    uint32_t msu1_no_soundtrack_choice;
    const QuiContentImporterOps *custom_content;
    const QuiSoundtrackSource *soundtrack_source;
    int32_t forced_players;
    const QuiExtraButton *extra_buttons;
    int32_t extra_button_count;
    const QuiGameImageOps *game_images;
    const QuiNativeSaveOps *native_saves;
    uint32_t system_source_required;
    uint32_t system_source_ready;
    QuiSystemSourceFn system_source_fn;
    int32_t *media_option_value;
    QuiMediaOptionFn media_option_fn;
    const char *job_result_text;
    uint64_t *dlc_installed_ptr;
    uint32_t prepare_flag;
    QuiPrepareProgressFn prepare_cancellable_fn;
    const char *product_code_text;
    const QuiSystemFileOps *system_file_ops;
    uint32_t psx_pad_flag_b;
    const char *cover_url_template;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
};

// ---------------------------------------------------------------------------------
// The launcher's state for one visit
// ---------------------------------------------------------------------------------

struct QuiHostCardState {
    int32_t known;
    int32_t total_blocks;
    int32_t used_blocks;
    int32_t check_ok;
    char message[256];
    char status[256];
};

struct QuiPakSlotState {
    char message[192];
    bool presence_checked;
    bool cartridge_exists;
    bool save_exists;
    bool info_valid;
    QuiPakSlotInfo info;
    char refusal[192];
    QuiPakCheck check;                 // the host's last check of the slot's files
};

struct QuiModel {
    // Group 1: identity, MSU-1, saves and small host options
    const char *title;
    const char *version;
    const char *system_name;
    const char *rom_cfg_path;
    const char *host_config_path;
    const char *keybinds_path;
    const char *console_key;
    char region[16];
    bool has_msu1;
    const char *msu1_patch_prompt;
    const QuiMsu1SoundtrackEntry *msu1_soundtracks;
    int32_t msu1_soundtrack_count;
    bool msu1_no_soundtrack_choice;
    const QuiSoundtrackSource *soundtrack_source;
    const char *msu1_patch_path;
    bool msu1_patch_offer;
    bool msu1_patch_done;
    bool has_save_file;
    const char *save_path;
    QuiSavePathFn save_path_fn;
    void *save_path_user;
    uint64_t save_import_size;
    bool has_solar_sensor;
    bool game_running;
    bool mouse_button_binding;
    bool has_launcher_hotkey;
    bool has_screenshot_hotkey;
    bool has_integer_scaling;
    bool has_hd_textures;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_size;
    int32_t password_record_offset;
    char password_text[128];
    char save_status[256];
    bool has_zapper;
    bool zapper_mouse;
    bool zapper_crosshair;
    int32_t card_block_mask[2];
    bool card_has_data[2];
    bool card_block_mask_valid[2];
    bool card_fresh[2];
    QuiDiscIdentifyFn disc_identify_fn;
    QuiSbiCheckFn sbi_check_fn;
    const QuiCardServiceOps *card_service;
    const QuiMemoryCardOps *host_card_ops;
    char card_status[2][256];
    QuiHostCardState host_card_status[2];
    bool host_card_status_valid[2];

    // Group 2: downloadable content, system source, peripherals and BIOS callbacks
    QuiDlcImportFn dlc_import_fn;
    void *dlc_import_user;
    const char *const *dlc_names;
    int32_t dlc_count;
    const char *dlc_noun;
    char dlc_folder[512];
    const char *dlc_folder_source;
    uint64_t dlc_installed;
    uint64_t *dlc_installed_ptr;
    char dlc_status[256];
    const char *dlc_status_source;
    uint64_t system_source_service;
    QuiJobDoneFn job_done_fn;
    char *system_source_path_buf;
    uint64_t system_source_path_size;
    bool system_source_required;
    bool system_source_ready;
    QuiSystemSourceFn system_source_fn;
    char system_source_texts[768];    // error text at 0, a queued image path at 256
    char job_result_text[512];
    const char *job_result_text_source;
    int32_t *media_option_value;
    QuiMediaOptionFn media_option_fn;
    char *dlc_report;                 // heap block
    const char *peripherals_title;
    QuiPeripheralRow *peripherals;
    int32_t peripheral_count;
    QuiPeripheralAttachFn peripheral_attach_fn;
    void *peripheral_user;
    bool dlc_import_running;
    bool dlc_message_visible;
    QuiCardBlockFn card_block_fn;
    QuiBiosProbeFn bios_probe_fn;
    QuiBiosVerifyFn bios_verify_fn;
    void *bios_verify_user;
    bool bios_cfg_disabled;
    const QuiSystemFileOps *system_file_ops;
    char system_file_error[512];
    QuiLaunchFilesFn launch_files_fn;
    QuiLaunchDiscsFn launch_discs_fn;
    void *launch_files_user;

    // Group 3: prepare and build services
    QuiPrepareFn prepare_fn;
    QuiPrepareProgressFn prepare_progress_fn;
    QuiPrepareProgressFn prepare_cancellable_fn;
    bool prepare_image_mode;
    bool image_pending;
    char pending_image_path[1024];
    const char *product_code_text;
    QuiBiosPrepareFn bios_prepare_fn;
    const char *bios_prepare_title;
    const char *bios_prepare_text_a;
    const char *bios_prepare_text_b;
    const char *bios_prepare_text;
    const char *bios_ready_text;
    QuiPrepareProgressFn rebuild_fn;
    QuiPrepareProgressFn pgo_optimize_fn;
    QuiPrepareProgressFn fmv_timing_fn;
    const char *build_button_label;
    const char *build_button_help;
    const char *build_notice;
    const char *prepare_progress_text;
    const char *build_done_text;
    const char *build_progress_text;
    const char *build_complete_text;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    bool build_flag_a;
    bool rebuild_label_flag;
    bool build_flag_c;
    bool build_required;
    bool build_done;
    bool image_needs_build;
    char job_output_path[512];
    bool disc_identify_flag;

    // Group 4: files, folders and paks
    const char *boxart_path;
    char game_folder[512];
    const QuiPakServiceOps *pak_service;
    int32_t pak_slots;
    QuiPakVerifyFn pak_verify_fn;
    QuiPakSlotState pak_records[4];
    bool pak_record_valid[4];
    bool paks_required;
    bool pak_files_present[2][4];
    char pak_refusal[4][192];          // why the last chosen pak file was refused

    // Group 5: host option lists
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_names;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    bool has_render_threads;
    bool present_thread_locked;
    bool no_linear_filter_row;
    bool controller_page_minimal;
    bool has_keyboard_mouse;
    bool has_mouse;
    bool has_guncon;
    bool psx_pad_flag_a;
    bool has_gyro;
    bool has_scaling_filter;
    bool has_affine_smoothing;
    bool has_frame_blend;
    bool has_run_ahead;
    bool disc_tracks_known;
    bool has_record_replay;
    const char *record_replay_hint;
    bool has_custom_shader;
    bool psx_pad_flag_b;

    // Group 6: netplay, mods and importer
    bool netplay_enabled;
    bool netplay_browser_opened;
    QuiNetplayOpenFn netplay_open_fn;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    bool build_available;
    const QuiNetplayOps *netplay;
    const QuarnModProvider *mods;
    QuiImageChosenFn image_chosen_fn;
    const QuiContentImporterOps *custom_content;
    int32_t import_state;             // 0 idle, 1 importing, 2 done, 3 failed, 4 review
    int32_t import_progress;          // -1 none, 0..100
    char import_message[256];          // the line under the importer
    char import_title[256];            // the host's status title and text
    char import_text[1024];
    char import_detail[256];
    char import_notice[256];
    bool import_review_loaded;
    int32_t import_review_count;
    QuiReviewRow *import_review_rows;          // heap block
    QuiReviewAnswer *import_review_answers;    // heap block
    bool review_ready;
    char pending_import_kind[96];
    char pending_import_source[1024];
    char pending_import_name[128];
    bool name_prompt_open;
    bool mods_busy;
    char preset_error[256];
    bool has_rom_patch;
    const char *rom_patch_note;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    char rom_patch_status[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    const char *cover_url_template;
    uint8_t mods_view;
    int32_t mods_selected_feature;
    int32_t mods_selected_package;
    char mods_search[96];

    // Group 7: display lists, shortcuts and players
    const char *const *aspect_names;
    int32_t aspect_count;
    bool aspect_experimental;
    const char *aspect_title;
    const char *aspect_help;
    bool aspect_locked_by_mode;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    bool assist_controls;
    const char *assist_help;
    bool has_virtual_stylus;
    bool host_shortcuts;
    const QuiExtraButton *extra_buttons;
    int32_t extra_button_count;
    const char *const *shortcut_names;
    int32_t shortcut_count;
    bool shortcut_keys_fixed;
    uint32_t shortcut_locked_mask;
    int32_t shortcut_pad_index;        // 0-based, -1 none
    const char *main_window_note;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t ff_speed_step;
    int32_t shortcut_default_keys[16];
    int32_t shortcut_default_pads[16];
    int32_t players;
    uint32_t player_tab_mask;
    const QuiFixedController *host_controller;
    int32_t card_slot_limit;
    const QuiGameImageOps *game_images;
    int32_t game_image_index;
    int32_t import_save_source;
    const QuiNativeSaveOps *native_saves;
    int32_t save_import_state;
    int32_t save_import_image;
    bool save_import_has_source;
    char save_import_path[1024];
    char save_import_error[1024];
    int32_t save_import_slot_by_image[8];
    int32_t save_import_slot;          // slot id of the open review
    bool save_import_review;
    float save_import_scroll;
    char save_message[1024];

    // Group 8: identity of the target game
    uint32_t target_crc32;
    uint32_t target_crc32_set;
    const uint8_t (*target_sha256)[32];
    uint64_t target_sha256_count;
    const char *const *target_sha1;
    uint64_t target_sha1_count;
    const QuiTargetVariant *target_variants;
    int32_t target_variant_count;
    const char *identity_note;
    QuiDumpIdentifyFn dump_identify_fn;
    void *dump_identify_user;
    QuiImageReadFn image_read_fn;
    QuiImageReleaseFn image_release_fn;
    void *image_read_user;

    // Group 9: capability flags
    bool has_pad_types;
    bool pad_types_per_player;
    int32_t default_pad_type;
    bool single_player_tab;
    uint32_t aspect_mode_mask;
    bool has_window_size;
    bool has_renderer_choice;
    bool has_resolution_list;
    bool has_auto_quality;
    bool has_antialiasing;
    bool has_texture_filter;
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    bool has_fmv_filter;
    bool has_screen_model;
    bool has_scanlines;
    const char *const *image_patterns;
    int32_t image_pattern_count;
    const char *image_filter_text;
    bool has_frame_interpolation;
    int32_t present_target_count;      // 1..7
    bool has_hq_spu;
    bool has_rewind;
    bool has_vsync;
    bool vsync_has_vrr;
    bool has_skip_fmv;
    bool needs_bios;
    const char *bios_noun;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_text;
    bool deadzone_steps_of_5;
    bool has_player_name;
    const char *player_name_default;
    const char *media_noun;
    const char *const *language_names;
    int32_t language_count;

    // Group 10: console and selected image
    const QuiConsoleDescriptor *console;
    bool image_selected;
    char image_path[1024];
    char image_sha1_hex[41];
    char image_file_name[128];
    char image_size_text[48];
    bool image_crc_match;
    bool image_sha256_match;
    bool image_sha1_match;
    int32_t image_status;              // 0 none, 1 verified, 2 not verified, 3 wrong, 4 unknown, 5 archive, 6 unreadable
    char image_sha256_hex[65];
    char image_crc_hex[9];
    char image_identified_as[128];
    char image_message[1024];
    const QuiDiscEntry *discs;
    int32_t disc_count;
    int32_t current_disc;
    char disc_paths[8][1025];
    char disc_labels[8][32];
    QuiDiscIdentity disc_identity;
    char disc_mismatch_seen[256];
    int32_t disc_mismatch_flash;
    bool disc_locked;
    const QuiNetplayDiscEntry *netplay_disc_entries;
    int32_t netplay_disc_count;
    int32_t netplay_disc_selected;
    bool identify_pending;
    void *identify_user;
    bool identify_flag;

    // Group 11: settings
    QuiGameSettings settings;
    QuiGameSettings defaults;
    bool has_defaults;
    bool config_is_snes;

    // Group 12: shell state
    QuiPage page;
    int32_t run_result;                // 0 not yet, 1 launch committed, 2 close, 3 restart after a build
    int32_t launch_state;              // 0 idle, 1 requested, 2 armed, 3 committed
    int32_t current_player;            // 0..7
    int32_t player_tab;
    int32_t card_tab;
    char status_line[256];
    bool skip_launcher_prompt;
    bool restore_defaults_prompt;
    bool fmv_optimize_prompt;
    bool fmv_timing_prompt;
    bool setup_open;
    int32_t setup_step;
    bool bios_needed;
    bool bios_ready;
    bool bios_host_fixed;
    bool bios_recognised;
    bool bios_rejected;
    bool bios_needs_build;
    bool openbios_available;
    char bios_status[256];
    bool bios_switch_prompt;
    bool bios_switch_from_setup;
    char bios_pending_path[512];
    bool bios_previous_saved;
    char bios_previous_path[512];
    bool bios_not_ready_prompt;
    bool job_running;
    float job_progress;                // -1 indeterminate
    float job_progress_total;
    float job_spinner;
    char job_title[128];
    char job_status[256];
    char job_error[640];
    char job_error_seen[640];
    int32_t job_error_flash;
    bool credits_open;
    bool lobby_auto_connect;
    int32_t lobby_source;              // 1 LAN/Direct IP, 2 online

    // Group 13: netplay lobby defaults
    char lobby_player_name[64];
    char lobby_url[256];
    char lobby_name[96];
    char lobby_port_text[16];
    char lobby_public_address_text[64];
    char lobby_room_name[96];
    bool lobby_name_custom;
    char direct_address_text[64];
    char direct_port_text[16];
    int32_t lobby_selected;
    int32_t lobby_counter_a;
    int32_t lobby_counter_b;
    int32_t netplay_input_delay;
    int32_t netplay_prediction;
    bool netplay_rollback;
    int32_t netplay_room_size;
    char lobby_status[160];

    // Group 14: players' devices and binding texts
    int32_t pad_instance[8];
    char device_names[8][64];
    int32_t player_mouse_device[8];
    int32_t player_mouse_port[8];
    bool capture_active;
    int32_t capture_target;
    int32_t capture_slot;
    bool capture_gamepad;
    bool capture_shortcut_mode;
    bool capture_accepts_mouse;
    bool map_all_active;
    bool capture_wait_release;
    int32_t map_all_step;
    bool camera_capture_active;
    int32_t camera_capture_action;
    bool hotkey_capture_active;
    int32_t hotkey_capture_action;
    bool gyro_wanted;
    char key_labels[8][24][32];
    char key_labels_alt[8][24][32];
    char pad_labels[8][24][32];
    char pad_labels_extra[8][24][32];
    char nes_hotkey_labels[12][32];
    char shortcut_labels[21][32];

    // Group 15: page and dialog state of the shell and the content pages
    const char *credits_text;
    bool assist_tools_offered;
    bool controller_hidden;
    bool quick_mods_offered;
    bool quick_mods_beside_cards;
    bool settings_saved_note;
    char image_identity_code[32];      // "--" when not identified
    char extracted_file_name[256];
    char battery_save[1024];
    const char *password_label;
    const char *password_label_alt;
    bool first_run_setup_offered;
    bool prepare_available;
    const char *prepare_step_title;
    const char *prepare_step_help;
    const char *prepare_button_label;
    bool prepare_uses_image;
    bool prepare_is_rebuild;
    bool prepared_image_required;
    bool prepared_image_ready;
    bool preparing_from_source;
    char project_root_path[512];
    char sdk_path[512];
    bool disc_layout_accepted;
    bool disc_header_ok;
    char disc_netplay_note[256];
    char bios_error[256];
    bool standalone_media;
    int32_t *system_options_value;
    int32_t (*system_options_fn)(int32_t value); // nonzero: the host stored the value
    const char *wad_title;
    char wad_status[256];
    const char *wad_help;
    bool wad_show_picture;
    char wad_pending_path[1024];
    char wad_path[1024];
    bool system_import_offered;
    bool system_data_present;
    bool common_key_required;
    bool common_key_selected;
    char *key_path;
    uint64_t key_path_size;
    const char *key_title;
    const char *key_help;
    const char *const *key_patterns;
    int32_t key_pattern_count;
    const char *key_filter_label;
    char key_error[256];
    const QuiCartridgeOps *cartridge_ops;
    bool save_request;
    int32_t save_request_image;
    int32_t save_request_slot;
    char save_request_path[1024];
    bool dlc_offered;
    const char *const *dlc_patterns;
    int32_t dlc_pattern_count;
    const char *dlc_filter_label;
    char dlc_path[512];
    char dlc_list_text[1024];
    int32_t dlc_failed;
    char dlc_failed_text[256];
    bool assist_mode;
    const char *host_shortcut_note;
    bool assist_shortcuts_offered;
    bool lobby_lan_room;
    int32_t lobby_mode;                // 1 LAN/Direct IP, 2 online
    bool lobby_list_requested;
    char host_password[64];
    char preferred_ip[64];
    QuiNetplayLocalAddress local_addresses[8];
    int32_t local_address_count;
    char room_address[96];
    bool host_lan_only;
    char join_password[64];
    bool manual_input_delay;
    bool manual_input_prediction;
    char public_ip[64];
    bool public_ip_asked;
    bool online_room_flag_a;
    bool online_room_flag_b;
    char relay_description[200];
    int32_t host_max_players;
    char lobby_chat_edit[256];
    int32_t lobby_chat_seen;
    int32_t lobby_chat_last;
    int32_t lobby_side_tab;
    bool lobby_chat_focus;
    char server_chat_edit[256];
    int32_t server_chat_seen;
    bool server_chat_focus;
    bool player_name_request;
    bool player_name_asked;
    char player_name_error[128];
    char lobby_name_error[128];
    bool host_lobby_request;
    bool join_lobby_request;
    bool join_direct_request;
    bool automatch_request;
    bool match_found_shown;
    bool lobby_settings_request;
    bool lobby_mods_request;
    bool network_settings_request;
    bool moderation_request;
    bool report_request;
    char report_line_id[40];
    char report_name[64];
    int32_t report_reason;
    char report_note[512];
    char report_status[160];
    bool netplay_card_switched_in;
    char netplay_card_path[512];
    bool netplay_card_read;
    int32_t netplay_card_verdict;
};

// ---------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------

// State record
void qui_model_init(QuiModel *model, const QuiGameSettings *host_settings, const QuiLaunchConfig *config,
                    const char *initial_image);
void qui_model_write_back(QuiModel *model, QuiGameSettings *host_settings);
void qui_model_destroy(QuiModel *model);

// BIOS check (the state record and the image choice run it)
void qui_model_resolve_bios(QuiModel *model);

// Console descriptors and platform registry
const QuiConsoleDescriptor *qui_console_descriptor_find(const QuiLaunchConfig *config);
int qui_platform_preset(const char *console_key, QuiLaunchConfig *config);
bool qui_platform_is_3ds(const char *key);
bool qui_platform_is_gb(const char *key);
bool qui_platform_is_gbc(const char *key);
bool qui_platform_is_genesis(const char *key);
bool qui_platform_is_nds(const char *key);
bool qui_platform_is_nes(const char *key);
bool qui_platform_is_vita(const char *key);
bool qui_platform_is_psx(const char *key);
bool qui_platform_is_snes(const char *key);
void qui_platform_set_keep_sdl(int keep);

// Run entries (the window's loop lives in the shell)
QuiRunResult qui_run_window(void *host_window, const char *title, QuiGameSettings *host_settings,
                            const QuiLaunchConfig *config, const char *asset_folder, const char *initial_image,
                            char *out_path, size_t out_size);
QuiRunResult qui_run_standalone(const char *title, QuiGameSettings *host_settings, const QuiLaunchConfig *config,
                       const char *asset_folder, const char *initial_image, char *out_path, size_t out_size);
bool qui_launch_commit(QuiModel *model);

// Game-image selection and identity
void qui_model_select_image_file(QuiModel *model, const char *path);
void qui_model_identify_image(QuiModel *model, const uint8_t *bytes, size_t size);
void qui_model_image_status_text(const QuiModel *model, char *out, size_t size);
size_t qui_model_image_details(const QuiModel *model, char *out, size_t size);
const char *qui_model_image_path(const QuiModel *model);
bool qui_model_image_verified(const QuiModel *model);
void qui_model_required_image_text(const QuiModel *model, char *out, size_t size);
bool qui_model_has_accepted_variant(const QuiModel *model);
bool qui_model_has_identity(const QuiModel *model);
int qui_model_game_image_count(const QuiModel *model);
bool qui_model_game_image_get(const QuiModel *model, int index, QuiGameImageEntry *out);
bool qui_model_game_images_ready(const QuiModel *model);
int qui_model_disc_index_for_path(const QuiModel *model, const char *path);
size_t qui_path_key(const char *path, char *out, size_t size);
void qui_model_identify_disc(QuiModel *model);
bool qui_path_is_sbi(const char *path);
uint64_t qui_stream_size(FILE *stream);
int qui_str_appendf(char *buffer, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Launcher files and safe file replacement
int qui_launcher_files_find_image(const QuiLaunchConfig *config, const char *initial_path, char *out, size_t size);
bool qui_launcher_files_read_pointer(const char *name, char *out, size_t size);
void qui_launcher_files_save(QuiModel *model);
void qui_launcher_files_save_rom_cfg(QuiModel *model);
void qui_launcher_files_write_pointer(const char *folder, const char *name, const char *content);
bool qui_exe_dir(char *out, size_t size);
bool qui_import_file_atomic(const char *source, const char *target);
bool qui_copy_file(const char *source, const char *target);
bool qui_copy_stream(FILE *input, FILE *output);
bool qui_make_parent_dirs(const char *path);
int qui_remove_file(const char *path);
bool qui_read_whole_file(const char *path, uint8_t **data, size_t *size);

// Play readiness and launch request
void qui_model_request_launch(QuiModel *model);
bool qui_model_launch_pending(const QuiModel *model);
bool qui_model_take_launch_request(QuiModel *model);
void qui_model_finish_launch(QuiModel *model, bool ok);
bool qui_model_setup_ready(const QuiModel *model);
void qui_model_finish_setup(QuiModel *model);
bool qui_model_can_start(const QuiModel *model);
bool qui_model_mods_editable(const QuiModel *model);
const char *qui_model_launch_image_path(const QuiModel *model);
void qui_model_set_page(QuiModel *model, int page);
void qui_model_configure_player(QuiModel *model, int player);
bool qui_model_take_new_error(QuiModel *model);

// Settings value tables, cyclers and labels
void qui_model_cycle_antialiasing(QuiModel *model);
void qui_model_cycle_aspect(QuiModel *model);
void qui_model_cycle_screen_layout(QuiModel *model);
void qui_model_cycle_fmv_filter(QuiModel *model);
void qui_model_cycle_sample_rate(QuiModel *model);
void qui_model_cycle_present_target(QuiModel *model);
void qui_model_cycle_language(QuiModel *model);
void qui_model_cycle_rewind_depth(QuiModel *model);
void qui_model_cycle_rewind_interval(QuiModel *model);
void qui_model_cycle_scaling_filter(QuiModel *model);
void qui_model_cycle_screen_model(QuiModel *model);
void qui_model_cycle_supersampling(QuiModel *model);
int qui_model_cycle_internal_resolution(QuiModel *model);
void qui_model_cycle_texture_filter(QuiModel *model);
const char *qui_model_antialiasing_label(const QuiModel *model);
const char *qui_model_aspect_label(const QuiModel *model);
const char *qui_model_screen_layout_label(const QuiModel *model);
const char *qui_model_fmv_filter_label(const QuiModel *model);
const char *qui_model_sample_rate_label(const QuiModel *model);
const char *qui_model_present_target_label(const QuiModel *model);
const char *qui_model_language_label(const QuiModel *model);
const char *qui_model_rewind_depth_label(const QuiModel *model);
const char *qui_model_rewind_interval_label(const QuiModel *model);
const char *qui_model_scaling_filter_label(const QuiModel *model);
const char *qui_model_screen_model_label(const QuiModel *model);
const char *qui_model_supersampling_label(const QuiModel *model);
const char *qui_model_internal_resolution_label(const QuiModel *model);
const char *qui_model_texture_filter_label(const QuiModel *model);
const char *qui_model_fullscreen_mode_label(const QuiModel *model);
const char *qui_model_vsync_mode_label(const QuiModel *model);
const char *qui_model_audio_device_label(const QuiModel *model);
int qui_model_scanline_strength(const QuiModel *model);
typedef void (*QuiCycleFn)(QuiModel *model);
typedef const char *(*QuiLabelFn)(const QuiModel *model);
typedef void (*QuiMeasureFn)(const char *label, void *user);
int qui_model_measure_cycle_labels(const QuiModel *model, QuiCycleFn cycle, QuiLabelFn label, QuiMeasureFn measure,
                                   void *user);

// Setting toggles and setters
void qui_model_toggle_integer_scale(QuiModel *model);
void qui_model_toggle_linear_filter(QuiModel *model);
void qui_model_toggle_vsync(QuiModel *model);
void qui_model_toggle_rewind(QuiModel *model);
void qui_model_toggle_hd_pack(QuiModel *model);
void qui_model_toggle_frame_interpolation(QuiModel *model);
void qui_model_toggle_frame_blend(QuiModel *model);
void qui_model_toggle_affine_smoothing(QuiModel *model);
void qui_model_toggle_auto_quality(QuiModel *model);
void qui_model_toggle_skip_fmv(QuiModel *model);
void qui_model_toggle_hq_spu(QuiModel *model);
void qui_model_toggle_msu1(QuiModel *model);
void qui_model_toggle_scanlines(QuiModel *model);
void qui_model_toggle_record_replay(QuiModel *model);
void qui_model_toggle_virtual_stylus(QuiModel *model);
void qui_model_toggle_mouse_invert_x(QuiModel *model);
void qui_model_toggle_mouse_invert_y(QuiModel *model);
void qui_model_toggle_zapper_crosshair(QuiModel *model);
void qui_model_toggle_zapper_mouse(QuiModel *model);
void qui_model_toggle_skip_launcher(QuiModel *model);
void qui_model_set_window_scale(QuiModel *model, int scale);
void qui_model_set_fullscreen_mode(QuiModel *model, int mode);
void qui_model_step_volume(QuiModel *model, int delta);
void qui_model_set_vsync_mode(QuiModel *model, int mode);
void qui_model_set_run_ahead(QuiModel *model, int frames);
void qui_model_set_scanline_strength(QuiModel *model, int value);
void qui_model_set_gyro_sensitivity(QuiModel *model, float value);
void qui_model_set_mouse_sensitivity(QuiModel *model, float value);
void qui_model_set_mouse_button(QuiModel *model, int button, int index);
void qui_model_set_audio_device(QuiModel *model, const char *name);
void qui_model_set_hd_pack_dir(QuiModel *model, const char *path);
void qui_model_set_custom_shader(QuiModel *model, const char *path);
void qui_model_clear_custom_shader(QuiModel *model);
void qui_model_skip_launcher_confirm(QuiModel *model);
void qui_model_skip_launcher_cancel(QuiModel *model);
void qui_model_set_solar_fixed(QuiModel *model, int flag);
void qui_model_set_solar_level(QuiModel *model, int level);
void qui_model_set_solar_full_sun(QuiModel *model, int value);
void qui_model_set_solar_postal_code(QuiModel *model, const char *text);
void qui_model_set_solar_country(QuiModel *model, const char *text);
bool qui_model_has_virtual_stylus(const QuiModel *model);
bool qui_model_virtual_stylus_on(const QuiModel *model);
bool qui_model_has_record_replay(const QuiModel *model);
const char *qui_model_record_replay_hint(const QuiModel *model);

// Restore defaults
bool qui_model_has_default_settings(const QuiModel *model);
void qui_model_request_restore_defaults(QuiModel *model);
void qui_model_dismiss_restore_defaults(QuiModel *model);
void qui_model_restore_default_settings(QuiModel *model);
void qui_model_reset_shortcuts(QuiModel *model);
void qui_model_reset_player_bindings(QuiModel *model, int player);

// Players and input sources
int qui_model_player_count(const QuiModel *model);
int qui_model_player_tab_count(const QuiModel *model);
int qui_model_player_tab(const QuiModel *model);
void qui_model_set_player_tab(QuiModel *model, int tab);
int qui_model_tab_player(const QuiModel *model, int tab);
void qui_model_set_player_source(QuiModel *model, int player, int kind, int device_index, const char *name,
                                 const char *guid);
void qui_model_select_player_source(QuiModel *model, int player, int kind, int device_index, const char *name,
                                    const char *guid);
void qui_model_assign_gamepad(QuiModel *model, int player, const QuiPadInfo *pad);
void qui_model_set_player_deadzone(QuiModel *model, int player, int value);
void qui_model_set_keyboard_mouse(QuiModel *model, int flag);
const char *qui_model_player_source_label(const QuiModel *model, int player);
const QuiFixedController *qui_model_host_controller(const QuiModel *model, int player);
void qui_model_match_gamepads(QuiModel *model, const QuiPadInfo *pads, int count);
void qui_model_sync_pad_type(QuiModel *model, int player);

// Image preparation, build jobs and patches
void qui_model_set_image(QuiModel *model, const char *path);
void qui_model_set_game_image(QuiModel *model, int index, const char *path);
void qui_model_set_rom_patch(QuiModel *model, const char *path);
void qui_model_toggle_rom_patch(QuiModel *model);
void qui_model_clear_rom_patch(QuiModel *model);
void qui_model_set_msu1_path(QuiModel *model, const char *path);
int qui_model_set_msu1_soundtrack(QuiModel *model, const char *name);
bool qui_model_soundtrack_get(const QuiModel *model, int index, QuiSoundtrack *out);
void qui_model_msu1_patch_skip(QuiModel *model);
void qui_model_ask_fmv_optimize(QuiModel *model);
void qui_model_dismiss_fmv_optimize(QuiModel *model);
void qui_model_dismiss_fmv_timing(QuiModel *model);

// Netplay texts, mod presets and small services
bool qui_model_netplay_ready(const QuiModel *model);
int qui_model_netplay_max_players(const QuiModel *model, bool lan);
const char *qui_netplay_start_error_text(const char *code, bool host_relay);
int qui_model_preset_count(const QuiModel *model, const char *package);
bool qui_model_preset_get(const QuiModel *model, int index, ModPresetInfo *out);
int qui_model_apply_preset(QuiModel *model, const char *name);
const char *qui_model_vsync_override_mod(const QuiModel *model);
bool qui_model_attach_peripheral(QuiModel *model, int row, const QuiPeripheralRequest *request);
const char *qui_model_game_dir(const QuiModel *model);
int64_t qui_file_size(const char *path);
float qui_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin);

// Theme and asset root
QuiTheme qui_theme_family(const char *console_key);
QuiTheme qui_theme_resolve(const char *console_key);
void qui_theme_load_game_ini(const char *asset_folder);
int qui_theme_read_file(const char *path);
size_t qui_asset_root(const char *folder, char *out, size_t size);
bool qui_dir_exists(const char *path);
void qui_set_asset_root(const char *folder);   // the shell's asset folder (null clears it)

// Services of the other console editions (memory cards, BIOS, discs, importer, saves,
// PlayStation pads, renderer lists).
#include "launcher/model/console_services.h"
