// The netplay modals of the main window: Host Lobby, Join Direct, Join Lobby (a
// locked row's password) and the automatch pair "Automatch" / "Match found".
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/services/net_probe.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

// The error line of the Host Lobby modal. It lives outside the model and keeps its text between
// frames: qui_netplay_host_lobby_create writes it, the modal draws it, and it is emptied on
// success, on Cancel and while the popup is closed with no request pending.
char host_error[160];

// ImGui calls this for each typed character; 0 keeps the character and 1 drops it.
int digits_filter(ImGuiInputTextCallbackData *d)
{
    // The bound comes first because isdigit is defined only for unsigned char values and EOF,
    // while EventChar can hold any typed character.
    return d->EventChar < 128 && std::isdigit(int(d->EventChar)) ? 0 : 1;
}

// The address field also carries the placeholders "Unavailable" and "Detecting...". They are not
// addresses, so Create Lobby stays disabled while one of them is shown.
bool advertised_ok(const char *ip)
{
    return ip[0] && std::strcmp(ip, "Unavailable") != 0 && std::strcmp(ip, "Detecting...") != 0;
}

// A backend without lobby types reports 0, the standard one-console lobby.
int lobby_type(const QuiNetplayOps *np) { return np->lobby_type_get ? np->lobby_type_get(np->user) : 0; }

bool connected(const QuiNetplayOps *np) { return np->is_connected && np->is_connected(np->user); }

} // namespace

