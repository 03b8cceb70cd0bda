// The netplay pages: lobby browser and mode chooser, lobby room, the netplay
// modals, match start and the "netplay:" script commands, lobby mods, chat,
// match settings, identity and moderation. Everything goes through the host's
// QuiNetplayOps; without a table (or with the gate off) every entry does nothing.
#pragma once
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include <imgui.h>

#include <string>
#include <vector>

struct QuiTheme;

// The model's table when the netplay gate is open, else null.
const QuiNetplayOps *qui_netplay_ops(const QuiModel *model);

// --- Lobby browser and mode chooser -------------------------------------------
void qui_page_netplay_lobbies(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_mode(QuiModel *model, const QuiTheme *theme);
void qui_netplay_connect(QuiModel *model);
void qui_netplay_refresh(QuiModel *model);
void qui_netplay_join_selected(QuiModel *model);
void qui_netplay_refresh_local_addresses(QuiModel *model);
void qui_netplay_online_players(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops);
bool qui_netplay_mode_card(const QuiTheme *theme, const char *id, const char *title, const char *text, float width,
                           bool accent);
void qui_netplay_push_blocked_ids(QuiModel *model);
void qui_netplay_display_choice(QuiModel *model);
void qui_center_text_in_row(float row_height, float text_height);
// Forgets the process-wide browser state (first opening, blocked-list copy); tests only.
void qui_netplay_browser_reset();
// A joined row becomes the current room: LAN flag, address and seats.
void qui_netplay_room_from_row(QuiModel *model, const QuiNetplayLobbyEntry *row);

// --- Lobby room -----------------------------------------------------------------
struct QuiLobbyRoom {
    QuiNetplayMember seats[8];
    bool seat_taken[8];
    QuiNetplayMember spectators[4];
    bool spectator_taken[4];
    int seat_count;
    int spectator_capacity;
    int spectator_base_slot;
    int seated;
    int not_ready;
    char not_ready_names[160];
    int need_files;
    char need_files_text[256];
    int local_mod_files_needed;
    char local_mod_files_text[160];
    bool local_needs_game;
    bool local_is_host;
    bool two_console_link;
};

struct QuiLobbySeatGroup {
    const QuiNetplayMember *members;
    const bool *taken;
    int count;
    int base_slot;
    bool spectators;
    const char *prefix;
};

void qui_page_netplay_room(QuiModel *model, const QuiTheme *theme);
void qui_lobby_room_snapshot(QuiModel *model, const QuiNetplayOps *ops, QuiLobbyRoom *out);
void qui_lobby_room_footer(QuiModel *model, const QuiTheme *theme, float x, float y, float button_height, float width);
void qui_lobby_seat_tables(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops, const QuiLobbyRoom *room);
void qui_lobby_game_needed_modal(QuiModel *model, const QuiTheme *theme, const QuiLobbyRoom *room);
void qui_lobby_select_game(QuiModel *model);
void qui_lobby_leave(QuiModel *model, const QuiNetplayOps *ops);
// What a drop of the row with slot `from` on the row with slot `to` does (also the
// script's and the tests' way in); the groups are the room's seat tables.
void qui_lobby_drop(QuiModel *model, const QuiNetplayOps *ops, const QuiLobbySeatGroup *groups, int group_count,
                    int from_slot, int to_slot, bool local_is_host);
// Shell hooks of the main window.
void qui_lobby_footer_reset();
void qui_lobby_clear_pending_swaps(QuiModel *model);
void qui_lobby_clear_chat_focus(QuiModel *model);
bool qui_lobby_lan_room(const QuiModel *model);
// The settings-read flag of the match settings.
extern bool qui_lobby_settings_read;
// Seconds left of "Keep my seat" (0 when none).
int qui_lobby_decline_seconds_left();

// --- Modals -----------------------------------------------------------------------
void qui_netplay_modals(QuiModel *model, const QuiTheme *theme);
void qui_netplay_host_lobby_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_join_direct_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_join_password_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_automatch_modals(QuiModel *model, const QuiTheme *theme);
// The Host Lobby modal's Create, Join Direct's and Join Lobby's Join (the buttons' actions).
bool qui_netplay_host_lobby_create(QuiModel *model);
bool qui_netplay_join_direct(QuiModel *model);
bool qui_netplay_join_with_password(QuiModel *model);
const char *qui_netplay_host_lobby_error();
// A port text of digits alone whose value is 1..65535.
bool qui_netplay_port_text_valid(const char *text);

// --- Match start, launch, script commands -----------------------------------------
bool qui_lobby_start_match(QuiModel *model, const QuiNetplayOps *ops);
int qui_lobby_max_peer_rtt(QuiModel *model, const QuiNetplayOps *ops);
int qui_netplay_auto_input_delay(int rtt_ms, bool rollback);
int qui_netplay_auto_prediction(int input_delay);
void qui_netplay_take_launch(QuiModel *model);
int qui_netplay_script_command(QuiModel *model, const char *command);
void qui_netplay_status_message(QuiModel *model, const QuiNetplayOps *ops);
void qui_netplay_host_lobby_begin(QuiModel *model);
int qui_netplay_local_slot(const QuiModel *model);
const char *qui_netplay_display_name(const QuiModel *model);
int qui_netplay_local_card_state(const QuiModel *model);
void qui_flag_text(const QuiTheme *theme, const char *code);

// Opens the popup while the flag is set, centred when it first shows; false when it
// is not drawn this frame (a cleared flag closes it).
bool qui_netplay_begin_modal(const char *name, bool flag, float width = 0);

// The signed-in name when signed in (state 2) and not empty, else null.
const char *qui_netplay_signed_in_name(const QuiModel *model);

// --- Lobby mods and needed files ----------------------------------------------------
struct QuiLobbyNeededResource {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    ModResourceInfo resource;
};
void qui_lobby_mods_modal(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops, bool local_is_host);
void qui_lobby_mod_files_modal(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops, bool local_is_host);
void qui_lobby_needed_resources(std::vector<QuiLobbyNeededResource> *out, const QuiModel *model,
                                const QuiNetplayOps *ops);
std::string qui_lobby_needed_files_text(const QuiModel *model, const char *files);
bool qui_lobby_download_button(const char *id, float size, bool enabled, const QuiTheme *theme, const char *tooltip);
// Opens the file request of one needed resource; the chosen file goes to the mod service.

// --- Chat box, side tabs, cartridge panel ---------------------------------------------
void qui_netplay_chat_box(QuiModel *model, const QuiTheme *theme, const QuiNetplayChatChannel *channel, const char *id,
                          const char *title, const char *empty_text, const char *hint, const char *failure_text,
                          char *edit, size_t edit_size, int32_t *seen, bool *focus);
// Enter or Send of a chat box: trims, decodes and sends; false when nothing was sent.
bool qui_netplay_chat_send(QuiModel *model, const QuiNetplayChatChannel *channel, const char *failure_text, char *edit,
                           size_t edit_size);
void qui_lobby_chat_panel(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops, bool hide_title);
void qui_lobby_side_tabs(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops);
// The unread check of the side tabs: true when "Chat" has an unseen line.
bool qui_lobby_chat_unread(QuiModel *model, const QuiNetplayOps *ops);
void qui_cartridge_panel(QuiModel *model, bool always_open);

// --- Room information and match settings ---------------------------------------------
void qui_lobby_room_info(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops);
void qui_lobby_match_settings(QuiModel *model, const QuiTheme *theme, const QuiNetplayOps *ops, bool local_is_host);
void qui_lobby_read_match_settings(QuiModel *model, const QuiNetplayOps *ops);
void qui_lobby_text_field(const char *id, char *text, size_t size, const QuiTheme *theme);

// --- Identity, moderation, network settings --------------------------------------------
bool qui_netplay_signin_block(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_sign_in(QuiModel *model, const QuiTheme *theme);
void qui_netplay_player_name_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_name_edit_begin(QuiModel *model);
// "Save" of the Player Name modal; false when the name was refused (the modal stays).
bool qui_netplay_player_name_save(QuiModel *model);
void qui_netplay_player_menu(QuiModel *model, const QuiTheme *theme, const char *account_id, const char *name,
                             const char *line_id);
void qui_netplay_moderation_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_report_modal(QuiModel *model, const QuiTheme *theme);
bool qui_netplay_report_send(QuiModel *model);
void qui_netplay_network_settings_modal(QuiModel *model, const QuiTheme *theme);
void qui_netplay_network_settings_save(QuiModel *model);
void qui_netplay_settings_read(QuiModel *model);
void qui_netplay_settings_write(QuiModel *model);
// The settings file, relative to the current folder.
extern const char *const kQuiNetplaySettingsPath;

// Report reasons: the key sent and the label shown.
constexpr int kQuiReportReasonCount = 7;
const char *qui_report_reason_key(int index);
const char *qui_report_reason_label(int index);
