// Match start with its automatic input delay and prediction, taking the match
// record, the table's status codes, the footer's Host Lobby, the "netplay:"
// developer-script commands and the small shared services of the netplay pages.
#include "launcher/pages/netplay.h"

#include "launcher/model/text_util.h"
#include "launcher/services/emoji.h"
#include "launcher/services/net_probe.h"
#include "launcher/services/script_driver.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Falls back to "ROM" when the model has no noun or an empty one, so the refusal texts in
// qui_netplay_take_launch always have a word to print.
const char *media_noun(const QuiModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A whole base-10 number in lo..hi, else false.
bool parse_whole(const char *text, int lo, int hi, int *out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Text after the digits, as in "3x", leaves *end non-zero and is refused. A number too large
    // for long comes back from strtol as LONG_MAX, which is above the limits used here (64, 4 and
    // 60000), so it fails the range test instead of wrapping in the cast to int.
    if (!end || *end || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

// The backend's own answer wins. Without that operation the model's LAN room flag, which the
// "host=" and "join=" commands set, stands in for it.
bool in_room(const QuiModel *m, const QuiNetplayOps *np)
{
    return np->in_room ? np->in_room(np->user) : m->lobby_lan_room;
}

bool auto_delay(const QuiModel *m) { return !m->manual_input_delay; }

// Gives -1 when the backend cannot report its delay. The debug lines print this beside the model's
// value so that a difference between the two shows up.
int backend_delay(const QuiNetplayOps *np) { return np->input_delay_get ? np->input_delay_get(np->user) : -1; }

int host_players(QuiModel *m)
{
    // The limit depends on whether the room is LAN or online, and 8 is the ceiling in both cases.
    const int limit = std::min(8, qui_model_netplay_max_players(m, m->host_lan_only));
    // The upper bound is kept at 2 or more so that the clamp range stays valid even when the model
    // reports a single player. With a limit of 4, a stored value of 6 becomes 4. The result is
    // stored back in the model.
    m->host_max_players = qui_clamp_int(m->host_max_players, 2, std::max(2, limit));
    return m->host_max_players;
}

} // namespace

// Yields null when the model is missing, netplay is switched off or no backend is attached.
// Callers test this one pointer instead of the three conditions, then still test each optional
// operation before calling it.
const QuiNetplayOps *qui_netplay_ops(const QuiModel *m)
{
    return m && m->netplay_enabled && m->netplay ? m->netplay : nullptr;
}

const char *qui_netplay_signed_in_name(const QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    // State 2 is the one treated as signed in. In other states, or when the backend lacks either
    // operation, there is no account name and callers fall back to the typed player name.
    if (!np || !np->signin_state || np->signin_state(np->user) != 2 || !np->signed_in_name)
        return nullptr;
    const char *name = np->signed_in_name(np->user);
    return name && *name ? name : nullptr;
}

const char *qui_netplay_display_name(const QuiModel *m)
{
    const char *signed_in = qui_netplay_signed_in_name(m);
    return signed_in ? signed_in : m->settings.player_name;
}

// Takes the slowest peer, because the input delay has to suit the worst connection in the room.
// The local member is skipped. With no peers, or none with a positive time, the result is 0.
int qui_lobby_max_peer_rtt(QuiModel *m, const QuiNetplayOps *np)
{
    (void)m;
    if (!np || !np->member_count || !np->member_get)
        return 0;
    int best = 0;
    const int n = np->member_count(np->user);
    for (int i = 0; i < n; ++i) {
        QuiNetplayMember mem;
        std::memset(&mem, 0, sizeof mem);
        if (np->member_get(np->user, i, &mem) && !mem.local && mem.rtt_ms > best)
            best = mem.rtt_ms;
    }
    return best;
}

// Turns a round trip in milliseconds into a delay in frames. Rollback uses a step table from 4 to
// 10 frames, since prediction hides part of the latency, while delay-sync has to wait for the
// remote input and so grows with the round trip up to 20.
int qui_netplay_auto_input_delay(int rtt, bool rollback)
{
    // A negative time is handled as 0, giving 4 frames in either mode.
    if (rtt < 0)
        rtt = 0;
    if (rollback) {
        if (rtt < 50)
            return 4;
        if (rtt < 80)
            return 5;
        if (rtt < 120)
            return 7;
        if (rtt < 160)
            return 8;
        if (rtt < 200)
            return 9;
        return 10;
    }
    // Delay-sync covers the whole input round trip in 60 Hz frames plus a jitter pad.
    if (rtt > 60000)
        rtt = 60000;
    // Adding 999 rounds the division up. For 100 ms, 6000 + 999 over 1000 gives 6 frames, and the
    // pad of 3 makes 9. The cap on rtt above keeps the multiplication within int.
    int frames = (rtt * 60 + 999) / 1000;
    if (frames < 1)
        frames = 1;
    // From 17 frames on the result stays at 20: 283 ms gives 17 + 3, and 284 ms gives 18 frames,
    // which is held at 20 as well.
    return frames <= 17 ? frames + 3 : 20;
}

// Allows four frames more than the delay, kept within 6 to 16. A delay of 4 gives 8, a delay of 10
// gives 14, and a delay of 20 would give 24 but is cut to 16.
int qui_netplay_auto_prediction(int input_delay) { return qui_clamp_int(std::max(input_delay, 2) + 4, 6, 16); }

// Settles the settings in order of dependence: the rollback mode first, then the delay that
// depends on it, then the prediction that depends on the delay. Only then is the backend asked to
// start. True means that the backend accepted the start, not that the game is already launching.
bool qui_lobby_start_match(QuiModel *m, const QuiNetplayOps *np)
{
    if (!np)
        return false;
    if (np->rollback_set)
        np->rollback_set(np->user, m->netplay_rollback);
    // Reads the mode back after setting it, since the backend may hold a different value, and the
    // delay and prediction below must be computed for the mode really in force.
    if (np->rollback_get)
        m->netplay_rollback = np->rollback_get(np->user);
    const int rtt = qui_lobby_max_peer_rtt(m, np);
    // A delay chosen by hand is left as it is. Otherwise the value goes to both the model and the
    // backend, so the room page and the match agree.
    if (!m->manual_input_delay && np->input_delay_set) {
        m->netplay_input_delay = qui_netplay_auto_input_delay(rtt, m->netplay_rollback);
        np->input_delay_set(np->user, m->netplay_input_delay);
    }
    // Prediction matters in rollback mode alone. It is derived from the model's delay, whether
    // that was set by hand or just computed, so this must stay after the delay step.
    if (m->netplay_rollback && !m->manual_input_prediction && np->prediction_set) {
        m->netplay_prediction = qui_netplay_auto_prediction(m->netplay_input_delay);
        np->prediction_set(np->user, m->netplay_prediction);
    }
    // A backend that cannot report missing mods counts as having none missing. The ready state is
    // sent before match_start so that the request is judged with it in place.
    if (np->set_mods_ready)
        np->set_mods_ready(np->user, !np->lobby_mods_missing || np->lobby_mods_missing(np->user) == 0);
    if (!np->match_start || np->match_start(np->user, &m->settings) != 0) {
        qui_copy_into(m->lobby_status,
                      qui_text("Could not start lobby (need at least two players, or server rejected start)."));
        return false;
    }
    m->lobby_status[0] = '\0';
    // If the launch record is ready at once it is taken in this same call, and any refusal text
    // that qui_netplay_take_launch writes stays in lobby_status. Otherwise a progress text is
    // shown while the match is being set up.
    if (np->launch_ready && np->launch_ready(np->user))
        qui_netplay_take_launch(m);
    else
        qui_copy_into(m->lobby_status, qui_text("Starting match…"));
    return true;
}

// Turns a ready match into a launch: fetch the record, check that a game is selected, prepare the
// mods, store the record in the settings, acknowledge it, then set run_result. Each early return
// leaves run_result alone, so the launcher stays open.
void qui_netplay_take_launch(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->launch_take)
        return;
    QuiNetplayMatch match;
    std::memset(&match, 0, sizeof match);
    // A record with enabled at 0 is treated as no match, which also covers a take that leaves the
    // cleared record untouched.
    if (!np->launch_take(np->user, &match) || match.enabled == 0)
        return;
    if (!qui_model_can_start(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media_noun(m));
        std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Cannot start: select your %s first."),
                      media_noun(m));
        // This refusal is acknowledged, unlike the mod failure below, so the backend does not keep
        // offering a match that cannot run without a selected game.
        if (np->launch_ack)
            np->launch_ack(np->user);
        return;
    }
    const QuarnModProvider *mods = m->mods;
    // A result of 0 means failure. A launcher without a mod provider, or a provider without this
    // operation, goes straight on.
    if (mods && mods->prepare_online && mods->prepare_online(mods->context, qui_model_image_path(m)) == 0) {
        // Not acknowledged: the table keeps the match ready, so the next frame tries again.
        qui_mods_report_error(m);
        std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Cannot start: %s"),
                      m->status_line[0] ? m->status_line
                                        : qui_text("this lobby's mods could not be applied on this machine."));
        return;
    }
    // The record is stored before the acknowledgement and before run_result, so the settings are
    // complete by the time the launch is signalled.
    m->settings.netplay_match = match;
    if (qui_script_active())
        std::fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", match.input_delay_frames,
                     match.local_slot, match.enabled);
    if (np->launch_ack)
        np->launch_ack(np->user);
    m->run_result = 1;
}