// Accepts 1 to 65535 written in digits only. Signs, spaces and empty text are refused. Leading
// zeros pass, so "00080" is port 80.
bool qui_netplay_port_text_valid(const char *text)
{
    // At most five digits means at most 99999, so atoi below cannot overflow.
    if (!text || !*text || std::strlen(text) > 5)
        return false;
    for (const char *p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    const int v = std::atoi(text);
    return v >= 1 && v <= 65535;
}

// Points into the static buffer, so the text changes with the next attempt. It is an empty string,
// not null, when there is no error.
const char *qui_netplay_host_lobby_error() { return host_error; }

// Creates the lobby from the modal's fields. The steps go from name check to port probe, tuning
// and creation, and the model's room fields are written only after the backend reports success.
// False leaves the request flag set, so the modal stays open for another try.
bool qui_netplay_host_lobby_create(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return false;
    // A refused name is reported beside the name field through lobby_name_error, before any
    // connection is made or port probed.
    if (m->lobby_name[0] && np->name_rejected && np->name_rejected(np->user, m->lobby_name) != 0) {
        qui_copy_into(m->lobby_name_error, qui_text("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (!np->lobby_create)
        return false;
    const bool lan = m->host_lan_only;
    // A LAN lobby does not need the server, so the connection is requested for online lobbies
    // alone.
    if (!lan)
        qui_netplay_connect(m);
    char address[96];
    // Empty fields fall back to the loopback address and port 7777, so the address is always
    // complete. port_text repeats the port's fallback for the error messages.
    std::snprintf(address, sizeof address, "%s:%s",
                  m->lobby_public_address_text[0] ? m->lobby_public_address_text : "127.0.0.1",
                  m->lobby_port_text[0] ? m->lobby_port_text : "7777");
    const int port = qui_net_addr_port(address);
    const char *port_text = m->lobby_port_text[0] ? m->lobby_port_text : "7777";
    if (!lan) {
        // An online lobby may move to another port, because guests join it from the server's list.
        // The search starts at the requested port with a range of 32, and the address is rewritten
        // only if the result differs: with 7777 taken and 7778 free, it ends in ":7778".
        const int free_port = qui_net_find_free_udp_port(port, 32);
        if (free_port < 0 || (free_port != port && qui_net_addr_set_port(address, sizeof address, free_port) != 0)) {
            std::snprintf(host_error, sizeof host_error, qui_text("No free UDP port near %s. Try again."), port_text);
            return false;
        }
    } else if (!qui_net_udp_port_free(port)) {
        std::snprintf(host_error, sizeof host_error,
                      qui_text("Port %s is already in use. Choose a different port for this LAN lobby."), port_text);
        return false;
    }
    const int limit = std::max(2, std::min(8, qui_model_netplay_max_players(m, lan)));
    // Clamped again here because this function can run without the modal having adjusted the value
    // first. The range is 2 to the model's limit, never above 8.
    m->host_max_players = qui_clamp_int(m->host_max_players, 2, limit);
    const int players = m->host_max_players;
    // The backend gets rollback, prediction and delay before the lobby exists, so the lobby is
    // created with them in place.
    if (np->rollback_set)
        np->rollback_set(np->user, m->netplay_rollback);
    if (np->prediction_set)
        np->prediction_set(np->user, m->netplay_prediction);
    if (np->input_delay_set)
        np->input_delay_set(np->user, m->netplay_input_delay);
    const int r = np->lobby_create(np->user, m->lobby_name[0] ? m->lobby_name : "Netplay Lobby", address,
                                   m->host_password, &m->settings, lan ? 1 : 0, players);
    // The address is read again below, so it is terminated here whatever the call left in the
    // buffer.
    address[sizeof address - 1] = '\0';
    // A result of -4 is the port conflict seen at creation itself. It can occur although the probe
    // passed, since another program may take the port in between, and it shows the same texts as
    // the probes.
    if (r == -4) {
        std::snprintf(host_error, sizeof host_error,
                      qui_text(lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                                   : "No free UDP port near %s. Try again."),
                      port_text);
        return false;
    }
    if (r != 0) {
        qui_copy_into(host_error, qui_text("Could not create lobby."));
        return false;
    }
    // The port is taken from the address after creation, so the field, the saved settings and the
    // room page show the port really used rather than the one typed.
    const char *colon = std::strrchr(address, ':');
    qui_copy_into(m->lobby_port_text, colon ? colon + 1 : address);
    qui_copy_into(m->room_address, address);
    qui_copy_into(m->preferred_ip, m->lobby_public_address_text);
    // Written after the port and preferred address have been updated, so that the next session
    // starts from the values that worked.
    qui_netplay_settings_write(m);
    m->netplay_room_size = players;
    host_error[0] = '\0';
    // An online lobby created without a server connection is handled as a LAN room as well.
    m->lobby_lan_room = lan || !connected(np);
    m->host_lobby_request = false;
    return true;
}

// Draws the dialog and edits the model's fields directly, so text typed by the user outlives
// Cancel. Creating the lobby is left to qui_netplay_host_lobby_create.
void qui_netplay_host_lobby_modal(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    const char *name = "Host Lobby";
    const bool flag = np && m->host_lobby_request;
    // Drops an old error while the dialog is closed, so that it does not greet the user on the
    // next opening.
    if (!ImGui::IsPopupOpen(name) && !flag)
        host_error[0] = '\0';
    // The flag includes the test of np, and qui_netplay_begin_modal returns true only with the
    // flag set. Past this point np is therefore not null.
    if (!qui_netplay_begin_modal(name, flag, 520))
        return;
    qui_text_muted(t, qui_text("Lobby name"));
    ImGui::SetNextItemWidth(430);
    // An edit withdraws the complaint about the previous name; the new one is checked when the
    // lobby is created.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name))
        m->lobby_name_error[0] = '\0';
    if (m->lobby_name_error[0])
        qui_text_wrapped_at(t->warn, m->lobby_name_error, 430);
    ImGui::Spacing();

    const bool types = np->lobby_type_available && np->lobby_type_available(np->user);
    if (types) {
        qui_text_muted(t, qui_text("Lobby Type"));
        const char *labels[2] = {"Standard — 1 console, 2 players", "PSX-Link — 2 consoles, 4 players"};
        int type = lobby_type(np) == 1 ? 1 : 0;
        ImGui::SetNextItemWidth(220);
        if (qui_combo_begin("##host_lobby_kind", qui_text(labels[type]))) {
            for (int i = 0; i < 2; ++i)
                if (ImGui::Selectable(qui_text(labels[i]), i == type) && np->lobby_type_set)
                    np->lobby_type_set(np->user, i);
            ImGui::EndCombo();
        }
        // Read again because the combo above may have changed it in this frame, and the backend
        // may have kept its old value.
        type = lobby_type(np) == 1 ? 1 : 0;
        if (type == 1) {
            ImGui::SameLine();
            qui_text_muted(t, qui_text("P1/P2 on console A, P3/P4 on console B"));
        }
        // The lobby type dictates the room size: type 1 seats 4 and the other seats 2. The clamp
        // below still applies, so a lower model limit wins.
        m->host_max_players = type == 1 ? 4 : 2;
        ImGui::Spacing();
    }
    const int limit = std::min(8, qui_model_netplay_max_players(m, m->host_lan_only));
    const int online = qui_model_netplay_max_players(m, false);
    m->host_max_players = qui_clamp_int(m->host_max_players, 2, std::max(2, limit));
    // There is nothing to choose when the limit is 2 or when the lobby type already fixes the
    // size. The combo is then drawn greyed out with its value still readable.
    const bool disabled = limit < 3 || types;
    qui_text_muted(t, qui_text("Max Players"));
    ImGui::BeginDisabled(disabled);
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
    if (qui_combo_begin("##host_max_players", preview)) {
        for (int v = 2; v <= limit; ++v) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", v);
            if (ImGui::Selectable(item, v == m->host_max_players)) {
                m->host_max_players = v;
                if (np->max_players_set) {
                    const int r = np->max_players_set(np->user, v);
                    // The reply also tells which netcode goes with the new size: 0 switches
                    // rollback off and a positive value switches it on. A negative reply leaves
                    // the current mode alone.
                    if (r >= 0)
                        m->netplay_rollback = r != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    char note[96];
    // Shown when this game seats fewer players on LAN than online. With a LAN limit of 2 and an
    // online limit of 4, it says that the room is 2-player and that hosting online allows up to 4.
    if (m->host_lan_only && limit < online && !types) {
        std::snprintf(note, sizeof note, qui_text("(LAN / Direct IP rooms are %d-player)"), limit);
        qui_text_muted(t, note);
        std::snprintf(note, sizeof note, qui_text("Host online for up to %d players."), online);
        qui_text_muted(t, note);
    } else if (disabled) {
        qui_text_muted(t, qui_text(types ? (lobby_type(np) == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                : "(this game is 2-player)"));
    } else {
        // Ends the line that SameLine kept open for a note, so the next widget does not land
        // beside the combo.
        ImGui::NewLine();
    }

    // Needs both the getter and the setter, and does not apply to LAN rooms. The checkbox holds no
    // state of its own; it reads the backend each frame and writes a change straight back.
    if (!m->host_lan_only && np->spectators_allowed_get && np->spectators_allowed_set) {
        ImGui::Spacing();
        bool allow = np->spectators_allowed_get(np->user);
        if (ImGui::Checkbox(qui_text("Allow Spectators"), &allow))
            np->spectators_allowed_set(np->user, allow);
        ImGui::SameLine();
        char up_to[64];
        std::snprintf(up_to, sizeof up_to, qui_text("up to %d, on top of the players"), 4);
        qui_text_muted(t, up_to);
    }

    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        qui_text_muted(t, qui_text("Advertised IP Address"));
        ImGui::TableSetColumnIndex(1);
        qui_text_muted(t, qui_text("Port"));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // A width of -FLT_MIN is ImGui's way of filling the column up to its right edge.
        ImGui::SetNextItemWidth(-FLT_MIN);
        // With no more than one address there is nothing to pick, so a read-only field shows the
        // current text, including a placeholder such as "Detecting...".
        if (m->local_address_count < 2) {
            ImGui::InputText("##host_ip", m->lobby_public_address_text, sizeof m->lobby_public_address_text,
                             ImGuiInputTextFlags_ReadOnly);
        } else {
            // If the current text matches none of the local addresses, the first one is shown as
            // the preview. The text in the model does not change until the user picks an entry.
            int current = 0;
            for (int k = 0; k < m->local_address_count; ++k)
                if (std::strcmp(m->local_addresses[k].address, m->lobby_public_address_text) == 0) {
                    current = k;
                    break;
                }
            auto item_text = [&](int k, char *out, size_t size) {
                const QuiNetplayLocalAddress &a = m->local_addresses[k];
                if (a.label[0])
                    std::snprintf(out, size, "%s (%s)", a.label, a.address);
                else
                    std::snprintf(out, size, "%s", a.address);
            };
            char shown[144];
            item_text(current, shown, sizeof shown);
            if (qui_combo_begin("##host_ip", shown)) {
                for (int k = 0; k < m->local_address_count; ++k) {
                    char item[144];
                    item_text(k, item, sizeof item);
                    // The index serves as the ID, so two entries with the same text remain
                    // separate items.
                    ImGui::PushID(k);
                    if (ImGui::Selectable(item, k == current)) {
                        // The pick is used for this lobby and also stored as the preferred
                        // address, then saved at once, even if the dialog is cancelled later.
                        qui_copy_into(m->lobby_public_address_text, m->local_addresses[k].address);
                        qui_copy_into(m->preferred_ip, m->local_addresses[k].address);
                        qui_netplay_settings_write(m);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##host_port", m->lobby_port_text, sizeof m->lobby_port_text,
                         ImGuiInputTextFlags_CallbackCharFilter, digits_filter);
        // Saves once when the field loses focus after a change, not on each keystroke.
        if (ImGui::IsItemDeactivatedAfterEdit())
            qui_netplay_settings_write(m);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    qui_text_muted(t, qui_text("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        host_error[0] = '\0';
        // The flag has to be cleared along with closing the popup. If it stayed set,
        // qui_netplay_begin_modal would open the dialog again on the next frame.
        m->host_lobby_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ready = qui_model_netplay_ready(m);
    // The button needs a valid port, a real address and a game ready for netplay. The fallbacks
    // for empty fields in qui_netplay_host_lobby_create thus do not come into play from this
    // button.
    const bool can = qui_netplay_port_text_valid(m->lobby_port_text) && advertised_ok(m->lobby_public_address_text) &&
                     ready;
    ImGui::BeginDisabled(!can);
    // The popup closes only after success; on failure it stays open and the error line below
    // explains why.
    if (ImGui::Button(qui_text("Create Lobby"), ImVec2(150, 0)) && qui_netplay_host_lobby_create(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndDisabled();
    // ImGui does not report hover on a disabled item without this flag, and the disabled state is
    // the very case where the reason is wanted. It still refers to the Create Lobby button, since
    // EndDisabled adds no item.
    if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", m->disc_netplay_note[0] ? m->disc_netplay_note
                                                        : qui_text("Mount the supported .cue dump for netplay."));
    if (host_error[0])
        qui_text_colored(t->warn, host_error);
    ImGui::EndPopup();
}

// Joins the typed address directly, without the lobby list. Success marks the room as LAN and
// drops the request flag. Failure leaves a text in lobby_status, which the modal shows while it
// stays open.
bool qui_netplay_join_direct(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->lobby_join)
        return false;
    char target[128];
    // The "lan:" prefix marks a direct address for lobby_join, where a list row would pass its
    // lobby id instead.
    std::snprintf(target, sizeof target, "lan:%s:%s", m->direct_address_text[0] ? m->direct_address_text : "127.0.0.1",
                  m->direct_port_text[0] ? m->direct_port_text : "7777");
    char bind[32];
    // The guest needs a free local UDP port of its own. Without one the join is not attempted.
    if (qui_net_lan_bind_addr(bind, sizeof bind) != 0) {
        qui_copy_into(m->lobby_status, qui_text("No free UDP port near 7778. Try again."));
        return false;
    }
    const int r = np->lobby_join(np->user, target, m->join_password, bind);
    if (r == 0) {
        m->lobby_lan_room = true;
        // Skips the four characters of "lan:", so the room page shows plain host and port.
        qui_copy_into(m->room_address, target + 4);
        m->netplay_room_size = qui_model_netplay_max_players(m, true);
        m->lobby_status[0] = '\0';
        m->join_direct_request = false;
        return true;
    }
    // Results -2 and -3 have their own texts, for a wrong password and for no answer. Other
    // failures share the last one.
    qui_copy_into(m->lobby_status,
                  qui_text(r == -2   ? "Incorrect password."
                           : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP "
                                       "is forwarded, and the firewall allows the game port."
                                     : "Could not join (lobby full, already started, or game/version mismatch)."));
    return false;
}

// Shares lobby_status with the lobby table, so the reason for a failed join appears inside the
// dialog while the user corrects the fields.
void qui_netplay_join_direct_modal(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!qui_netplay_begin_modal("Join Direct", np && m->join_direct_request))
        return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    qui_text_wrapped(
        qui_text("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                 "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                 "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                 "port-forwarded to the host PC. For lobbies on the lobby server, join from the server list "
                 "instead."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    qui_text_muted(t, qui_text("Host IP"));
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_ip", m->direct_address_text, sizeof m->direct_address_text);
    qui_text_muted(t, qui_text("Port"));
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##direct_port", m->direct_port_text, sizeof m->direct_port_text,
                     ImGuiInputTextFlags_CallbackCharFilter, digits_filter);
    qui_text_muted(t, qui_text("Password (optional)"));
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->lobby_status[0])
        qui_text_wrapped_at(t->warn, m->lobby_status, 460);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        m->join_direct_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // An empty host is refused here, so from this dialog the loopback fallback in
    // qui_netplay_join_direct is not reached.
    ImGui::BeginDisabled(!m->direct_address_text[0] || !qui_netplay_port_text_valid(m->direct_port_text));
    if (ImGui::Button(qui_text("Join Direct"), ImVec2(140, 0)) && qui_netplay_join_direct(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Joins the selected row with the typed password. The row is fetched anew from the backend by its
// index, so the join uses the id found there now, and nothing is joined if the index no longer
// yields a row.
bool qui_netplay_join_with_password(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->lobby_join || !np->lobby_get)
        return false;
    QuiNetplayLobbyEntry row;
    std::memset(&row, 0, sizeof row);
    if (!np->lobby_get(np->user, m->lobby_selected, &row))
        return false;
    // The id is terminated by hand, as the backend may have filled the whole array before it is
    // passed on as a string.
    row.id[39] = '\0';
    char bind[32];
    if (qui_net_lan_bind_addr(bind, sizeof bind) != 0) {
        qui_copy_into(m->lobby_status, qui_text("No free UDP port near 7778. Try again."));
        return false;
    }
    const int r = np->lobby_join(np->user, row.id, m->join_password, bind);
    if (r == 0) {
        // The room fields are filled from the same row that was joined, so the room page describes
        // that lobby.
        qui_netplay_room_from_row(m, &row);
        m->join_lobby_request = false;
        m->lobby_status[0] = '\0';
        return true;
    }
    qui_copy_into(m->lobby_status, qui_text(r == -2   ? "Incorrect password."
                                            : r == -3 ? "No LAN/Direct IP lobby at that address."
                                                      : "Could not join lobby."));
    return false;
}

// A failed attempt leaves the flag set and the password in its field, so the user can correct it
// and try again.
void qui_netplay_join_password_modal(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!qui_netplay_begin_modal("Join Lobby", np && m->join_lobby_request))
        return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(qui_text("Password"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    if (m->lobby_status[0])
        qui_text_wrapped_at(t->warn, m->lobby_status, 420);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        m->join_lobby_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Join"), ImVec2(120, 0)) && qui_netplay_join_with_password(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Handles two popups. "Automatch" follows automatch_request like the other dialogs, while "Match
// found" follows the backend's state and opens by itself when an offer arrives.
void qui_netplay_automatch_modals(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    if (qui_netplay_begin_modal("Automatch", m->automatch_request)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        qui_text_wrapped(qui_text("Pick a queue. The server owns these settings for the whole match -- both "
                                        "players agreed to them by queueing here, so neither side can change them "
                                        "once a pair is found."));
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        // A missing operation counts as zero queues, and the warning is shown in place of the
        // list.
        const int n = np->automatch_queue_count ? np->automatch_queue_count(np->user) : 0;
        if (n <= 0)
            qui_text_colored(t->warn, qui_text("This server has no automatch queues."));
        for (int i = 0; i < n; ++i) {
            QuiNetplayQueue q;
            std::memset(&q, 0, sizeof q);
            if (!np->automatch_queue_get || !np->automatch_queue_get(np->user, i, &q))
                continue;
            // These texts come from the server, so the last byte of each array is set to zero
            // before they are measured or drawn.
            q.id[47] = q.label[63] = q.description[127] = q.release[51] = '\0';
            // The buttons all have the same label, "##queue", so the index is what makes their IDs
            // differ. The row is left with PopID at the end of the loop.
            ImGui::PushID(i);
            // The caption is the server's text: drawn over an id-only button, never parsed as a label.
            const bool picked = ImGui::Button("##queue", ImVec2(280, 34));
            {
                const char *caption = q.label[0] ? q.label : q.id;
                const ImVec2 a = ImGui::GetItemRectMin();
                // The false argument measures the full text, including anything after "##", which
                // matches how AddText draws it.
                const ImVec2 ts = ImGui::CalcTextSize(caption, nullptr, false);
                // Centres the caption in the 280 by 34 button. Text 100 wide starts 90 from the
                // left; text wider than the button starts at its left edge rather than outside it.
                ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + std::max(0.0f, (280 - ts.x) / 2), a.y + (34 - ts.y) / 2),
                                                    ImGui::GetColorU32(ImGuiCol_Text), caption);
            }
            if (picked) {
                // A missing join operation takes the same failure path as a refused one.
                const int r = np->automatch_join ? np->automatch_join(np->user, &q) : -1;
                if (r != 0) {
                    const char *why = np->matchmaking_error ? np->matchmaking_error(np->user) : nullptr;
                    qui_copy_into(m->lobby_status, why && *why ? why : qui_text("Could not join the automatch queue."));
                } else {
                    m->lobby_status[0] = '\0';
                }
                // The dialog closes whether or not the join worked, and the reason for a failure
                // is left in lobby_status.
                m->automatch_request = false;
                ImGui::CloseCurrentPopup();
            }
            if (q.description[0])
                qui_text_muted(t, q.description);
            if (q.release[0]) {
                char rel[80];
                std::snprintf(rel, sizeof rel, qui_text("Release %s"), q.release);
                qui_text_muted(t, rel);
            }
            ImGui::Spacing();
            ImGui::PopID();
        }
        if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
            m->automatch_request = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    // State 2 is an offer waiting for the user's answer, and state 3 is one already accepted that
    // waits for the other player.
    const bool offered = state == 2 || state == 3;
    const char *found = "Match found";
    // match_found_shown makes the popup open once per offer rather than on every frame. It is
    // reset when the offer is gone, so the next offer opens the popup again.
    if (offered && !m->match_found_shown) {
        m->match_found_shown = true;
        ImGui::OpenPopup(found);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    } else if (!offered) {
        m->match_found_shown = false;
    }
    if (!ImGui::BeginPopupModal(found, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The offer can end without a click, for example when it lapses, so the popup closes itself as
    // soon as the state says so. BeginPopupModal returned true, which makes EndPopup necessary
    // before leaving.
    if (!offered) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    QuiNetplayMatchOffer offer;
    std::memset(&offer, 0, sizeof offer);
    const bool have = np->automatch_offer_get && np->automatch_offer_get(np->user, &offer);
    // Terminated even if nothing was fetched; the record was zeroed first, so the strings are then
    // empty.
    offer.opponent[63] = offer.handle[63] = offer.country[3] = offer.queue_label[63] = '\0';
    if (have) {
        qui_flag_text(t, offer.country);
        char name[128];
        qui_emoji_encode_text(offer.opponent[0] ? offer.opponent : qui_text("Opponent"), name, sizeof name);
        ImGui::TextUnformatted(name);
        if (offer.handle[0]) {
            ImGui::SameLine();
            char handle[80];
            std::snprintf(handle, sizeof handle, "@%s", offer.handle);
            qui_text_muted(t, handle);
        }
        ImGui::Spacing();
        char line[128];
        if (offer.queue_label[0]) {
            std::snprintf(line, sizeof line, qui_text("Queue: %s"), offer.queue_label);
            qui_text_muted(t, line);
        }
        // A negative latency stands for one that has not been measured; 0 is shown as a real
        // value.
        if (offer.latency_ms < 0)
            std::snprintf(line, sizeof line, "%s", qui_text("Estimated latency: unknown"));
        else
            std::snprintf(line, sizeof line, qui_text("Estimated latency: ~%d ms"), offer.latency_ms);
        qui_text_muted(t, line);
    } else {
        ImGui::TextUnformatted(qui_text("An opponent is ready."));
    }
    ImGui::Spacing();
    if (state == 3) {
        char line[128];
        // Uses the name only when the offer was fetched and has one, and otherwise the general
        // wording.
        std::snprintf(line, sizeof line, qui_text("Waiting for %s to accept..."),
                      have && offer.opponent[0] ? offer.opponent : qui_text("the other player"));
        qui_text_colored(t->accent2, line);
        ImGui::Spacing();
        qui_text_muted(t, qui_text("If they decline you go back to the front of the queue, not the back."));
    } else {
        if (have) {
            char line[64];
            std::snprintf(line, sizeof line, qui_text("Auto-declines in %ds"), offer.seconds_left);
            // The countdown turns to the warning colour in the last five seconds.
            qui_text_colored(offer.seconds_left > 5 ? t->text : t->warn, line);
            ImGui::Spacing();
        }
        // Neither button closes the popup. The answer, 1 for accept and 0 for decline, goes to the
        // backend, and the state read on a later frame decides whether the popup waits or closes.
        if (ImGui::Button(qui_text("Accept"), ImVec2(140, 34)) && np->automatch_offer_answer)
            np->automatch_offer_answer(np->user, 1);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Decline"), ImVec2(140, 34)) && np->automatch_offer_answer)
            np->automatch_offer_answer(np->user, 0);
        qui_text_muted(t, qui_text("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

// Meant to be called each frame with the popups either open or closed, because the dialogs also do
// their opening, closing and clean-up in these calls. Without a backend nothing is drawn.
void qui_netplay_modals(QuiModel *m, const QuiTheme *t)
{
    if (!qui_netplay_ops(m))
        return;
    qui_netplay_player_name_modal(m, t);
    qui_netplay_network_settings_modal(m, t);
    qui_netplay_host_lobby_modal(m, t);
    qui_netplay_join_password_modal(m, t);
    qui_netplay_join_direct_modal(m, t);
    qui_netplay_automatch_modals(m, t);
    qui_netplay_moderation_modal(m, t);
    qui_netplay_report_modal(m, t);
}

// Keeps a popup in step with the caller's request flag. After true the caller must call EndPopup;
// after false it must not, as the popup is either closed or already ended here.
bool qui_netplay_begin_modal(const char *name, bool flag, float width)
{
    // Opens the popup on the first frame of a request. Later frames skip this, so the window is
    // centred and sized just when it appears.
    if (flag && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        // A width of 0 leaves the size to the content. The height is left automatic in both cases.
        if (width > 0)
            ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    // The flag was dropped elsewhere while the popup was still up, for example after a successful
    // join, so it is closed without drawing its content.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}
