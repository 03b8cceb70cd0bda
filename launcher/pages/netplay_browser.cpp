// The netplay mode chooser and the lobby browser, with connecting, refreshing,
// joining a listed lobby, the local addresses for hosting, the online-players
// panel and the server's copy of the blocked list.
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/services/moderation.h"
#include "launcher/services/net_probe.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Latch for the one-time setup in qui_page_netplay_lobbies. It stays true between visits to the
// page until qui_netplay_browser_reset clears it.
bool browser_opened = false;
// Last blocked list handed to the server, kept so that an unchanged list is not sent again while
// the page redraws.
std::string blocked_sent;
// Says whether blocked_sent describes the current connection. Empty text alone could not tell
// "nothing sent yet" from "an empty list was sent".
bool blocked_sent_valid = false;
double signin_check_start = 0; // 0: not waiting on a saved sign-in

// Callbacks in the ops table can be null. A missing one counts as "not connected" here and as "not
// connecting" in the next helper.
bool connected(const QuiNetplayOps *np) { return np->is_connected && np->is_connected(np->user); }
bool connecting(const QuiNetplayOps *np) { return np->is_connecting && np->is_connecting(np->user); }

// Copies what the room needs from the list row that was joined. An id of "lan:HOST" marks a LAN
// room and leaves "HOST" in room_address. Any other id clears the address, so one from an earlier
// LAN room cannot linger.
void set_room_from_row(QuiModel *m, const QuiNetplayLobbyEntry &row)
{
    const bool lan = std::strncmp(row.id, "lan:", 4) == 0;
    m->lobby_lan_room = lan;
    if (lan)
        qui_copy_into(m->room_address, row.id + 4);
    else
        m->room_address[0] = '\0';
    // A row reporting fewer than two places cannot describe a real room, so the model's own limit
    // for this kind of room is used instead.
    m->netplay_room_size = row.max_players >= 2 ? row.max_players : qui_model_netplay_max_players(m, lan);
}

} // namespace

// Makes the next draw of the lobbies page repeat its setup and lets the blocked list be sent
// again. It touches just this file's own state; the selection, status and list-request flag in the
// model stay as they are.
void qui_netplay_browser_reset()
{
    browser_opened = false;
    blocked_sent.clear();
    blocked_sent_valid = false;
    signin_check_start = 0;
}

// Moves the cursor down by half the spare height: a 32 pixel row with 14 pixel text moves it by 9.
// Text taller than the row is left where it is rather than pushed upwards. Call it just before
// drawing the item, once per cell.
void qui_center_text_in_row(float row_height, float text_height)
{
    const float pad = (row_height - text_height) / 2;
    if (pad > 0)
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
}

