// The lobby room: a per-frame snapshot of the room from the host's table, the
// seat tables with drag and drop and kicking, P2's memory-card icon, the room's
// modals ("Lobby Settings", "Swap seats?", "Game ROM needed") and its footer.
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/pages/game_section.h"
#include "launcher/services/moderation.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>

// The room footer clears it on a press of Settings or Room Info, before it asks for the dialog.
bool qui_lobby_settings_read = false;

namespace {

// Measured on the qui_now_seconds() clock. "Keep my seat" sets it 30 seconds ahead; 0 or any time
// already past means requests are shown.
double decline_until = 0; // incoming swap requests are declined unasked until then
// Set by "Later" in the ROM prompt so it does not return every frame. It is cleared when the game
// becomes ready and when the room is left.
bool game_needed_dismissed = false;

void wrapped(const QuiColor &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(c));
    qui_text_wrapped(text);
    ImGui::PopStyleColor();
}

// Null and empty both fall back to "ROM", so the button texts built from it don't end in a blank.
const char *media_noun(const QuiModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Appends ", " (except first) and the item, cut at the buffer's size.
void append_item(char *out, size_t size, const char *item)
{
    // The end is found with strlen, so the buffer has to hold a string already; the snapshot
    // guarantees that by zeroing the room first.
    const size_t len = std::strlen(out);
    if (len + 1 >= size)
        return;
    if (len)
        qui_copy_text(out + len, size - len, ", ");
    // Measured again because the separator itself may have been cut short in a nearly full buffer.
    const size_t now = std::strlen(out);
    qui_copy_text(out + now, size - now, item);
}

// Asks the model first and then the cartridge table, which can hold back a game the model would
// start. A table without game_ready has no objection.
bool game_ready(const QuiModel *m)
{
    if (!qui_model_can_start(m))
        return false;
    const QuiCartridgeOps *c = m->cartridge_ops;
    return !(c && c->game_ready) || c->game_ready(c->user);
}

bool uses_transfer_pak(const QuiModel *m)
{
    // The cartridge table marks rooms whose cartridges go through a Transfer Pak.
    return m->cartridge_ops && m->cartridge_ops->transfer_pak;
}

// What one pass over the seat tables needs, built anew each frame. The groups point into the room
// snapshot and own nothing, so the context must not outlive it.
struct SeatContext {
    QuiModel *m;
    const QuiTheme *t;
    const QuiNetplayOps *np;
    const QuiLobbyRoom *room;
    // The first entry is the player table. The second is filled in, and may be read, just when
    // group_count is 2.
    QuiLobbySeatGroup groups[2];
    int group_count;
};

// The group and row of a slot, false when no group holds it.
bool find_slot(const QuiLobbySeatGroup *groups, int count, int slot, int *group, int *row)
{
    // With players at base 0, count 4, and spectators at base 8, count 2, slot 9 gives group 1,
    // row 1, while slot 5 belongs to neither. On false the outputs are left untouched.
    for (int g = 0; g < count; ++g)
        if (slot >= groups[g].base_slot && slot < groups[g].base_slot + groups[g].count) {
            *group = g;
            *row = slot - groups[g].base_slot;
            return true;
        }
    return false;
}

} // namespace

// Rounds up, so 29.4 seconds left shows as 30 and 0.2 as 1. The result is therefore nonzero for as
// long as the block lasts, and swap_modal uses it as a yes or no.
int qui_lobby_decline_seconds_left()
{
    const double left = decline_until - qui_now_seconds();
    return left > 0 ? int(left) + 1 : 0;
}

// The room footer keeps no menu of its own: its buttons are drawn fresh each frame.
void qui_lobby_footer_reset() {}

// The block is kept in a file-level variable, so it has to be reset here or a refusal from one
// room would carry over into the next.
void qui_lobby_clear_pending_swaps(QuiModel *m)
{
    m->lobby_lan_room = false;
    decline_until = 0;
}

void qui_lobby_clear_chat_focus(QuiModel *m) { m->lobby_chat_focus = false; }

bool qui_lobby_lan_room(const QuiModel *m) { return m && m->lobby_lan_room; }