// Turns the backend's pending status code into text or into a dialog request. Two codes reopen an
// input dialog, start errors and the cooldown have their own wording, and the rest go through the
// table. A null or empty code changes nothing, so an earlier message stays up.
void qui_netplay_status_message(QuiModel *m, const QuiNetplayOps *np)
{
    if (!np || !np->status_code)
        return;
    const char *code = np->status_code(np->user);
    if (!code || !*code)
        return;
    struct Row {
        const char *code, *text;
    };
    static const Row rows[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy quarn-net-server main."},
        {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files",
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    };
    // Clearing the stored name and raising the request makes the user enter another one, with the
    // error shown in that dialog rather than in the lobby status.
    if (std::strcmp(code, "name_rejected") == 0) {
        qui_copy_into(m->player_name_error, qui_text("That name can't be used. Please pick another one."));
        m->settings.player_name[0] = '\0';
        m->player_name_request = true;
        m->player_name_asked = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        qui_copy_into(m->lobby_name_error, qui_text("That lobby name can't be used. Please rename the lobby."));
        m->host_lobby_request = true;
    } else if (const char *start =
                   qui_netplay_start_error_text(code, np->host_relay_mode && np->host_relay_mode(np->user))) {
        qui_copy_into(m->lobby_status, qui_text(start));
    } else if (std::strcmp(code, "cooldown") == 0) {
        const char *why = np->matchmaking_error ? np->matchmaking_error(np->user) : nullptr;
        std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Matchmaking: %s"),
                      why && *why ? why : qui_text("Cooldown For Declining"));
    } else {
        const char *text = nullptr;
        for (const Row &r : rows)
            if (std::strcmp(code, r.code) == 0)
                text = r.text;
        // A code missing from the table is printed as it is, so a newer server's error is still
        // visible to the user.
        if (text)
            qui_copy_into(m->lobby_status, qui_text(text));
        else
            std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Lobby error: %s"), code);
    }
    // Cleared once handled, so the same code is not reported again on the next call and does not
    // reopen a dialog the user has closed.
    if (np->status_clear)
        np->status_clear(np->user);
}