void qui_netplay_display_choice(QuiModel *m)
{
    if (!m->netplay_view_names || m->netplay_view_count <= 1)
        return;
    // A reference into the settings, so both the range correction below and a pick in the combo
    // change the stored setting directly.
    int &view = m->settings.netplay_view;
    // The stored index may not fit the current list of views. It has to be corrected before it is
    // used to index netplay_view_names for the preview text.
    if (view < 0 || view >= m->netplay_view_count)
        view = 0;
    ImGui::SetNextItemWidth(200);
    if (qui_combo_begin(qui_text("Your display##netplay_view"), m->netplay_view_names[view])) {
        for (int i = 0; i < m->netplay_view_count; ++i)
            if (ImGui::Selectable(m->netplay_view_names[i], i == view))
                view = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// Starts a connection if none is up or under way, and asks for the lobby list in either case.
// Calling it again while connected therefore works as a plain refresh.
void qui_netplay_connect(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    // The name is passed on before connect is called, so it is already set when the connection
    // starts. An empty name is not sent.
    if (m->settings.player_name[0] && np->player_name_set)
        np->player_name_set(np->user, m->settings.player_name);
    if (!connected(np) && !connecting(np) && np->connect)
        np->connect(np->user);
    if (np->lobby_list_refresh)
        np->lobby_list_refresh(np->user);
    // Stops qui_page_netplay_lobbies from requesting the list again on its next draw. That page
    // also reads it as proof that a connection was tried before it reports a failure.
    m->lobby_list_requested = true;
    if (!connected(np))
        qui_copy_into(m->lobby_status, qui_text("Connecting to lobby server…"));
}

// Mode 1 lists LAN lobbies and needs no server connection, so it selects that source and refreshes
// directly. Other modes go through qui_netplay_connect, which connects first if needed.
void qui_netplay_refresh(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    if (m->lobby_mode == 1) {
        if (np->lobby_source_set)
            np->lobby_source_set(np->user, 1);
        if (np->lobby_list_refresh)
            np->lobby_list_refresh(np->user);
        m->lobby_list_requested = true;
        m->lobby_status[0] = '\0';
    } else {
        qui_netplay_connect(m);
    }
    // The selection is an index into the old list. After a refresh the same index could mean
    // another lobby, so it is dropped.
    m->lobby_selected = -1;
}

// Joins the lobby at lobby_selected, or reports the reason in lobby_status. The row's Join button
// and a double-click both set the selection first and then come through here.
void qui_netplay_join_selected(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    if (m->lobby_selected < 0) {
        qui_copy_into(m->lobby_status, qui_text("Select a lobby from the server list."));
        return;
    }
    QuiNetplayLobbyEntry row;
    std::memset(&row, 0, sizeof row);
    // The row is fetched again at join time because the list may have changed since it was drawn.
    // A failed fetch means the index no longer has a lobby behind it.
    if (!np->lobby_get || !np->lobby_get(np->user, m->lobby_selected, &row)) {
        qui_copy_into(m->lobby_status, qui_text("Selected lobby is no longer available."));
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    // A locked lobby is not joined here. The password field is emptied and a request flag is
    // raised, leaving the join itself to the password step.
    if (row.locked) {
        m->join_password[0] = '\0';
        m->join_lobby_request = true;
        return;
    }
    if (!np->lobby_join)
        return;
    char bind[32];
    // A local address to bind must be found before joining; a nonzero result means none was
    // available and the join is not attempted.
    if (qui_net_lan_bind_addr(bind, sizeof bind) != 0) {
        qui_copy_into(m->lobby_status, qui_text("No free UDP port near 7778. Try again."));
        return;
    }
    // The password is empty because locked rows have already returned above. Result 0 is success
    // and -3 gets its own LAN message; other values share the general failure text. Room details
    // are copied on success alone, so a failed join leaves them unchanged.
    const int r = np->lobby_join(np->user, row.id, "", bind);
    if (r == 0)
        set_room_from_row(m, row);
    else if (r == -3)
        qui_copy_into(m->lobby_status, qui_text("No LAN/Direct IP lobby at that address. If the host is online, join "
                                                "from the server list."));
    else
        qui_copy_into(m->lobby_status, qui_text("Could not join lobby."));
}

// Shared with the Join Lobby modal.
void qui_netplay_room_from_row(QuiModel *m, const QuiNetplayLobbyEntry *row) { set_room_from_row(m, *row); }

// Rebuilds the list of local addresses from nothing, then settles which one is shown and
// preferred. The steps are: enumerate, fall back to a single default if that gave nothing, then
// match the earlier choice against the new list.
void qui_netplay_refresh_local_addresses(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    m->local_address_count = 0;
    if (!np)
        return;
    if (np->local_address_get) {
        // At most eight entries are asked for, which also caps the list at eight. A false return
        // ends the enumeration, while an entry with an empty address is merely skipped.
        for (int i = 0; i < 8; ++i) {
            QuiNetplayLocalAddress a;
            std::memset(&a, 0, sizeof a);
            if (!np->local_address_get(np->user, i, &a))
                break;
            a.address[63] = '\0';
            a.label[63] = '\0';
            if (!a.address[0])
                continue;
            // The same address may be reported more than once. With A, B, A the list becomes A, B,
            // and the first A keeps its label.
            bool listed = false;
            for (int k = 0; k < m->local_address_count; ++k)
                listed = listed || std::strcmp(m->local_addresses[k].address, a.address) == 0;
            if (!listed)
                m->local_addresses[m->local_address_count++] = a;
        }
    }
    // The default address is a fallback, asked for when enumeration produced no usable entry or is
    // not provided.
    if (m->local_address_count == 0 && np->local_address_default) {
        char text[64] = {};
        if (np->local_address_default(np->user, text, sizeof text) && text[0]) {
            text[63] = '\0';
            QuiNetplayLocalAddress &a = m->local_addresses[m->local_address_count++];
            std::memset(&a, 0, sizeof a);
            qui_copy_into(a.address, text);
            qui_copy_into(a.label, "Local network");
        }
    }
    // With no address at all, preferred_ip is left untouched, so a later refresh can still match
    // the earlier choice.
    if (m->local_address_count == 0) {
        qui_copy_into(m->lobby_public_address_text, "Unavailable");
        return;
    }
    // The stored preference wins; without one, the address currently on display is looked for, so
    // a refresh does not change it needlessly.
    const char *want = m->preferred_ip[0] ? m->preferred_ip : m->lobby_public_address_text;
    // Index 0 is the result when nothing matches. The list is known to be non-empty here, so it is
    // a valid entry.
    int pick = 0;
    for (int k = 0; k < m->local_address_count; ++k)
        if (std::strcmp(m->local_addresses[k].address, want) == 0) {
            pick = k;
            break;
        }
    char chosen[64];
    qui_copy_into(chosen, m->local_addresses[pick].address);
    qui_copy_into(m->lobby_public_address_text, chosen);
    // The pick is written back as the preference even if it was the fallback. If the preferred
    // address is missing from the new list, the first entry replaces it for later refreshes too.
    qui_copy_into(m->preferred_ip, chosen);
}

// Called while the lobbies page draws, so it must be cheap to repeat: the list is sent once per
// connection and after that when its text changes.
void qui_netplay_push_blocked_ids(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->blocked_ids_set)
        return;
    if (!connected(np)) {
        // A new connection has to receive the list again, even if it has not changed. Dropping the
        // flag while disconnected makes the next connected call send it.
        blocked_sent_valid = false;
        return;
    }
    char ids[10496];
    ids[0] = '\0';
    qui_moderation_blocked_ids(ids, sizeof ids);
    // The flag is tested as well as the text, so an empty list is also sent once after connecting.
    // That matters when the server should replace a list it got earlier.
    if (blocked_sent_valid && blocked_sent == ids)
        return;
    np->blocked_ids_set(np->user, ids);
    blocked_sent = ids;
    blocked_sent_valid = true;
}

// Draws one clickable card and returns true in the frame it is clicked. An invisible button
// supplies the input and the draw list paints over the same rectangle. The id keeps cards apart,
// since they share the "##card" label.
bool qui_netplay_mode_card(const QuiTheme *t, const char *id, const char *title, const char *text, float width,
                           bool accent)
{
    ImGui::PushID(id);
    // Two positions are needed: the draw list works in screen coordinates, while SetCursorPos
    // below takes window-local ones.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    // Keyboard or gamepad focus lights the background like the mouse does, but the thicker
    // coloured border is reserved for hovering.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + 150);
    dl->AddRectFilled(top, bottom, ImGui::GetColorU32(qui_theme_vec4(hot ? t->panel_hovered : t->panel)), 10);
    if (ImGui::IsItemHovered())
        dl->AddRect(top, bottom, ImGui::GetColorU32(qui_theme_vec4(accent ? t->accent : t->focus_ring)), 10, 0, 2);
    else
        dl->AddRect(top, bottom, ImGui::GetColorU32(qui_theme_vec4(t->border)), 10, 0, 1);
    dl->AddText(ImVec2(top.x + 20, top.y + 18), ImGui::GetColorU32(qui_theme_vec4(accent ? t->accent2 : t->text)),
                title);
    // The text starts 20 pixels in and wraps at width - 48, which leaves 28 pixels on the right. A
    // 420 wide card wraps at 372.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(top.x + 20, top.y + 50),
                ImGui::GetColorU32(qui_theme_vec4(t->text_muted)), text, nullptr, width - 48);
    // Places the cursor below the 150 pixel card with a gap of 14. The empty Dummy then submits an
    // item there, so that the window's content size takes the moved cursor into account.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

// Draws the two mode cards and the sign-in line below them. A click stores the mode and switches
// page; the connection itself is started later by the lobbies page.
void qui_page_netplay_mode(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    qui_netplay_display_choice(m);
    // Polling comes before the sign-in state is read below, so the cards and text reflect what
    // this poll brought in.
    if (np->poll)
        np->poll(np->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Cards stop growing at 420. In narrower windows they share the width: 800 gives (800 - 30) /
    // 2 = 385 each, and two of those plus the 24 gap take 794.
    const float card = avail > 900 ? 420 : (avail - 30) / 2;
    qui_text_colored(t->accent2, qui_text("NETPLAY"));
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
    qui_text_wrapped_colored(t->text_muted,
                             qui_text("How do you want to play? You can change this any time by coming back here."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18));

    const ImVec2 row = ImGui::GetCursorPos();
    if (qui_netplay_mode_card(t, "lan", qui_text("LAN / Direct IP"),
                              qui_text("Play with someone on your network, or connect straight to an address they give "
                                       "you. No account, no lobby server."),
                              card, false)) {
        m->lobby_mode = 1;
        // Clearing the flag makes the lobbies page request a list for the newly chosen mode
        // instead of keeping one requested for the other.
        m->lobby_list_requested = false;
        m->lobby_status[0] = '\0';
        qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
    }
    // As used below, 1 is a sign-in still being checked, 2 is signed in, and 3 is not signed in,
    // possibly with an error text. A missing callback gives 0.
    const int state = np->signin_state ? np->signin_state(np->user) : 0;
    const bool signin = np->signin_state && np->signin_start && np->signin_available && np->signin_available(np->user);
    if (state == 1 && signin) {
        // The start time is taken once, on entering the waiting state. Setting it on each draw
        // would keep the five second limit from running out.
        if (signin_check_start == 0)
            signin_check_start = qui_now_seconds();
    } else {
        signin_check_start = 0;
    }
    // The wait blocks the online card for five seconds at most. A check begun at 100.0 holds it
    // until 105.0; after that the card can be clicked and leads to the sign-in page while the
    // state is still 1.
    const bool checking = signin && state == 1 && qui_now_seconds() - signin_check_start < 5;
    const char *text;
    // The order matters: a missing connect callback outranks missing sign-in, which outranks a
    // check in progress.
    if (!np->connect)
        text = "Online play is not available in this build.";
    else if (!signin)
        text = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
    else if (checking)
        text = "Checking your saved sign-in…";
    else
        text = "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    ImGui::SetCursorPos(ImVec2(row.x + card + 24, row.y));
    // Unavailable sign-in does not disable the card; a click then still opens the sign-in page.
    ImGui::BeginDisabled(checking || !np->connect);
    if (qui_netplay_mode_card(t, "online", qui_text("Online Netplay"), qui_text(text), card, true)) {
        if (state == 2) {
            m->lobby_mode = 2;
            m->lobby_list_requested = false;
            qui_copy_into(m->lobby_status, qui_text("Connecting to lobby server…"));
            qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
        } else {
            qui_model_set_page(m, QUI_PAGE_NETPLAY_SIGNIN);
        }
    }
    ImGui::EndDisabled();
    // Both cards moved the cursor, so it is set from the saved row start. 190 clears the 150 pixel
    // cards and puts the status line at the left edge.
    ImGui::SetCursorPos(ImVec2(row.x, row.y + 190));
    if (state == 2) {
        qui_text_muted(t, qui_text("Signed in as"));
        ImGui::SameLine(0, 6);
        char name[128];
        // Two nulls are covered: the callback may be missing, and it may itself return null, which
        // the next line turns into empty text.
        const char *s = np->signed_in_name ? np->signed_in_name(np->user) : "";
        qui_emoji_encode_text(s ? s : "", name, sizeof name);
        qui_text_colored(t->good, name);
    } else if (state == 1 && signin) {
        qui_text_muted(t, qui_text(checking ? "Checking your saved sign-in…"
                                   : "Still checking your saved sign-in. Online play requires sign-in."));
    } else if (state == 3) {
        const char *err = np->signin_error ? np->signin_error(np->user) : nullptr;
        const bool has = err && *err;
        char line[512];
        // Both inserts are empty when there is no error, giving just "Not signed in". With the
        // error "timeout" the line reads "Not signed in — timeout".
        std::snprintf(line, sizeof line, qui_text("Not signed in%s%s"), has ? " — " : "", has ? err : "");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
        qui_text_wrapped_colored(t->warn, line);
        ImGui::PopTextWrapPos();
    }
}

// Lists the players on the server, leaving out blocked accounts. The number in the heading is the
// reported total, taken before that filtering.
void qui_netplay_online_players(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    qui_text_colored(t->accent2, qui_text("PLAYERS ONLINE"));
    const int n = np->online_player_count ? np->online_player_count(np->user) : 0;
    ImGui::SameLine();
    char count[16];
    std::snprintf(count, sizeof count, "%d", n);
    qui_text_muted(t, count);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Players on the lobby server for this game."));
    if (n <= 0) {
        qui_text_muted(t, qui_text("Nobody else is online for this game."));
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(qui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(qui_text("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < n; ++i) {
            QuiNetplayOnlinePlayer p;
            std::memset(&p, 0, sizeof p);
            if (!np->online_player_get || !np->online_player_get(np->user, i, &p))
                continue;
            // Ends the fixed-size strings by hand, so the text calls below cannot run past a field
            // that was filled completely.
            p.name[63] = p.account_id[39] = p.country[3] = p.lobby_name[63] = '\0';
            // Your own entry is exempt from the block check, and so is a player without an account
            // id, as there is nothing to look up.
            if (!p.is_self && p.account_id[0] && qui_moderation_is_blocked(p.account_id))
                continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableSetColumnIndex(0);
            qui_flag_text(t, p.country);
            char name[96];
            qui_emoji_encode_text(p.name[0] ? p.name : qui_text("Player"), name, sizeof name);
            if (p.is_self) {
                qui_text_colored(t->accent2, name);
                ImGui::SameLine();
                qui_text_muted(t, qui_text("(you)"));
            } else {
                ImGui::TextUnformatted(name);
                qui_netplay_player_menu(m, t, p.account_id, p.name, "");
                // Blocked players were skipped above, so this marks those who are on the
                // moderation list but not blocked. They stay visible with a note.
                if (p.account_id[0] && qui_moderation_is_listed(p.account_id)) {
                    ImGui::SameLine();
                    qui_text_muted(t, qui_text("(ignored)"));
                }
            }
            ImGui::TableSetColumnIndex(1);
            if (p.in_lobby) {
                if (p.hosting)
                    qui_text_colored(t->good, qui_text("Hosting"));
                else
                    qui_text_colored(t->text, qui_text("In lobby"));
                if (ImGui::IsItemHovered()) {
                    char lobby[96];
                    qui_emoji_encode_text(p.lobby_name, lobby, sizeof lobby);
                    qui_tooltip("%s", lobby);
                }
            } else {
                qui_text_muted(t, qui_text("Browsing"));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // The style was pushed before BeginTable, so it is popped whether or not the table opened.
    // EndTable, by contrast, belongs inside the branch.
    ImGui::PopStyleVar();
}

namespace {

// Draws the lobby list and handles selecting and joining. Row numbers from lobby_get serve as the
// selection, so skipped entries do not shift the numbering.
void lobby_table(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    const int rows = np->lobby_count ? np->lobby_count(np->user) : 0;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        // This early exit must undo the style pushed above, or the padding would leak into the
        // widgets drawn afterwards.
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn(qui_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(qui_text("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(qui_text("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(qui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(qui_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    const float text_h = ImGui::GetTextLineHeight();
    // Counts rows that could really be fetched. The empty-list message therefore also appears if
    // lobby_count is positive but each fetch fails.
    int shown = 0;
    for (int i = 0; i < rows; ++i) {
        QuiNetplayLobbyEntry row;
        std::memset(&row, 0, sizeof row);
        // Skipping happens before PushID, which keeps the ID stack balanced with the PopID at the
        // end of the loop.
        if (!np->lobby_get || !np->lobby_get(np->user, i, &row))
            continue;
        row.id[39] = row.name[159] = row.country[3] = '\0';
        ++shown;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 32);
        ImGui::TableSetColumnIndex(0);
        const float row_y = ImGui::GetCursorPosY();
        // One selectable covers the whole row and is drawn first. Overlap has to be allowed,
        // because otherwise it would take the clicks meant for the Join button in the last column.
        if (ImGui::Selectable("##lobby_row", m->lobby_selected == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, 32))) {
            m->lobby_selected = i;
            m->lobby_status[0] = '\0';
            // The first click has selected the row; a double-click goes on to join it through the
            // same path as the button.
            if (ImGui::IsMouseDoubleClicked(0))
                qui_netplay_join_selected(m);
        }
        // Returns to the start of the cell, so that the flag and name are drawn on top of the
        // selectable instead of under it.
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosY(row_y);
        qui_center_text_in_row(32, text_h);
        qui_flag_text(t, row.country);
        char name[160], label[96];
        qui_emoji_encode_text(row.name[0] ? row.name : qui_text("Unnamed lobby"), name, sizeof name);
        const char *tag = row.kind == 1 ? (row.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]")
                                        : (row.locked ? "  [locked]" : "");
        std::string joined = std::string(name) + tag;
        qui_copy_into(label, joined.c_str());
        ImGui::TextUnformatted(label);

        char cell[32];
        ImGui::TableSetColumnIndex(1);
        qui_center_text_in_row(32, text_h);
        std::snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
        ImGui::TextUnformatted(cell);
        ImGui::TableSetColumnIndex(2);
        qui_center_text_in_row(32, text_h);
        // Both conditions are needed: a lobby that allows spectators but has no places for them
        // also shows "No".
        if (row.spectators_allowed && row.spectator_max > 0) {
            std::snprintf(cell, sizeof cell, "%d/%d", row.spectators, row.spectator_max);
            ImGui::TextUnformatted(cell);
        } else {
            qui_text_muted(t, qui_text("No"));
        }
        ImGui::TableSetColumnIndex(3);
        qui_center_text_in_row(32, text_h);
        // A negative value means the latency is not known and shows a dash. An estimate is muted
        // and marked, so 45 reads "~45 ms", while a measured value reads "45 ms".
        if (row.latency_ms < 0) {
            qui_text_muted(t, "—");
        } else if (row.latency_estimated) {
            std::snprintf(cell, sizeof cell, "~%d ms", row.latency_ms);
            qui_text_muted(t, cell);
        } else {
            std::snprintf(cell, sizeof cell, "%d ms", row.latency_ms);
            ImGui::TextUnformatted(cell);
        }
        ImGui::TableSetColumnIndex(4);
        qui_center_text_in_row(32, 24);
        // Centres the 64 pixel button: with 80 pixels available it moves right by 8. The lower
        // bound of zero keeps a narrow cell from pulling it left.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) / 2));
        ImGui::BeginDisabled(!qui_model_netplay_ready(m));
        if (ImGui::Button(qui_text("Join"), ImVec2(64, 24))) {
            // The button must set the selection itself, since qui_netplay_join_selected takes its
            // row from there and not from a parameter.
            m->lobby_selected = i;
            m->lobby_status[0] = '\0';
            qui_netplay_join_selected(m);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    if (shown == 0) {
        ImGui::TableNextRow(0, 32);
        ImGui::TableSetColumnIndex(0);
        qui_center_text_in_row(32, text_h);
        ImGui::TextUnformatted(qui_text("No lobbies yet - host one."));
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// Adapter for the shared chat box. Here user is the ops table itself, and the real callback gets
// np->user from it. There is no null check because the lobbies page builds the channel once all
// three chat callbacks are known to exist.
int32_t server_chat_send(void *user, const char *text)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->server_chat_send(np->user, text);
}
int32_t server_chat_count(void *user)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->server_chat_count(np->user);
}
bool server_chat_get(void *user, int32_t index, QuiNetplayChatMessage *out)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->server_chat_get(np->user, index, out);
}

} // namespace

// Runs the lobby browser for one frame: checks sign-in, does first-time setup, requests and polls,
// handles a pending launch, then draws. Drawing comes last so that it shows the state after
// polling.
void qui_page_netplay_lobbies(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    // Checked on each draw and not just on entry, so losing the sign-in while the page is open
    // leads back to the sign-in page.
    if (m->lobby_mode == 2 && (!np->signin_state || np->signin_state(np->user) != 2)) {
        qui_model_set_page(m, QUI_PAGE_NETPLAY_SIGNIN);
        return;
    }
    qui_netplay_display_choice(m);
    // Reading the settings comes before the address refresh, and neither is repeated on later
    // draws until the browser is reset.
    if (!browser_opened) {
        browser_opened = true;
        qui_netplay_settings_read(m);
        if (np->browser_switch_a)
            np->browser_switch_a(np->user, 1);
        if (np->browser_switch_b)
            np->browser_switch_b(np->user, 1);
        qui_netplay_refresh_local_addresses(m);
    }
    // Asks for a player name when there is no signed-in name, no stored one and no request open.
    // player_name_asked keeps the prompt from returning on the next draw if it was dismissed.
    if (!qui_netplay_signed_in_name(m) && !m->settings.player_name[0] && !m->player_name_request &&
        !m->player_name_asked) {
        m->player_name_asked = true;
        qui_netplay_name_edit_begin(m);
    }
    // Must come after the setup above and before the poll. The refresh sets the flag, so this runs
    // once until the mode page clears it again.
    if (!m->lobby_list_requested)
        qui_netplay_refresh(m);
    if (np->poll)
        np->poll(np->user);
    qui_netplay_status_message(m, np);
    if (np->launch_ready && np->launch_ready(np->user))
        qui_netplay_take_launch(m);
    // A nonzero result, which taking the launch just above may have brought about, ends the page
    // here and nothing more is drawn.
    if (m->run_result != 0)
        return;

    const bool up = connected(np);
    // Only a status that still starts with "Connecting" is cleared or replaced, so a message such
    // as a failed join survives. The failure text also needs an earlier list request, so it does
    // not appear before an attempt was made.
    if (up && std::strncmp(m->lobby_status, "Connecting", 10) == 0)
        m->lobby_status[0] = '\0';
    else if (!up && !connecting(np) && m->lobby_list_requested && std::strncmp(m->lobby_status, "Connecting", 10) == 0)
        qui_copy_into(m->lobby_status, qui_text("Could not reach lobby server."));

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = m->lobby_mode == 2;
    // The side panel needs 880 pixels. It takes 320 from the list, 300 for itself and 20 for the
    // gap, so a width of 900 leaves the list 580. Without the panel, list_w of 0 lets the child
    // fill the width.
    const bool panel = online && np->online_player_count && np->online_player_get && avail.x >= 880;
    const bool chat = online && np->server_chat_send && np->server_chat_count && np->server_chat_get && up;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float gap = std::max(10.0f, 2 * spacing);
    const float list_w = panel ? avail.x - 320 : 0;
    // A short window lets the list fill the height; the server chat then follows below it.
    const float list_h = chat && avail.y > 430 ? avail.y - 230 - gap - 2 : avail.y;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
    qui_text_colored(t->accent2, qui_text("LOBBIES"));
    if (m->lobby_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->warn));
        qui_text_wrapped(m->lobby_status);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    // Done before the table is drawn, and called on each draw so that changes to the blocked list
    // reach the server while the page is open.
    qui_netplay_push_blocked_ids(m);
    // Set before lobby_table reads the count and rows, so that they come from the source matching
    // the chosen mode.
    if (np->lobby_source_set)
        np->lobby_source_set(np->user, m->lobby_mode == 1 ? 1 : 2);
    lobby_table(m, t, np);
    ImGui::EndChild();
    if (panel) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("netplay_online", ImVec2(300, list_h), false);
        qui_netplay_online_players(m, t, np);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
    if (chat) {
        // ImGui adds its item spacing before and after this filler, so that much is subtracted.
        // With a spacing of 4 the gap is 10 and the filler is 2, giving 4 + 2 + 4.
        ImGui::Dummy(ImVec2(0, std::max(0.0f, gap - 2 * spacing)));
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
        // The channel takes a plain void pointer, hence the cast. The adapters turn it back into a
        // const pointer, so the ops table is not modified through it.
        QuiNetplayChatChannel channel{const_cast<QuiNetplayOps *>(np), server_chat_send, server_chat_count,
                                      server_chat_get};
        qui_netplay_chat_box(m, t, &channel, "server_chat", qui_text("SERVER CHAT"),
                             qui_text("Everyone online for this game sees this — no history, only what is said while "
                                      "you are here."),
                             qui_text("Message everyone playing this game…"),
                             qui_text("Server chat is not available right now."), m->server_chat_edit,
                             sizeof m->server_chat_edit, &m->server_chat_seen, &m->server_chat_focus);
        ImGui::EndChild();
    }
}