// Copies the room out of the host's table into one plain record and derives the counts the footer
// and seat tables use. The order matters: the spectator range must be known before members are
// placed, and all members placed before seats are counted. Without a table the record stays
// zeroed.
void qui_lobby_room_snapshot(QuiModel *m, const QuiNetplayOps *np, QuiLobbyRoom *r)
{
    std::memset(r, 0, sizeof *r);
    if (!np)
        return;
    r->local_is_host = np->is_host && np->is_host(np->user);
    // A size above 1 is remembered in the model. If the table has no answer, or gives 0 or 1, the
    // remembered size is used, and failing that the general maximum for this kind of room.
    int seats = np->room_max_players ? np->room_max_players(np->user) : 0;
    if (seats > 1)
        m->netplay_room_size = seats;
    else
        seats = m->netplay_room_size > 0 ? m->netplay_room_size : qui_model_netplay_max_players(m, m->lobby_lan_room);
    // A room has at least two seats, and at most the eight slots accepted for players below.
    r->seat_count = qui_clamp_int(seats, 2, 8);
    if (np->spectators_supported && np->spectators_supported(np->user)) {
        r->spectator_capacity = np->spectator_capacity ? qui_clamp_int(np->spectator_capacity(np->user), 0, 4) : 0;
        r->spectator_base_slot = np->spectator_base_slot ? np->spectator_base_slot(np->user, 0) : 0;
        // Slot 0 is a player seat, so a base of 0 or less can't start a spectator range;
        // spectating is switched off, which keeps the two slot ranges from both claiming it.
        if (r->spectator_base_slot <= 0)
            r->spectator_capacity = 0;
    }
    const int n = np->member_count ? np->member_count(np->user) : 0;
    for (int i = 0; i < n && np->member_get; ++i) {
        QuiNetplayMember mem;
        std::memset(&mem, 0, sizeof mem);
        // A member the table can't deliver is skipped and its seat stays open.
        if (!np->member_get(np->user, i, &mem))
            continue;
        // The texts were filled in by the table, so their last bytes are set to zero before
        // anything reads them as strings.
        mem.name[63] = mem.account_id[39] = mem.country[3] = mem.missing_text[255] = '\0';
        if (mem.spectator) {
            // Spectator slots continue a shared numbering: with base 8, slot 9 is place 1. Slots
            // outside the capacity are dropped.
            const int place = mem.slot - r->spectator_base_slot;
            if (r->spectator_capacity > 0 && mem.slot >= 0 && place >= 0 && place < r->spectator_capacity) {
                r->spectators[place] = mem;
                // A seat counts as taken when its member has a name, so an entry with an empty
                // name leaves it open.
                r->spectator_taken[place] = mem.name[0] != '\0';
            }
        } else if (mem.slot >= 0 && mem.slot < 8) {
            // Stored by the member's slot and not by the loop index, so gaps between seats
            // survive. Slots from seat_count up are stored but not counted below.
            r->seats[mem.slot] = mem;
            r->seat_taken[mem.slot] = mem.name[0] != '\0';
        }
    }
    for (int s = 0; s < r->seat_count; ++s) {
        if (!r->seat_taken[s])
            continue;
        ++r->seated;
        const QuiNetplayMember &mem = r->seats[s];
        // The host counts as seated but not towards the waiting lists. The footer checks the
        // host's own game and files separately.
        if (mem.host)
            continue;
        // Files are reported once all mods are there. The local player is left out, because their
        // own list is worked out from the provider below.
        if (mem.mods_known && !mem.local && mem.missing_mods == 0 && mem.missing_files > 0) {
            ++r->need_files;
            const std::string labels = qui_lobby_needed_files_text(m, mem.missing_text);
            char item[256];
            std::snprintf(item, sizeof item, "%s (%s)", mem.name, labels.c_str());
            append_item(r->need_files_text, sizeof r->need_files_text, item);
        }
        // The two lists can overlap: a guest with all mods, two missing files and no game selected
        // is counted both here and in need_files.
        if (!mem.ready || (mem.mods_known && mem.missing_mods > 0)) {
            ++r->not_ready;
            append_item(r->not_ready_names, sizeof r->not_ready_names, mem.name);
        }
    }
    std::vector<QuiLobbyNeededResource> need;
    qui_lobby_needed_resources(&need, m, np);
    // Counted after resources with the same label have been merged, so this is the number of rows
    // the files prompt would show.
    r->local_mod_files_needed = int(need.size());
    for (const QuiLobbyNeededResource &e : need)
        append_item(r->local_mod_files_text, sizeof r->local_mod_files_text, e.resource.label);
    // Asks the model alone, without the cartridge table's say that game_ready adds.
    r->local_needs_game = !qui_model_can_start(m);
    r->two_console_link = r->seat_count >= 4 && ((np->lobby_type_get && np->lobby_type_get(np->user) == 1) ||
                                                 (np->lobby_type_available && np->lobby_type_available(np->user)));
}

// Clears the local room state whether or not the table can leave, so the player gets back to the
// lobby list either way.
void qui_lobby_leave(QuiModel *m, const QuiNetplayOps *np)
{
    m->lobby_lan_room = false;
    m->lobby_settings_request = false;
    m->lobby_mods_request = false;
    // The snapshot falls back on this size, so an old value would give the next room the wrong
    // number of seats until its own is known.
    m->netplay_room_size = 0;
    game_needed_dismissed = false;
    if (np && np->lobby_leave)
        np->lobby_leave(np->user);
    qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
    m->lobby_list_requested = false;
}

// The model's own patterns come before the console's. Patterns, count and filter text are taken
// from the same source, so the filter's wording matches what it lets through; with neither source
// the picker gets null and 0.
void qui_lobby_select_game(QuiModel *m)
{
    char title[96];
    std::snprintf(title, sizeof title, qui_text("Select %s"), media_noun(m));
    const char *const *patterns = nullptr;
    int count = 0;
    const char *filter = nullptr;
    if (m->image_patterns && m->image_pattern_count > 0) {
        patterns = m->image_patterns;
        count = m->image_pattern_count;
        filter = m->image_filter_text;
    } else if (m->console && m->console->file_patterns && m->console->file_pattern_count > 0) {
        patterns = m->console->file_patterns;
        count = m->console->file_pattern_count;
        filter = m->console->file_filter_text;
    }
    qui_pick_game_file(m, title, patterns, count, filter, false);
}

