// The host's netplay operations (QuiNetplayOps) with the records its slots fill, and
// the 248-byte match record the settings block carries to the game. The NES host
// supplies no netplay table.
#pragma once

#include <stdint.h>

// Lays down the binary contract between launcher and host: fixed-size records and a table of
// function pointers that take a user value as their first argument. A getter fills a record
// supplied by the caller, and its text is stored in place, so a copied record does not depend on
// the host's memory. In the launch hand-over, launch_record_accept, launch_take and launch_ack are
// called in that order. Reordering members or resizing an array needs the same change on both
// sides.
struct QuiGameSettings;

// The match record handed to the game: 248 bytes the host fills and the launcher
// passes on whole; it reads only the four named fields.
struct QuiNetplayMatch {
    // Zero makes the hand-over treat the match as not settled, even when launch_take returned
    // true.
    int32_t enabled;
    int32_t local_slot;
    // Opaque bytes that place session_id at offset 140 (4 + 4 + 132); they must reach the game
    // unchanged.
    uint8_t host_data[132];
    uint32_t session_id;
    int32_t input_delay_frames;
    uint8_t host_data_tail[100];
};
// 4 + 4 + 132 + 4 + 4 + 100 = 248. No padding arises, because the lengths of both byte arrays are
// multiples of four.
static_assert(sizeof(QuiNetplayMatch) == 248, "the host's match record is 248 bytes");

// Filled by lobby_get. The lengths of the character arrays are divisible by four, so the integers
// stay aligned and the record takes 240 bytes without padding.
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

// member_get finds a member by list index, while member_move and member_kick take slot numbers, so
// pass those the slot field and not the index.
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

// Shared by room chat, server chat and QuiNetplayChatChannel, so a change here touches all three
// getters at once.
struct QuiNetplayChatMessage {
    char sender[64];
    char message_id[40];         // the server's id of the line (what a report names)
    char account_id[40];
    char text[256];
    int32_t from_local;
    int32_t system_notice;
    int32_t serial;
};

// Filled by local_address_get. The table has no count for these addresses, so the bool result is
// what tells whether an index gave one.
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

// id is the first member, so a pointer to the record also points at its id text; automatch_join
// takes an untyped pointer.
struct QuiNetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};

// automatch_offer_get takes no index, so a call describes a single offer, and
// automatch_offer_answer carries only the accept value.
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
    // Goes in as the first argument of the three calls. Their signatures equal those of the chat_
    // and server_chat_ slots, so either trio can be plugged in together with the table's user
    // value.
    void *user;
    int32_t (*send)(void *user, const char *text);
    int32_t (*count)(void *user);
    bool (*get)(void *user, int32_t index, QuiNetplayChatMessage *out);
};

// The host's netplay operations: user data first, then every slot in table order.
// A null slot is an operation not offered; slots the launcher never calls are opaque.
typedef void (*QuiNetplayUnused)(void);
// A slot's place is its identity: with user as position 0, lobby_url_get is 1 and the numbered
// slot names match their positions. With 8-byte pointers slot21 sits at byte 168. A member
// inserted in the middle would shift the later ones and make the launcher call the wrong function.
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
    // address is not const, unlike name and password, so the host may write to it; pass a writable
    // buffer, not a literal.
    int32_t (*lobby_create)(void *user, const char *name, char *address, const char *password,
                            QuiGameSettings *settings, int32_t lan_only, int32_t max_players);
    int32_t (*lobby_join)(void *user, const void *entry_or_address, const char *password, const char *bind_address);
    void (*lobby_leave)(void *user);
    bool (*in_room)(void *user);
    bool (*is_host)(void *user);
    int32_t (*member_count)(void *user);
    bool (*member_get)(void *user, int32_t index, QuiNetplayMember *out);
    int32_t (*member_move)(void *user, int32_t from_slot, int32_t to_slot);
    // Holds position 21; removing it would move launch_take and the other slots after it.
    QuiNetplayUnused slot21;
    QuiNetplayUnused slot22;
    void (*set_mods_ready)(void *user, bool ready);
    int32_t (*match_start)(void *user, QuiGameSettings *settings);
    bool (*launch_ready)(void *user);
    void (*launch_ack)(void *user);
    // The hand-over calls it only after launch_record_accept returned 0, with a zeroed record to
    // fill.
    bool (*launch_take)(void *user, QuiNetplayMatch *out);
    bool (*local_address_get)(void *user, int32_t index, QuiNetplayLocalAddress *out);
    void (*member_kick)(void *user, int32_t slot);
    // Gives the detail for a failed launch_take; a null or empty text just leaves the reason
    // shorter.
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
    // Looks a type up by index and hands its id back through id_out; connection_type_set takes
    // that id, not the index.
    const char *(*connection_type_name)(void *user, int32_t index, int32_t *id_out);
    int32_t (*connection_type_current)(void *user);
    void (*connection_type_set)(void *user, int32_t id);
    int32_t (*max_players)(void *user, int32_t lan);
    int32_t (*max_players_set)(void *user, int32_t count);
    // Zero means accepted. After a refusal the hand-over reports the text in error_out, or one of
    // its own when that is empty. No length is passed for record, so it must end with a zero byte.
    int32_t (*launch_record_accept)(void *user, const char *record, char *error_out, int32_t size);
    QuiNetplayUnused slot119;
    void (*browser_switch_b)(void *user, int32_t one);
    bool (*relay_description)(void *user, char *out, int32_t size);
    void (*local_ready_set)(void *user, bool ready);
    bool (*host_relay_mode)(void *user);
    void (*browser_switch_a)(void *user, int32_t one);
    // Position 125, the last: the table is 126 pointers, or 1008 bytes where a pointer takes 8.
    const char *(*connection_type_label)(void *user);
};
