// The chat box shared by room chat and server chat, the room's chat panel, the
// two-tab side panel of Transfer Pak rooms and the room's cartridge panel.
// Peer text is only ever drawn as text: never as a format string or markup.
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/services/moderation.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws chat logs and input rows over a channel of callbacks, and lets the player pick room
// cartridges, a game and a save. The box reads messages by index each frame, hides lines from
// listed accounts, and hands typed text to the send function, which trims and decodes it before
// the channel gets it. Room chat plugs in through small adapters over the netplay ops. A seen
// serial kept in the model links the box with the unread check, so drawing the log is what clears
// the Chat tab's badge. Cartridge choices go straight to the cartridge ops, some through file
// request callbacks.
void wrapped(const char *text)
{
    ImGui::PushTextWrapPos(0);
    qui_text_wrapped(text);
    ImGui::PopTextWrapPos();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The three room adapters recover the ops table from the channel's untyped user pointer. They call
// its functions without a null check, so a channel may be built from them only after all three are
// known to exist.
int32_t room_send(void *user, const char *text)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->chat_send(np->user, text);
}
int32_t room_count(void *user)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->chat_count(np->user);
}
bool room_get(void *user, int32_t index, QuiNetplayChatMessage *out)
{
    const QuiNetplayOps *np = static_cast<const QuiNetplayOps *>(user);
    return np->chat_get(np->user, index, out);
}

// Forces a final zero byte into each text field, so that a field filled to its last byte can still
// be read as a C string. Call it before reading any text of a fetched message.
void terminate(QuiNetplayChatMessage &msg)
{
    msg.sender[sizeof msg.sender - 1] = '\0';
    msg.message_id[sizeof msg.message_id - 1] = '\0';
    msg.account_id[sizeof msg.account_id - 1] = '\0';
    msg.text[sizeof msg.text - 1] = '\0';
}

} // namespace

// Returns true only when the channel accepted the text, and then empties the edit buffer. On
// failure the typed text stays for another try, without its trailing blanks. Input that is all
// blanks returns false and leaves the status line alone.
bool qui_netplay_chat_send(QuiModel *m, const QuiNetplayChatChannel *ch, const char *failure, char *edit, size_t size)
{
    (void)size;
    // Trailing blanks are cut in place and leading ones are skipped by pointer: "  hi \n" becomes
    // "  hi" in the buffer, and the text sent starts at "hi".
    size_t len = std::strlen(edit);
    while (len > 0 && is_blank(edit[len - 1]))
        edit[--len] = '\0';
    const char *start = edit;
    while (*start && is_blank(*start))
        ++start;
    if (!*start)
        return false;
    char decoded[1024];
    qui_emoji_decode_text(start, decoded, sizeof decoded);
    // A channel with no send function is handled like a refused message: a nonzero result or a
    // missing callback both show the caller's failure text.
    if (!ch->send || ch->send(ch->user, decoded) != 0) {
        qui_copy_into(m->lobby_status, failure);
        return false;
    }
    edit[0] = '\0';
    return true;
}