// Decides what dragging slot s onto slot t means: a direct move by the host, or the local player
// taking an open seat or asking for a taken one. Failures go into m->lobby_status, which the seat
// tables print. np must not be null here.
void qui_lobby_drop(QuiModel *m, const QuiNetplayOps *np, const QuiLobbySeatGroup *groups, int group_count, int s,
                    int t, bool host)
{
    int sg = 0, sr = 0, tg = 0, tr = 0;
    // Dropping a row on itself, or using a slot that is in neither table, does nothing and leaves
    // the status text alone.
    if (s == t || !find_slot(groups, group_count, s, &sg, &sr) || !find_slot(groups, group_count, t, &tg, &tr))
        return;
    const QuiNetplayMember &src = groups[sg].members[sr];
    const QuiNetplayMember &dst = groups[tg].members[tr];
    const bool dst_taken = groups[tg].taken[tr];
    const bool crossing = groups[sg].spectators || groups[tg].spectators;
    const bool may_spectate = np->host_may_spectate && np->host_may_spectate(np->user);
    // The host moves others directly, but their own row just when it crosses tables and the room
    // lets the host watch. So dragging P2 to S1 is a direct move, while the host going from P1 to
    // an open P3 passes on to seat_take below.
    if (host && np->member_move && (!(groups[sg].taken[sr] && src.host) || (crossing && may_spectate))) {
        if (np->member_move(np->user, s, t) != 0)
            std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Could not move %s to %s%d."), src.name,
                          groups[tg].prefix, tr + 1);
        return;
    }
    // From here on the request is made in the player's own name, so somebody else's row can't be
    // moved.
    if (!src.local)
        return;
    // Two ways would put the host among the spectators: the host dropping their own row there, or
    // a watching guest asking to swap with the seated host. Both are turned down unless the room
    // allows it.
    if (crossing && ((host && groups[tg].spectators) || (!host && groups[sg].spectators && dst_taken && dst.host)) &&
        !may_spectate) {
        qui_copy_into(m->lobby_status, qui_text("This room cannot run the match with the host in the spectator table."));
        return;
    }
    if (!dst_taken) {
        // The room has the final word on an open seat, so a refusal is reported and no seat is
        // changed here.
        if (!np->seat_take || np->seat_take(np->user, t) != 0)
            std::snprintf(m->lobby_status, sizeof m->lobby_status,
                          qui_text("Could not move to %s%d (seat refused by the host)."), groups[tg].prefix, tr + 1);
        return;
    }
    if (!np->seat_swap_request) {
        std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("%s%d is taken."), groups[tg].prefix, tr + 1);
        return;
    }
    // This just sends the question. The answer arrives later through swap_request_state, which
    // qui_lobby_seat_tables shows.
    if (np->seat_swap_request(np->user, t, host ? 1 : 0) != 0)
        std::snprintf(m->lobby_status, sizeof m->lobby_status, qui_text("Could not ask %s to swap seats."), dst.name);
}

namespace {

// Draws P2's card in one of three looks, explains it in the tooltip and handles the click. It must
// follow the name on the same line, since it continues that line.
void card_icon(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, const QuiNetplayMember &mem, bool host)
{
    const bool own = mem.local != 0;
    // A table without this callback has no such switch, so guest cards count as allowed.
    const bool allowed = !np->guest_memcards_allowed || np->guest_memcards_allowed(np->user);
    const bool has = mem.card_capable && mem.has_card;
    // The card is in the match when four things hold: the launcher can bring one, there is one,
    // its owner offers it, and the host allows it.
    const bool in = has && mem.card_offered && allowed;
    // The owner can click whenever they have a card. The host can click to shut out a card that is
    // in, or to lift their own ban, but can't offer a card for the guest.
    const bool clickable = (own && has) || (host && (in || !allowed));
    ImGui::SameLine(0, 10);
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 cur = ImGui::GetCursorPos();
    // Centres the 18-pixel icon on the text line; the offset is negative when the line is lower
    // than the icon.
    ImGui::SetCursorPosY(cur.y + (line - 18) / 2);
    ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && clickable)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float round = 0.18f * (b.y - a.y);
    ImU32 outline;
    if (in) {
        dl->AddRectFilled(a, b, qui_color_scale_alpha(qui_theme_vec4(t->accent), hovered ? 0.55f : 0.35f), round);
        outline = ImGui::GetColorU32(qui_theme_vec4(t->accent));
    } else if (has || (!allowed && mem.card_capable)) {
        outline = ImGui::GetColorU32(qui_theme_vec4(hovered && clickable ? t->text : t->text_muted));
    } else {
        outline = ImGui::GetColorU32(qui_theme_vec4(t->border));
    }
    dl->AddRect(a, b, outline, round, 0, 1.5f);
    dl->AddLine(ImVec2(a.x + 4, a.y + 5), ImVec2(b.x - 8, a.y + 5), outline, 1.5f); // label band
    dl->AddLine(ImVec2(b.x - 6, a.y), ImVec2(b.x, a.y + 6), outline, 1.5f);         // notch
    // The owner's offer comes first, even if the owner is also the host. Otherwise the host sends
    // the opposite of "in": a card that is in gets turned off, and under a ban, where nothing is
    // in, cards are allowed again.
    if (clickable && hovered && ImGui::IsMouseClicked(0)) {
        if (own && np->memcard_offer_set)
            np->memcard_offer_set(np->user, qui_netplay_local_card_state(m) > 0 ? 1 : 0, mem.card_offered ? 0 : 1);
        else if (host && np->guest_memcards_allow_set)
            np->guest_memcards_allow_set(np->user, !in);
    }
    if (hovered) {
        const char *suffix = clickable ? "\nClick to turn it off." : "";
        char tip[512];
        if (in)
            std::snprintf(tip, sizeof tip,
                          "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                          "match. The host's slot-2 card is not used.%s",
                          mem.name, suffix);
        else if (!allowed && mem.card_capable)
            std::snprintf(tip, sizeof tip,
                          "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                          "only.%s",
                          host ? "\nClick to allow P2's card." : "");
        else if (!mem.card_capable)
            std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", mem.name);
        else if (!mem.has_card)
            std::snprintf(tip, sizeof tip, "%s",
                          own ? "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
                                "the match."
                              : "");
        else if (own)
            std::snprintf(tip, sizeof tip,
                          "Bring your slot-1 memory card to this match?\nIt becomes slot 2 for everyone while the match "
                          "runs.\nClick to turn it on.");
        else
            std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                          mem.name, mem.name);
        // Runs after the chain and replaces its text. It fills the blank the chain leaves for
        // another player without a card, and takes the place of the "turned off by the host" text
        // for such a player too.
        if (!mem.has_card && mem.card_capable && !own)
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", mem.name);
        qui_tooltip("%s", tip);
    }
}