// Checks what hosting needs, prepares the fields of the Host Lobby modal and raises its request
// flag last. The popup itself is opened by qui_netplay_host_lobby_modal when it sees that flag.
void qui_netplay_host_lobby_begin(QuiModel *m)
{
    if (!qui_model_netplay_ready(m)) {
        qui_copy_into(m->lobby_status, m->disc_netplay_note[0] ? m->disc_netplay_note
                                                               : qui_text("Mount the supported .cue dump before hosting."));
        return;
    }
    const char *signed_in = qui_netplay_signed_in_name(m);
    // Without an account name or a typed one, the name editor opens instead and hosting is not
    // resumed here; the user has to choose Host Lobby again.
    if (!signed_in && !m->settings.player_name[0]) {
        qui_netplay_name_edit_begin(m);
        return;
    }
    m->host_lan_only = m->lobby_mode == 1;
    if (!m->host_lan_only)
        qui_netplay_connect(m);
    qui_netplay_refresh_local_addresses(m);
    // A name already present is kept, so a title the user typed survives reopening the dialog. The
    // password is cleared each time instead.
    if (!m->lobby_name[0])
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", signed_in ? signed_in : m->settings.player_name);
    m->host_password[0] = '\0';
    m->host_lobby_request = true;
}

// Looks first for the member marked local, then for one whose name matches the player's. A
// negative slot is replaced by the member's index, and 0 is the answer when nothing matches.
int qui_netplay_local_slot(const QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->member_count || !np->member_get)
        return 0;
    const int n = np->member_count(np->user);
    for (int i = 0; i < n; ++i) {
        QuiNetplayMember mem;
        std::memset(&mem, 0, sizeof mem);
        if (np->member_get(np->user, i, &mem) && mem.local)
            return mem.slot >= 0 ? mem.slot : i;
    }
    const char *name = m->settings.player_name;
    if (!name[0] && np->default_player_name)
        name = np->default_player_name(np->user);
    if (!name || !*name)
        return 0;
    for (int i = 0; i < n; ++i) {
        QuiNetplayMember mem;
        std::memset(&mem, 0, sizeof mem);
        if (!np->member_get(np->user, i, &mem))
            continue;
        // The name is terminated by hand before strcmp, in case the backend filled the whole
        // array.
        mem.name[sizeof mem.name - 1] = '\0';
        if (mem.name[0] && std::strcmp(mem.name, name) == 0)
            return mem.slot >= 0 ? mem.slot : i;
    }
    return 0;
}