// The caller owns the edit buffer, the seen serial and the focus flag, because they must outlive
// the frame. The id keeps the widgets of two chat boxes apart.
void qui_netplay_chat_box(QuiModel *m, const QuiTheme *t, const QuiNetplayChatChannel *ch, const char *id,
                          const char *title, const char *empty_text, const char *hint, const char *failure,
                          char *edit, size_t edit_size, int32_t *seen, bool *focus)
{
    ImGui::PushID(id);
    if (title) {
        qui_text_colored(t->accent2, title);
        ImGui::Spacing();
    }
    // Leaves one input row plus 10 pixels below the log: with 400 available and a row height of 20
    // the log gets 370. The floor of 80 keeps it readable in a short panel.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    const int n = ch->count ? ch->count(ch->user) : 0;
    int32_t last_serial = *seen;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        QuiNetplayChatMessage msg;
        // Zeroed first, so a field the getter does not fill reads as empty or false.
        std::memset(&msg, 0, sizeof msg);
        if (!ch->get || !ch->get(ch->user, i, &msg))
            continue;
        terminate(msg);
        // Taken before the moderation test, so a hidden line still counts as seen.
        last_serial = msg.serial;
        // The index keeps the player menu of each row distinct, since every row opens it under the
        // same popup name.
        ImGui::PushID(i);
        char text[640];
        qui_emoji_encode_text(msg.text, text, sizeof text);
        // Notices have no sender or menu and are shown without asking the moderation list.
        if (msg.system_notice) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
            wrapped(text);
            ImGui::PopStyleColor();
            // Your own lines and lines without an account id are shown whatever the list holds.
            // The rest are dropped when their account is listed, which covers ignored as well as
            // blocked players.
            any = true;
        } else if (msg.from_local || !msg.account_id[0] || !qui_moderation_is_listed(msg.account_id)) {
            char sender[128];
            qui_emoji_encode_text(msg.sender[0] ? msg.sender : "?", sender, sizeof sender);
            // The menu attaches to the item drawn last, so nothing may be drawn between the name
            // and the menu call.
            qui_text_colored(msg.from_local ? t->good : t->accent, sender);
            if (!msg.from_local)
                qui_netplay_player_menu(m, t, msg.account_id, msg.sender, msg.message_id);
            ImGui::SameLine(0, 6);
            wrapped(text);
            any = true;
        }
        ImGui::PopID();
    }
    if (!any)
        qui_text_muted(t, empty_text);
    // Compares for difference, not for greater, so a log whose serials restarted also scrolls to
    // its end. This must run before the child ends, or it would scroll the outer window.
    if (last_serial != *seen) {
        ImGui::SetScrollHereY(1.0f);
        *seen = last_serial;
    }
    ImGui::EndChild();

    // Keyboard focus applies to the next widget, so it is requested just before the input field.
    // Enter sets the flag again below, which returns the cursor to the field on the next frame.
    if (*focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = false;
    }
    // The 80 pixels kept free are the 72 of the Send button and the gap of 8 before it.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 80));
    const bool enter = ImGui::InputTextWithHint(
        "##chat_edit", hint, edit, edit_size, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
        qui_emoji_input_callback);
    if (enter)
        *focus = true;
    ImGui::SameLine(0, 8);
    const bool send = ImGui::Button(qui_text("Send"), ImVec2(72, 0));
    if (enter || send)
        qui_netplay_chat_send(m, ch, failure, edit, edit_size);
    ImGui::PopID();
}

void qui_lobby_chat_panel(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, bool hide_title)
{
    if (np->chat_send && np->chat_count && np->chat_get) {
        // The const is cast away only to fit the untyped user pointer; the adapters turn it back
        // into a const table.
        QuiNetplayChatChannel ch{const_cast<QuiNetplayOps *>(np), room_send, room_count, room_get};
        qui_netplay_chat_box(m, t, &ch, "lobby_chat", hide_title ? nullptr : qui_text("CHAT"),
                             qui_text("Say hello — everyone in the room sees this."), qui_text("Message the lobby…"),
                             qui_text("Chat is not available in this room."), m->lobby_chat_edit,
                             sizeof m->lobby_chat_edit, &m->lobby_chat_seen, &m->lobby_chat_focus);
        return;
    }
    qui_text_colored(t->accent2, qui_text("CHAT"));
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
    wrapped(qui_text("This build does not have lobby chat."));
    ImGui::PopStyleColor();
}

// Tells whether another player's visible message is newer than the last serial the chat box drew.
// It also keeps the serial bookkeeping for a log that was emptied or restarted, so it changes the
// model.
bool qui_lobby_chat_unread(QuiModel *m, const QuiNetplayOps *np)
{
    if (!np->chat_count || !np->chat_get)
        return false;
    const int n = np->chat_count(np->user);
    if (n <= 0) {
        m->lobby_chat_seen = 0;
        m->lobby_chat_last = 0;
        return false;
    }
    bool fetched = false;
    int32_t last = 0, newest_other = 0;
    bool other = false;
    for (int i = 0; i < n; ++i) {
        QuiNetplayChatMessage msg;
        std::memset(&msg, 0, sizeof msg);
        if (!np->chat_get(np->user, i, &msg))
            continue;
        terminate(msg);
        fetched = true;
        last = msg.serial;
        // Your own lines, notices and lines from listed accounts raise no badge, though they still
        // move the last serial on.
        if (!msg.from_local && !msg.system_notice && !(msg.account_id[0] && qui_moderation_is_listed(msg.account_id))) {
            newest_other = msg.serial;
            other = true;
        }
    }
    // A last serial that went backwards means a new log. If 12 was seen and the log now ends at 3,
    // seen returns to 0, so that message 3 can count as unread.
    if (!fetched || last < m->lobby_chat_last)
        m->lobby_chat_seen = 0;
    m->lobby_chat_last = last;
    return other && newest_other > m->lobby_chat_seen;
}