// Draws one seat across the six columns that seat_table sets up. The row is a drop target as a
// whole, while a drag starts just from the handle in its first column.
void member_row(SeatContext &c, int g, int row, float line_h)
{
    QuiModel *m = c.m;
    const QuiTheme *t = c.t;
    const QuiNetplayOps *np = c.np;
    const QuiLobbySeatGroup &grp = c.groups[g];
    const QuiNetplayMember &mem = grp.members[row];
    const bool taken = grp.taken[row];
    const bool host = c.room->local_is_host;
    const int slot = grp.base_slot + row;
    const float row_h = 42;
    // The slot number keeps the ids apart, since every row uses the same widget labels.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, row_h);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_start = ImGui::GetCursorPos();
    // This invisible item covers the full row to catch drops. It is submitted first and lets later
    // items overlap it, so the handle, menus and kick button on top still get the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, row_h));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
            int from = 0;
            // The payload is raw bytes, so its size is checked before it is copied into an int.
            if (p->DataSize == int(sizeof from)) {
                std::memcpy(&from, p->Data, sizeof from);
                qui_lobby_drop(m, np, c.groups, c.group_count, from, slot, host);
            }
        }
        ImGui::EndDragDropTarget();
    }
    // Goes back to the row's start, so the handle lies on top of the drop area and not below it.
    ImGui::SetCursorPos(row_start);
    // The host may drag any taken row if the table can move members. Anyone else may drag just
    // their own, and needs a way to take a seat or ask for one.
    const bool draggable = taken && ((host && np->member_move) || (mem.local && (np->seat_take || np->seat_swap_request)));
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, row_h));
    if (draggable && ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImU32 col = ImGui::GetColorU32(qui_theme_vec4(draggable ? t->text_muted : t->border));
        ImDrawList *dl = ImGui::GetWindowDrawList();
        // Three grip lines, 4 pixels apart around the middle of the 42-pixel row, at y 17, 21 and
        // 25.
        for (int k = -1; k <= 1; ++k) {
            const float y = a.y + row_h / 2 + float(k) * 4;
            dl->AddLine(ImVec2(a.x + 7, y), ImVec2(a.x + 21, y), col, 1.5f);
        }
    }
    char slot_text[16];
    std::snprintf(slot_text, sizeof slot_text, "%s%d", grp.prefix, row + 1);
    // The drag source belongs to the last item submitted, the handle. Between the two there may be
    // drawing calls but no other widget.
    if (draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // The payload is the slot number alone. ImGui keeps its own copy, so passing the address
        // of a local is fine.
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
        ImGui::TextUnformatted(slot_text);
        ImGui::SameLine();
        char name[128];
        qui_emoji_encode_text(mem.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        ImGui::SameLine();
        qui_text_colored(t->good, qui_text(mem.host ? "Host" : (grp.spectators ? "Watching" : "Connected")));
        ImGui::EndDragDropSource();
    }

    ImGui::TableSetColumnIndex(1);
    qui_center_text_in_row(row_h, line_h);
    ImGui::TextUnformatted(slot_text);

    ImGui::TableSetColumnIndex(2);
    qui_center_text_in_row(row_h, line_h);
    if (taken) {
        qui_flag_text(t, mem.country);
        char name[128];
        qui_emoji_encode_text(mem.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        if (!mem.local)
            qui_netplay_player_menu(m, t, mem.account_id, mem.name, "");
        // The icon belongs to the second player seat alone, and it is left out when the local card
        // state is negative.
        if (g == 0 && row == 1 && np->memcard_offer_set && qui_netplay_local_card_state(m) >= 0)
            card_icon(m, t, np, mem, host);
    } else {
        qui_text_muted(t, qui_text(grp.spectators ? "Open seat" : "Open slot"));
    }

    ImGui::TableSetColumnIndex(3);
    qui_center_text_in_row(row_h, line_h);
    if (taken) {
        const char *tip = nullptr;
        char tip_buf[320];
        // The first match wins, so a player who lacks both mods and files shows "Needs mods". The
        // host and spectators are shown as such, whatever else their entry says.
        if (mem.host) {
            qui_text_colored(t->good, qui_text("Host"));
        } else if (grp.spectators) {
            qui_text_muted(t, qui_text("Watching"));
            tip = "Runs the match in sync. Its controllers do not reach the game.";
        } else if (mem.mods_known && mem.missing_mods > 0) {
            qui_text_colored(t->warn, qui_text("Needs mods"));
        } else if (mem.mods_known && mem.missing_files > 0) {
            qui_text_colored(t->warn, qui_text("Needs files"));
            // tip points into tip_buf, so the buffer is declared outside this chain to last until
            // the tooltip is drawn.
            std::snprintf(tip_buf, sizeof tip_buf, qui_text("Has to select: %s"),
                          qui_lobby_needed_files_text(m, mem.missing_text).c_str());
            tip = tip_buf;
        } else if (mem.ready) {
            qui_text_colored(t->good, qui_text("Connected"));
        } else {
            qui_text_colored(t->warn, qui_text("Not ready"));
            tip = "Has not selected their copy of the game yet.";
        }
        // BIOS details are shown just when no other explanation has been set, as for the host or a
        // ready player.
        if (!tip && mem.bios_known) {
            std::snprintf(tip_buf, sizeof tip_buf, "BIOS: %s%s", mem.openbios ? "OpenBIOS" : "SCPH-1001",
                          mem.has_scph_dump ? "" : " (no SCPH dump)");
            tip = tip_buf;
        }
        // Refers to the status text, the last item submitted in this cell.
        if (tip && ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text(tip));
    } else {
        qui_text_muted(t, qui_text("Waiting"));
    }

    ImGui::TableSetColumnIndex(4);
    qui_center_text_in_row(row_h, line_h);
    // The local player has no latency to show, and a negative value means there is no measurement.
    if (!taken || mem.local || mem.rtt_ms < 0) {
        qui_text_muted(t, "—");
    } else {
        char rtt[24];
        std::snprintf(rtt, sizeof rtt, "%d ms", mem.rtt_ms);
        ImGui::TextUnformatted(rtt);
    }

    ImGui::TableSetColumnIndex(5);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // Centres the 34-pixel button. Across, the margin is half of what is left, never below 0;
    // down, 4 is (42 - 34) / 2.
    ImGui::SetCursorScreenPos(ImVec2(cell.x + std::max(0.0f, (cell_w - 34) / 2), cell.y + 4));
    const char *boot = "🥾";
    char glyph[32];
    qui_emoji_encode_text(boot, glyph, sizeof glyph);
    const ImVec2 gs = ImGui::CalcTextSize(glyph);
    if (host && taken && !mem.host && np->member_kick) {
        // The button has no visible label. The glyph is drawn over it afterwards, placed by its
        // measured size.
        if (ImGui::Button("##kick", ImVec2(34, 34)))
            np->member_kick(np->user, slot);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Kick player"));
        const ImVec2 a = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (34 - gs.x) / 2, a.y + (34 - gs.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_Text), glyph);
    } else {
        // The same square as the button, so the column stays even and hovering can give the
        // reason.
        ImGui::Dummy(ImVec2(34, 34));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImDrawList *dl = ImGui::GetWindowDrawList();
        dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), 4);
        dl->AddText(ImVec2(a.x + (34 - gs.x) / 2, a.y + (34 - gs.y) / 2), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                    glyph);
        if (ImGui::IsItemHovered()) {
            // Tested from the general to the particular. The last text is reached when the host
            // looks at another player but the table has no member_kick.
            const char *why = !taken                ? (grp.spectators ? "Open seat" : "Open slot")
                              : !host               ? "Only the host can kick"
                              : mem.host            ? "Cannot kick the host"
                                                    : "Kick unavailable";
            qui_tooltip("%s", qui_text(why));
        }
    }
    ImGui::PopID();
}