// Returns -1 when the console is not "psx" and the card does not apply, 0 when there is no usable
// card, and 1 when there is. A card that has not been read yet counts as 1, so it is not reported
// as bad before the check has run.
int qui_netplay_local_card_state(const QuiModel *m)
{
    if (!m->console || !m->console->id || std::strcmp(m->console->id, "psx") != 0)
        return -1;
    if (m->settings.card_inserted[0] < 0)
        return 0;
    if (m->netplay_card_read)
        return m->netplay_card_verdict == 1 ? 1 : 0;
    return 1;
}

// Draws a two-letter country code as a flag or, where no flag can be drawn, as muted text such as
// [US]. Anything whose first two characters are not letters draws nothing and does not move the
// cursor.
void qui_flag_text(const QuiTheme *t, const char *code)
{
    if (!code || std::strlen(code) < 2)
        return;
    const char a = char(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = char(std::toupper(static_cast<unsigned char>(code[1])));
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    const char *backend = qui_emoji_backend_name();
    // The "directwrite" backend is left out because the Windows emoji font has no country flags.
    // With it, a flag is drawn only if the flag sheet holds one.
    const bool emoji = qui_emoji_available() && !(backend && std::strcmp(backend, "directwrite") == 0);
    if (emoji || qui_flag_sheet_has(a, b)) {
        char utf8[9] = {};
        // Unicode builds a flag from two regional indicator symbols, with U+1F1E6 standing for A.
        // "US" becomes U+1F1FA and U+1F1F8. Each takes four UTF-8 bytes, so the buffer of 9 holds
        // both and the terminator.
        int n = qui_utf8_encode(0x1F1E6u + unsigned(a - 'A'), utf8);
        n += qui_utf8_encode(0x1F1E6u + unsigned(b - 'A'), utf8 + n);
        utf8[n] = '\0';
        char encoded[32];
        qui_emoji_encode_text(utf8, encoded, sizeof encoded);
        ImGui::TextUnformatted(encoded);
        if (ImGui::IsItemHovered())
            qui_tooltip("%c%c", a, b);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
        ImGui::Text("[%c%c]", a, b);
        ImGui::PopStyleColor();
    }
    ImGui::SameLine(0, 6);
}

// ---------------------------------------------------------------------------
// "netplay:" commands of the developer script.

int qui_netplay_script_command(QuiModel *m, const char *c)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !c)
        return -1;
    // Polling first lets the member, chat and round-trip tests below see current data.
    if (np->poll)
        np->poll(np->user);
    const bool room = in_room(m, np);

    if (starts_with(c, "panel=")) {
        const QuiCartridgeOps *cart = m->cartridge_ops;
        if (!cart || !cart->transfer_pak)
            return -1;
        if (std::strcmp(c + 6, "cartridges") == 0)
            m->lobby_side_tab = 0;
        else if (std::strcmp(c + 6, "chat") == 0)
            m->lobby_side_tab = 1;
        else
            return -1;
        return 1;
    }
    if (starts_with(c, "chat=")) {
        if (!m->lobby_lan_room || !np->chat_send)
            return -1;
        return np->chat_send(np->user, c + 5) == 0 ? 1 : -1;
    }
    if (starts_with(c, "wait-chat=")) {
        int n = 0;
        if (!parse_whole(c + 10, 1, 64, &n) || !np->chat_count)
            return -1;
        return np->chat_count(np->user) >= n ? 1 : 0;
    }
    if (std::strcmp(c, "leave") == 0) {
        if (!room)
            return -1;
        qui_lobby_leave(m, np);
        return 1;
    }
    if (starts_with(c, "host=")) {
        const char *address = c + 5;
        // The length test makes the address fit addr with its terminator, and the port is probed
        // before any setting is sent to the backend.
        if (!np->lobby_create || !qui_model_netplay_ready(m) || std::strlen(address) >= 96 ||
            !qui_net_udp_port_free(qui_net_addr_port(address)))
            return -1;
        // The tuning values go in before lobby_create, the same order as in
        // qui_netplay_host_lobby_create.
        if (np->rollback_set)
            np->rollback_set(np->user, m->netplay_rollback);
        if (np->prediction_set)
            np->prediction_set(np->user, m->netplay_prediction);
        if (np->input_delay_set)
            np->input_delay_set(np->user, m->netplay_input_delay);
        const int players = host_players(m);
        char addr[96];
        qui_copy_into(addr, address);
        if (np->lobby_create(np->user, "Native LAN check", addr, "", &m->settings, 1, players) != 0)
            return -1;
        m->lobby_mode = 1;
        m->lobby_list_requested = false;
        m->lobby_status[0] = '\0';
        qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
        m->lobby_lan_room = true;
        m->host_lan_only = true;
        m->netplay_room_size = players;
        qui_copy_into(m->room_address, addr);
        std::fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", np->in_room && np->in_room(np->user) ? 1 : 0,
                     auto_delay(m) ? 1 : 0);
        return 1;
    }
    if (starts_with(c, "join=")) {
        const char *arg = c + 5;
        const char *comma = std::strchr(arg, ',');
        // Expects "address,bind" with neither side oversized. The address may have 1 to 95
        // characters, which fits its buffer of 96, and with the "lan:" prefix it fits target as
        // well.
        if (!np->lobby_join || !qui_model_netplay_ready(m) || !comma || comma == arg || comma - arg > 95 ||
            std::strlen(comma + 1) >= 64)
            return -1;
        char address[96], target[128];
        std::snprintf(address, sizeof address, "%.*s", int(comma - arg), arg);
        std::snprintf(target, sizeof target, "lan:%s", address);
        if (np->lobby_join(np->user, target, "", comma + 1) != 0)
            return -1;
        m->lobby_list_requested = false;
        m->lobby_mode = 1;
        m->lobby_status[0] = '\0';
        qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
        m->lobby_lan_room = true;
        m->host_lan_only = true;
        m->netplay_room_size = qui_model_netplay_max_players(m, true);
        qui_copy_into(m->room_address, address);
        return 1;
    }
    if (starts_with(c, "wait-players=")) {
        int n = 0;
        if (!parse_whole(c + 13, 2, 4, &n))
            return -1;
        if (!room || !np->member_count)
            return 0;
        return np->member_count(np->user) == n ? 1 : 0;
    }
    if (starts_with(c, "wait-rtt=")) {
        int ms = 0;
        if (!parse_whole(c + 9, 0, 60000, &ms))
            return -1;
        if (!room || !np->member_count)
            return 0;
        int peers = 0, best = 0;
        const int n = np->member_count(np->user);
        for (int i = 0; i < n; ++i) {
            QuiNetplayMember mem;
            std::memset(&mem, 0, sizeof mem);
            if (np->member_get && np->member_get(np->user, i, &mem) && !mem.local) {
                ++peers;
                best = std::max(best, mem.rtt_ms);
            }
        }
        // With no peer in the room this keeps waiting even for "wait-rtt=0", so the command also
        // proves that someone has joined.
        if (peers == 0 || best < ms)
            return 0;
        std::fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", peers, best,
                     auto_delay(m) ? 1 : 0, m->netplay_input_delay, backend_delay(np));
        return 1;
    }
    if (std::strcmp(c, "play") == 0) {
        if (!room)
            return 0;
        if (!np->is_host || !np->is_host(np->user))
            return -1;
        QuiLobbyRoom snap;
        qui_lobby_room_snapshot(m, np, &snap);
        // The conditions that can still change, such as a guest who is not ready or lacks files,
        // give 0 and are tried again. Not being the host gives -1 at once.
        if (snap.seated < 2 || snap.local_needs_game || snap.not_ready > 0 || snap.need_files > 0 ||
            snap.local_mod_files_needed > 0)
            return 0;
        // Measured here for the log line; qui_lobby_start_match takes its own measurement for the
        // delay.
        const int rtt = qui_lobby_max_peer_rtt(m, np);
        const bool ok = qui_lobby_start_match(m, np);
        std::fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", rtt,
                     auto_delay(m) ? 1 : 0, m->netplay_input_delay, backend_delay(np), m->netplay_rollback ? 1 : 0);
        return ok ? 1 : -1;
    }
    // Stays pending on each call, so the script remains at this step while the match is being set
    // up.
    if (std::strcmp(c, "wait-start") == 0)
        return 0;
    return -1;
}