void qui_lobby_side_tabs(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    // Worked out before the panel is drawn, so after the Chat tab is opened its badge goes away on
    // the following frame.
    const bool unread = qui_lobby_chat_unread(m, np);
    const char *labels[2] = {qui_text("Cartridges"), qui_text("Chat")};
    const int badges[2] = {0, unread ? 1 : 0};
    QuiTabColors colors;
    qui_theme_pack_colors(&colors, t);
    // Any stored tab other than 1 is treated as 0, the cartridge tab.
    m->lobby_side_tab = qui_tab_strip("lobby_side_tabs", 2, m->lobby_side_tab == 1 ? 1 : 0, labels, nullptr,
                                      ImGui::GetContentRegionAvail().x, &colors, 2, 0, badges, nullptr);
    ImGui::Dummy(ImVec2(0, 4));
    if (m->lobby_side_tab == 1)
        qui_lobby_chat_panel(m, t, np, true);
    else
        qui_cartridge_panel(m, true);
}

void qui_cartridge_panel(QuiModel *m, bool always_open)
{
    const QuiCartridgeOps *c = m->cartridge_ops;
    if (!c)
        return;
    // Pushed before the header, so the collapsed exit has to pop it too.
    ImGui::PushID("room_cartridges");
    if (!always_open && !ImGui::CollapsingHeader(qui_text("Cartridges"), ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PopID();
        return;
    }
    const bool busy = c->busy && c->busy(c->user);
    ImGui::BeginDisabled(busy);
    const int n = c->count ? c->count(c->user) : 0;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        char name[96] = {}, path[4096] = {};
        int32_t verified = 0;
        // A slot that cannot be read still adds an empty name. Without it, later names would move
        // down and the choice below would select the wrong slot.
        if (!c->get || !c->get(c->user, i, name, path, &verified)) {
            names.emplace_back();
            continue;
        }
        name[95] = '\0';
        names.emplace_back(name);
        ImGui::PushID(i);
        ImGui::Text("%s: %s", name, qui_text(verified ? "Verified" : "Select cartridge"));
        ImGui::SameLine();
        if (ImGui::SmallButton(qui_text("Browse")) && c->set_path) {
            const QuiCartridgeOps *ops = c;
            // The callback may run after this frame, so it captures the ops pointer and slot index
            // by value. The ops table must outlive the file request.
            qui_file_request_open(m, name, {"*.gb", "*.gbc"}, qui_text("Game Boy cartridge"),
                                  [ops, i](const char *p) { ops->set_path(ops->user, i, p); });
        }
        ImGui::PopID();
    }
    const bool pak = c->transfer_pak != nullptr;
    // When the ops supply this text, it replaces both the game list and the save picker.
    if (c->my_game_text) {
        ImGui::Spacing();
        ImGui::TextUnformatted(qui_text("My game and save"));
        const char *text = c->my_game_text(c->user);
        wrapped(text ? text : "");
    } else {
        const int chosen = c->selected ? c->selected(c->user) : 0;
        // The selection counts from 1 and 0 means no cartridge: a choice of 2 shows names[1]. A
        // number past the list falls back to "No cartridge".
        const char *preview =
            chosen > 0 && chosen <= int(names.size()) ? names[size_t(chosen - 1)].c_str() : qui_text("No cartridge");
        if (qui_combo_begin(qui_text("My game"), preview)) {
            if (ImGui::Selectable(qui_text("No cartridge"), chosen == 0) && c->select)
                c->select(c->user, 0);
            for (int i = 0; i < int(names.size()); ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(names[size_t(i)].c_str(), chosen == i + 1) && c->select)
                    c->select(c->user, i + 1);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (chosen > 0) {
            const char *save = c->save_path ? c->save_path(c->user) : nullptr;
            const bool has = save && *save;
            if (pak) {
                ImGui::TextUnformatted(qui_text("My Transfer Pak cartridge save"));
                wrapped(has ? save : qui_text("Select your Game Boy cartridge's battery save"));
            } else {
                char line[600];
                // The path is an argument and the translated text is the format, so a translation
                // must keep exactly one %s. Long paths are cut to fit the 600 bytes.
                std::snprintf(line, sizeof line, qui_text("My save: %s"), has ? save : qui_text("Select a battery save"));
                wrapped(line);
            }
            if (ImGui::Button(qui_text(pak ? "Select Transfer Pak save" : "Select my save")) && c->set_save) {
                const QuiCartridgeOps *ops = c;
                qui_file_request_open(m,
                                      qui_text(pak ? "Select your Transfer Pak cartridge save" : "Select your battery save"),
                                      {"*.sav", "*.srm"}, qui_text("Game Boy battery save"),
                                      [ops](const char *p) { ops->set_save(ops->user, p); });
            }
        }
    }
    wrapped(qui_text("Cartridge saves are updated only when you disconnect."));
    // Ended before the status text, so that the status is not dimmed while the ops are busy.
    ImGui::EndDisabled();
    if (c->status_text) {
        const char *status = c->status_text(c->user);
        if (status && *status)
            wrapped(status);
    }
    ImGui::PopID();
}