// Draws rows first to end - 1 of group g. The range lets one group be spread over two tables, and
// since member_row works from the group's row number, a second table goes on with P3 and not P1.
void seat_table(SeatContext &c, const char *id, const char *caption, int g, int first, int end)
{
    if (caption)
        qui_text_muted(c.t, caption);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // EndTable may be called just when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(qui_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    // The one column that stretches; the others are fixed at 32, 40, 100, 72 and 56, together 300
    // before padding.
    ImGui::TableSetupColumn(qui_text(c.groups[g].spectators ? "Spectator" : "Player"),
                            ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(qui_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(qui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(qui_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const float line_h = ImGui::GetTextLineHeight();
    for (int r = first; r < end; ++r)
        member_row(c, g, r, line_h);
    ImGui::EndTable();
}

} // namespace

// Draws everything in the seats column from a snapshot taken this frame. The order on screen is
// status text, player tables, card and spectator notes, BIOS note, then the state of seat
// requests.
void qui_lobby_seat_tables(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, const QuiLobbyRoom *room)
{
    SeatContext c{m, t, np, room, {}, 1};
    // Players start at slot 0, so a player's slot is also their index in room->seats. Spectators
    // keep the base the room reported.
    c.groups[0] = {room->seats, room->seat_taken, room->seat_count, 0, false, "P"};
    if (room->spectator_capacity > 0) {
        c.groups[1] = {room->spectators, room->spectator_taken, room->spectator_capacity, room->spectator_base_slot,
                       true, "S"};
        c.group_count = 2;
    }
    qui_text_colored(t->accent2, qui_text("PLAYERS"));
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, qui_text("  %d / %d seated"), room->seated, room->seat_count);
    qui_text_muted(t, seated);
    // Written by qui_lobby_drop when a move fails.
    if (m->lobby_status[0])
        wrapped(t->warn, m->lobby_status);
    ImGui::Spacing();
    if (room->two_console_link) {
        qui_text_colored(t->accent, qui_text("PSX-Link lobby"));
        ImGui::SameLine(0, 0);
        qui_text_muted(t, qui_text(" — two linked consoles, 2 players each"));
        seat_table(c, "lobby_players_a", qui_text("Console A — Players 1 & 2"), 0, 0, 2);
        ImGui::Spacing();
        // Caps the second table at P4, so each console has two players.
        const int end = std::min(room->seat_count, 4);
        seat_table(c, "lobby_players_b", qui_text("Console B — Players 3 & 4"), 0, 2, end);
        bool b_taken = false;
        for (int s = 2; s < end; ++s)
            b_taken = b_taken || room->seat_taken[s];
        if (!b_taken)
            qui_text_muted(t, qui_text("Console B is empty — the match will start as a standard 2-player race."));
    } else {
        seat_table(c, "lobby_players", c.group_count > 1 ? qui_text("Players") : nullptr, 0, 0, room->seat_count);
    }
    const QuiNetplayMember &p2 = room->seats[1];
    // Repeats the test card_icon uses for a card that is in. Keep the two in step, or this line
    // and the icon will disagree.
    if (room->seat_count > 1 && room->seat_taken[1] && np->memcard_offer_set && qui_netplay_local_card_state(m) >= 0 &&
        p2.card_capable && p2.has_card && p2.card_offered &&
        (!np->guest_memcards_allowed || np->guest_memcards_allowed(np->user))) {
        char line[192];
        std::snprintf(line, sizeof line, qui_text("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                      p2.name);
        qui_text_muted(t, line);
    }
    if (c.group_count > 1) {
        ImGui::Spacing();
        seat_table(c, "lobby_spectators", qui_text("Spectators"), 1, 0, room->spectator_capacity);
        for (int k = 0; k < room->spectator_capacity; ++k)
            if (room->spectator_taken[k] && room->spectators[k].host) {
                wrapped(t->text_muted,
                        qui_text(room->spectators[k].local
                                     ? "You are hosting from the spectator table: you keep save states and the host "
                                       "controls; your controller is not in the game."
                                     : "The host is spectating and still runs the match."));
                break;
            }
    }
    // Works out which BIOS the session gets from what the seated players reported. It applies to
    // the "psx" console alone.
    if (m->console && m->console->id && std::strcmp(m->console->id, "psx") == 0) {
        int taken = 0;
        bool host_seated = false, host_open = false, all_proprietary = true;
        for (int s = 0; s < room->seat_count; ++s) {
            if (!room->seat_taken[s])
                continue;
            const QuiNetplayMember &mem = room->seats[s];
            ++taken;
            // A player whose BIOS is not known is treated as having OpenBIOS and no dump, so one
            // unknown player is enough to rule out the proprietary BIOS.
            const bool open = !mem.bios_known || mem.openbios;
            const bool proprietary = mem.bios_known && mem.has_scph_dump;
            all_proprietary = all_proprietary && proprietary;
            if (mem.host) {
                host_seated = true;
                host_open = open;
            }
        }
        // The choice hangs on the host's seat, so nothing is shown while the host is watching from
        // the spectator table.
        if (taken > 0 && host_seated) {
            const char *note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
            char line[320];
            // The host's OpenBIOS settles it before the others are looked at. If the host has the
            // SCPH dump and one guest's BIOS is unknown, all_proprietary is false and the fallback
            // warning is shown.
            if (host_open) {
                std::snprintf(line, sizeof line, "Host has selected OpenBIOS for this session.%s", note);
                wrapped(t->good, line);
            } else if (all_proprietary) {
                std::snprintf(line, sizeof line, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                              note);
                wrapped(t->good, line);
            } else {
                std::snprintf(line, sizeof line,
                              "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
                wrapped(t->warn, line);
            }
        }
    }
    const int swap = np->swap_request_state ? np->swap_request_state(np->user) : 0;
    if (swap == 1) {
        qui_text_muted(t, qui_text("Waiting for the other player to accept the seat swap…"));
    } else if (swap == -1) {
        // A refusal stays on screen until the player confirms it; that clears the request in the
        // table.
        qui_text_colored(t->warn, qui_text("That player kept their seat."));
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->swap_request_clear)
            np->swap_request_clear(np->user);
    } else if (swap == 2 && np->swap_request_clear) {
        // This result needs no message, so it is cleared as soon as it is seen.
        np->swap_request_clear(np->user);
    }
    if (const int left = qui_lobby_decline_seconds_left()) {
        char line[96];
        std::snprintf(line, sizeof line, qui_text("Declining seat requests for another %d s."), left);
        qui_text_muted(t, line);
    }
    if (room->local_is_host && (np->member_move || np->member_kick)) {
        ImGui::Spacing();
        qui_text_muted(t, qui_text(c.group_count > 1
                              ? "Drag a row to move a player; drag between the tables to move somebody in or out of "
                                "play."
                              : "Drag a row to move a player to another seat."));
    }
}

// Opens by itself while the game is not ready and "Later" has not been pressed, and closes itself
// once it is. It relies on being called every frame the room is shown.
void qui_lobby_game_needed_modal(QuiModel *m, const QuiTheme *t, const QuiLobbyRoom *room)
{
    (void)room;
    const char *name = "Game ROM needed";
    if (game_ready(m)) {
        // Forgets an earlier "Later", so losing the game again brings the prompt back.
        game_needed_dismissed = false;
    } else if (!game_needed_dismissed && !qui_browser.open && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The game may have become ready while the popup was up, so it is closed here from inside its
    // own Begin/End pair.
    if (game_ready(m)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char *title = m->title && *m->title ? m->title : "this game";
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    char line[1024];
    std::snprintf(line, sizeof line,
                  qui_text("Every player runs the match from their own copy of %s. Select your %s so the match can "
                           "start."),
                  title, media_noun(m));
    qui_text_wrapped(line);
    // Something has been selected, yet the game is still not ready, so the player is told which
    // file was not accepted.
    if (m->image_selected && m->image_file_name[0]) {
        std::snprintf(line, sizeof line, qui_text("%s is not a recognized copy of %s."), m->image_file_name, title);
        qui_text_wrapped_colored(t->warn, line);
    }
    ImGui::PopTextWrapPos();
    char select[96];
    std::snprintf(select, sizeof select, qui_text("Select %s…"), media_noun(m));
    if (ImGui::Button(select, ImVec2(180, 0)))
        qui_lobby_select_game(m);
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Later"), ImVec2(120, 0))) {
        game_needed_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the row of buttons at a fixed place in screen coordinates, from a snapshot of its own.
// Leave, settings and mods act on flags or the table; the right end depends on whether this player
// is the host.
void qui_lobby_room_footer(QuiModel *m, const QuiTheme *t, float x, float y, float h, float width)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    QuiLobbyRoom room;
    qui_lobby_room_snapshot(m, np, &room);
    const bool host = room.local_is_host;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    // The result is kept and acted on after the four colours are popped, since leaving returns
    // early and would otherwise leave them on ImGui's stack.
    const bool leave = ImGui::Button(qui_text("Leave Lobby"), ImVec2(150, h));
    ImGui::PopStyleColor(4);
    if (leave) {
        qui_lobby_leave(m, np);
        // The room has just been given up, so the rest of the footer must not be drawn from its
        // snapshot.
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + 160, y));
    if (ImGui::Button(qui_text(host ? "Settings" : "Room Info"), ImVec2(130, h))) {
        qui_lobby_settings_read = false;
        // Just raises the request; qui_page_netplay_room opens the dialog.
        m->lobby_settings_request = true;
    }
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text(host ? "Room address, match settings, and the mod plan"
                                              : "Room address and the settings the host chose"));
    if (m->mods) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300, y));
        if (ImGui::Button(qui_text(host ? "Mods" : "View Mods"), ImVec2(130, h)))
            m->lobby_mods_request = true;
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text(host ? "Pick the mods everyone in this lobby will run"
                                                  : "See the mods the host has enabled for this lobby"));
    }
    ImGui::SetCursorScreenPos(ImVec2(x + width - 210, y));
    const bool ready = game_ready(m);
    if (host) {
        // The start needs two seated players, the host's own game and files, and no guest on
        // either waiting list. Spectators don't count towards the two.
        const bool enabled = room.seated >= 2 && ready && room.not_ready == 0 && room.need_files == 0 &&
                             room.local_mod_files_needed == 0;
        // Tested again after the click, so the match can't start from a button drawn as disabled.
        if (qui_big_button("##lobby_play", qui_text("PLAY"), ImVec2(210, h), enabled, true) && enabled)
            qui_lobby_start_match(m, np);
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            // Gives one reason at a time, and what the host can fix alone comes before waiting for
            // guests. The last text is what remains when need_files is the sole obstacle.
            const char *why = room.seated < 2                  ? "Waiting for another player to join"
                              : !ready                         ? "Select your copy of the game first"
                              : room.local_mod_files_needed > 0 ? "Select the files this lobby's mods need first"
                              : room.not_ready > 0
                                  ? "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"
                                  : "Waiting for every player to select the files this lobby's mods need";
            qui_tooltip("%s", qui_text(why));
        }
    } else if (room.local_needs_game) {
        char label[96];
        std::snprintf(label, sizeof label, qui_text("Select %s…"), media_noun(m));
        if (qui_big_button("##lobby_select_rom", label, ImVec2(210, h), true, false))
            qui_lobby_select_game(m);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("The match cannot start until you select your copy of the game."));
    } else {
        // Takes the button's place and is centred on its height, so the text lines up with the
        // other buttons.
        ImGui::SetCursorScreenPos(ImVec2(x + width - 210, y + (h - ImGui::GetTextLineHeight()) / 2));
        qui_text_muted(t, qui_text("Waiting for the host to start…"));
    }
}

namespace {

// Polls for a swap request while its popup is closed, then keeps asking until one of the two
// buttons is pressed. There is no close box, so leaving through the popup means sending an answer.
void swap_modal(const QuiNetplayOps *np, const QuiLobbyRoom &room, const QuiTheme *t)
{
    const char *name = "Swap seats?";
    // The request is read just while the popup is closed, so name and slot have to be kept between
    // frames for the text below.
    static char who[64];
    static int who_slot = -1;
    if (np->swap_request_incoming && !ImGui::IsPopupOpen(name)) {
        char incoming[64] = {};
        int slot = -1;
        if (np->swap_request_incoming(np->user, incoming, sizeof incoming, &slot)) {
            // Shortly after a refusal, new requests are answered with no and the popup doesn't
            // open.
            if (qui_lobby_decline_seconds_left() > 0) {
                if (np->swap_request_answer)
                    np->swap_request_answer(np->user, 0);
            } else {
                incoming[63] = '\0';
                qui_copy_into(who, incoming);
                who_slot = slot;
                ImGui::OpenPopup(name);
                ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                        ImVec2(0.5f, 0.5f));
            }
        }
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char encoded[128];
    qui_emoji_encode_text(who[0] ? who : qui_text("Another player"), encoded, sizeof encoded);
    ImGui::Text(qui_text("%s wants to swap seats with you."), encoded);
    // -1 means the request came without a slot, and the line about the seat is then left out.
    if (who_slot >= 0) {
        char line[160];
        const int base = room.spectator_base_slot;
        // A base below 1 means the room has no spectator range, so every slot is a player seat.
        // With base 8, slot 2 reads "P3" and slot 9 reads "S2".
        if (base < 1 || who_slot < base)
            std::snprintf(line, sizeof line, qui_text("They are in P%d; you would move there."), who_slot + 1);
        else
            std::snprintf(line, sizeof line,
                          qui_text("They are watching from S%d; you would move there and they would take your seat."),
                          who_slot - base + 1);
        qui_text_muted(t, line);
    }
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Swap"), ImVec2(120, 0))) {
        if (np->swap_request_answer)
            np->swap_request_answer(np->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Keep my seat"), ImVec2(140, 0))) {
        if (np->swap_request_answer)
            np->swap_request_answer(np->user, 0);
        // Starts the 30-second block, so the same player can't bring the popup straight back.
        decline_until = qui_now_seconds() + 30;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// Runs one frame of the room. The table is polled before anything is read from it, this player's
// state is reported next, and a launch is taken before the page is drawn. The snapshot comes after
// all that, so it shows the room as it is now.
void qui_page_netplay_room(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    qui_netplay_display_choice(m);
    if (np->poll)
        np->poll(np->user);
    qui_netplay_status_message(m, np);
    const int card = qui_netplay_local_card_state(m);
    // Reported every frame while the card state is known. The last argument is -1, where a click
    // on the card icon passes 0 or 1.
    if (np->memcard_offer_set && card >= 0)
        np->memcard_offer_set(np->user, card, -1);
    // Sent every frame as well, so the others see at once when the game is selected or lost.
    if (np->local_ready_set)
        np->local_ready_set(np->user, game_ready(m));
    if (np->launch_ready && np->launch_ready(np->user))
        qui_netplay_take_launch(m);
    // A nonzero result ends the frame here, before any of the room is drawn.
    if (m->run_result != 0)
        return;
    // A table that can't say whether it is in a room leaves the LAN flag to decide.
    const bool room_up = np->in_room ? np->in_room(np->user) : m->lobby_lan_room;
    if (!room_up) {
        qui_text_muted(t, qui_text("Leaving lobby…"));
        return;
    }
    QuiLobbyRoom room;
    qui_lobby_room_snapshot(m, np, &room);

    const float w = ImGui::GetContentRegionAvail().x;
    const bool pak = uses_transfer_pak(m);
    const float side_h = pak ? 520 : 320;
    // From 920 up the columns sit side by side: the seats take w - 400, the gap 20 and the side
    // panel 380, which adds up to w. Below that they are stacked at full width.
    const bool wide = w >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? w - 400 : w, 0), false,
                      wide ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
    if (!pak)
        qui_cartridge_panel(m, false);
    qui_lobby_seat_tables(m, t, np, &room);
    ImGui::EndChild();
    if (wide)
        ImGui::SameLine(0, 20);
    else
        ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : w, wide ? 0 : side_h), false);
    if (pak)
        qui_lobby_side_tabs(m, t, np);
    else
        qui_lobby_chat_panel(m, t, np, false);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    const char *settings = "Lobby Settings";
    // The flag holds the dialog open, as with the mods dialog: the popup is opened again whenever
    // it is found closed, so both the button and the close box have to clear it.
    if (m->lobby_settings_request) {
        if (!ImGui::IsPopupOpen(settings)) {
            ImGui::OpenPopup(settings);
            ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        }
        // Fixes the width at 520 and leaves the height free to follow the content. It applies to
        // the next window, so it has to come right before BeginPopupModal.
        ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
        bool open = true;
        if (ImGui::BeginPopupModal(settings, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
            qui_lobby_room_info(m, t, np);
            ImGui::Dummy(ImVec2(0, 14));
            qui_lobby_match_settings(m, t, np, room.local_is_host);
            ImGui::Spacing();
            if (ImGui::Button(qui_text("Close"), ImVec2(120, 0))) {
                m->lobby_settings_request = false;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        if (!open)
            m->lobby_settings_request = false;
    }
    swap_modal(np, room, t);
    qui_lobby_game_needed_modal(m, t, &room);
    qui_lobby_mods_modal(m, t, np, room.local_is_host);
    // Waits until the mods dialog is closed and the game is selected, so the player meets one
    // prompt at a time. While it isn't called, its remembered list stands still, so files that
    // become needed meanwhile still count as growth later.
    if (!m->lobby_mods_request && game_ready(m))
        qui_lobby_mod_files_modal(m, t, np, room.local_is_host);
}
