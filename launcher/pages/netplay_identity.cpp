// The player's netplay identity (player name, sign-in), the ignore/block menu on
// player names with its moderation list and chat reports, and the lobby server
// address with its small settings file "saves/netplay/network settings".
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/services/moderation.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

// Handles sign-in, player names, moderation, message reports and the lobby address as
// immediate-mode pages and modals redrawn each frame. A request flag in the model asks for a
// modal; the modal edits model buffers, and a separate save or send function checks them and calls
// the netplay ops. Success clears the flag, while a refused name or report leaves it set with an
// error to show. The player menu starts the moderation and report modals by setting their flags.
// The lobby address goes to the ops as well as to the settings file, which is read back into the
// same model fields.
const char *const kQuiNetplaySettingsPath = "saves/netplay/network settings";

namespace {

// Time at which the sign-in page began waiting, in seconds, with 0 for not waiting. It is kept
// between frames to time the retry button.
double signin_wait_start = 0;

// Missing ops or a missing callback give 0, which the sign-in page draws as signed out. In the
// code below 1 is waiting, 2 signed in and 3 a failed attempt with an error to show.
int signin_state(const QuiNetplayOps *np) { return np && np->signin_state ? np->signin_state(np->user) : 0; }

const char *text_or_empty(const char *s) { return s ? s : ""; }

// The key is what a report sends and the label is what the player reads, so only the label goes
// through translation.
struct Reason {
    const char *key, *label;
};
// The row number is what the model stores as the chosen reason: 2 sends "threats". If the count
// grows without a new row here, the extra rows hold null pointers.
const Reason kReasons[kQuiReportReasonCount] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

} // namespace

// An index outside the table falls back to row 0, so -1 gives "harassment".
const char *qui_report_reason_key(int i) { return kReasons[i >= 0 && i < kQuiReportReasonCount ? i : 0].key; }
const char *qui_report_reason_label(int i) { return kReasons[i >= 0 && i < kQuiReportReasonCount ? i : 0].label; }

// Returns true only while signed in, which the name modal uses to pick its label. It draws nothing
// and returns false when the ops offer no sign-in.
bool qui_netplay_signin_block(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->signin_state || !np->signin_available || !np->signin_available(np->user))
        return false;
    const int state = np->signin_state(np->user);
    if (state == 2) {
        qui_text_muted(t, qui_text("Signed in as"));
        ImGui::SameLine(0, 6);
        const char *name = np->signed_in_name ? np->signed_in_name(np->user) : nullptr;
        char encoded[128];
        // The raw name passes through the emoji encoder before it is drawn, as chat names do; a
        // missing or empty name shows "Signed in" instead.
        qui_emoji_encode_text(name && *name ? name : qui_text("Signed in"), encoded, sizeof encoded);
        qui_text_colored(t->good, encoded);
        const char *handle = np->signed_in_handle ? np->signed_in_handle(np->user) : nullptr;
        if (handle && *handle) {
            ImGui::SameLine(0, 6);
            char line[96];
            std::snprintf(line, sizeof line, "@%s", handle);
            qui_text_muted(t, line);
        }
        if (ImGui::Button(qui_text("Sign out"), ImVec2(120, 0))) {
            if (np->signout)
                np->signout(np->user);
            // An error left from the earlier account would otherwise stay on show in the name
            // modal.
            m->player_name_error[0] = '\0';
        }
    } else if (state == 1) {
        qui_text_colored(t->accent2, qui_text("Waiting for Discord…"));
        qui_text_wrapped_at(t->text_muted,
                   qui_text("Finish signing in on the page that opened in your browser, then come back here."), 360);
    } else {
        qui_text_wrapped_at(t->text_muted,
                   qui_text("Sign in with Discord so your name is yours across sessions. Online play requires sign-in; "
                            "LAN does not."),
                   360);
        if (ImGui::Button(qui_text("Sign in with Discord"), ImVec2(200, 0)) && np->signin_start) {
            // A nonzero result means the attempt did not start. Its message is stored in the model
            // because this branch runs only on the frame of the click.
            if (np->signin_start(np->user) != 0) {
                const char *err = np->signin_error ? np->signin_error(np->user) : nullptr;
                qui_copy_into(m->player_name_error, err && *err ? err : qui_text("Could not start the sign-in."));
            } else {
                m->player_name_error[0] = '\0';
            }
        }
        // A sign-in that started and failed later is read from the ops each frame, so this text
        // goes away when the state changes.
        if (state == 3) {
            const char *err = np->signin_error ? np->signin_error(np->user) : nullptr;
            if (err && *err)
                qui_text_wrapped_at(t->warn, err, 360);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == 2;
}

// Shows the sign-in steps and leaves for the lobby list as soon as the state becomes 2, so a
// player who is already signed in passes straight through.
void qui_page_netplay_sign_in(QuiModel *m, const QuiTheme *t)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    // Polled before the state is read, so a sign-in picked up by this call moves the page on in
    // the same frame.
    if (np->poll)
        np->poll(np->user);
    const int state = signin_state(np);
    if (state == 2) {
        // Mode 2 is also the mode in which the player menu opens, so it is set before the page
        // changes.
        m->lobby_mode = 2;
        m->lobby_list_requested = false;
        qui_copy_into(m->lobby_status, qui_text("Connecting to lobby server…"));
        qui_model_set_page(m, QUI_PAGE_NETPLAY_LOBBIES);
        return;
    }
    qui_text_colored(t->accent2, qui_text("SIGN IN"));
    qui_text_wrapped_at(t->text,
               qui_text("Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                        "server and any other that uses it."),
               640);
    qui_text_wrapped_at(t->text_muted,
               qui_text("Online play on this server needs an account. LAN and Direct IP do not — go back and pick "
                        "those to play without signing in."),
               640);
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        // Only the first waiting frame stores the time; later frames must leave it alone or the
        // ten seconds would never pass.
        if (signin_wait_start == 0)
            signin_wait_start = qui_now_seconds();
        qui_text_colored(t->accent2, qui_text("Waiting for Discord…"));
        qui_text_wrapped_at(t->text_muted,
                   qui_text("Finish signing in on the page that opened in your browser. This screen will move on by "
                            "itself."),
                   640);
        // With a wait begun at 100 the retry appears just after 110. A click at 115 restarts the
        // clock, which hides the button until after 125.
        if (qui_now_seconds() - signin_wait_start > 10) {
            ImGui::TextUnformatted(
                qui_text("Still waiting. If the browser never opened, or you closed the page, start again:"));
            if (ImGui::Button(qui_text("Retry Discord Sign In"), ImVec2(240, 36))) {
                signin_wait_start = qui_now_seconds();
                if (np->signin_start)
                    np->signin_start(np->user);
            }
        }
    } else {
        // Leaving the waiting state clears the clock, so the next attempt gets its full ten
        // seconds.
        signin_wait_start = 0;
        if (ImGui::Button(qui_text("Sign in with Discord"), ImVec2(240, 40)) && np->signin_start)
            np->signin_start(np->user);
        if (state == 3) {
            const char *err = np->signin_error ? np->signin_error(np->user) : nullptr;
            if (err && *err)
                qui_text_wrapped_at(t->warn, err, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button(qui_text("Back"), ImVec2(120, 34)))
        qui_model_set_page(m, QUI_PAGE_NETPLAY_MODE);
}

// Fills the edit buffer with the signed-in name, or else the saved one, before the modal is asked
// for. The cut at 63 bytes matches the modal's input, which takes 64 with the final zero.
void qui_netplay_name_edit_begin(QuiModel *m)
{
    const char *signed_in = qui_netplay_signed_in_name(m);
    std::snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "%.63s",
                  signed_in ? signed_in : m->settings.player_name);
    m->player_name_error[0] = '\0';
    m->player_name_request = true;
}

// Checks and stores the edited name, and returns true only when the modal may close. An empty name
// returns false without an error text.
bool qui_netplay_player_name_save(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    const char *buffer = m->lobby_player_name;
    if (!buffer[0])
        return false;
    // Asked before anything is changed, so a refused name leaves the settings and the lobby name
    // as they were.
    if (np && np->name_rejected && np->name_rejected(np->user, buffer) != 0) {
        qui_copy_into(m->player_name_error, qui_text("That name can't be used. Please pick another one."));
        return false;
    }
    const char *signed_in = qui_netplay_signed_in_name(m);
    if (!signed_in) {
        char previous[96];
        // Built from the old player name, so it must come before that name is overwritten. The
        // result needs at most 80 + 8 + 1 = 89 bytes, which fits the buffer.
        std::snprintf(previous, sizeof previous, "%.80s's Lobby", m->settings.player_name);
        // A lobby name that is empty or still the default follows the player. Going from "Ana" to
        // "Bo" turns "Ana's Lobby" into "Bo's Lobby", while "Friday games" stays.
        const bool named_by_hand = m->lobby_name[0] && std::strcmp(m->lobby_name, previous) != 0;
        qui_copy_into(m->settings.player_name, buffer);
        if (!named_by_hand)
            std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.80s's Lobby", m->settings.player_name);
        if (np && np->player_name_set)
            np->player_name_set(np->user, m->settings.player_name);
    } else {
        // For a signed-in player the display name can be refused here as well. The return comes
        // before the session name is set, so the two do not drift apart. The saved local name is
        // not touched on this path.
        if (np->display_name_set && np->display_name_set(np->user, buffer) != 0) {
            qui_copy_into(m->player_name_error, qui_text("That name can't be used. Please pick another one."));
            return false;
        }
        if (np->player_name_set)
            np->player_name_set(np->user, buffer);
    }
    m->player_name_request = false;
    m->player_name_error[0] = '\0';
    return true;
}

void qui_netplay_player_name_modal(QuiModel *m, const QuiTheme *t)
{
    // Without netplay ops the modal counts as not requested, even if the flag is set.
    if (!qui_netplay_begin_modal("Player Name", qui_netplay_ops(m) && m->player_name_request, 0))
        return;
    const bool signed_in = qui_netplay_signin_block(m, t);
    qui_text_muted(t, qui_text(signed_in ? "Display name (other players see this)" : "Player name"));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##player_name", m->lobby_player_name, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    // An error describes the name that was tried, so the first edit removes it.
    if (ImGui::IsItemEdited())
        m->player_name_error[0] = '\0';
    if (m->player_name_error[0])
        qui_text_wrapped_at(t->warn, m->player_name_error, 320);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        const char *name = qui_netplay_display_name(m);
        // Puts back the name in use, so a dropped edit does not show up later as the player's
        // name.
        qui_copy_into(m->lobby_player_name, name);
        m->player_name_request = false;
        m->player_name_error[0] = '\0';
        // With no name at all the player cannot stay on the netplay pages, so cancelling goes
        // home. Clearing the asked flag goes with that exit only.
        if (!name[0]) {
            m->player_name_asked = false;
            qui_model_set_page(m, QUI_PAGE_HOME);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->lobby_player_name[0]);
    const bool save = ImGui::Button(qui_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter is tested for an empty name separately, because disabling the Save button does not
    // stop the key. A refused name keeps the popup open with its error.
    if ((save || (enter && m->lobby_player_name[0])) && qui_netplay_player_name_save(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Call it right after drawing the name, inside an ID scope of its own, since the popup belongs to
// the last item. The line id may be empty where there is no message to report.
void qui_netplay_player_menu(QuiModel *m, const QuiTheme *t, const char *account_id, const char *name,
                             const char *line_id)
{
    if (m->lobby_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu"))
        return;
    char heading[96];
    qui_emoji_encode_text(name && *name ? name : qui_text("Player"), heading, sizeof heading);
    qui_text_muted(t, heading);
    ImGui::Separator();
    // Moderation is stored by account, so without an account id there is nothing to store and the
    // menu ends with an explanation.
    if (!account_id || !*account_id) {
        qui_text_muted(t, qui_text("Signed-out players cannot be ignored:"));
        qui_text_muted(t, qui_text("there is no account to remember."));
        ImGui::EndPopup();
        return;
    }
    // 0 is not listed, 1 is ignored and 2 is blocked. One value holds the state, so an account is
    // never in both lists.
    const int state = qui_moderation_state(account_id);
    // Toggles between 0 and 1. It is ticked but disabled at 2, because a click there would
    // otherwise weaken a block.
    if (ImGui::MenuItem(qui_text("Ignore Player"), nullptr, state != 0, state != 2))
        qui_moderation_set(account_id, text_or_empty(name), state == 0 ? 1 : 0);
    // Disabled items report no hover by default, so without the flag the "Already blocked" tip
    // could not appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text(state == 2 ? "Already blocked, which includes this"
                                                    : "Hide their chat. They can still be in your lobby."));
    // Toggles between 2 and 0. Blocking an ignored player goes from 1 to 2, and unblocking ends at
    // 0, not back at ignored.
    if (ImGui::MenuItem(qui_text("Block Player"), nullptr, state == 2))
        qui_moderation_set(account_id, text_or_empty(name), state == 2 ? 0 : 2);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Hide their chat, hide them from the lists, and ask the matchmaker not to pair "
                                         "you."));
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (line_id && *line_id && np && np->report_message) {
        ImGui::Separator();
        if (ImGui::MenuItem(qui_text("Report Message..."))) {
            // Copied into the model because the chat box passes pointers into a message that lives
            // only while its row is drawn, and the report is sent on a later frame.
            qui_copy_into(m->report_line_id, line_id);
            qui_copy_into(m->report_name, name && *name ? name : qui_text("Player"));
            m->report_note[0] = '\0';
            m->report_reason = 0;
            m->report_status[0] = '\0';
            m->report_request = true;
        }
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Send this line to the server's moderation queue. The server records what "
                                             "IT relayed, not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(qui_text("Moderation list...")))
        m->moderation_request = true;
    ImGui::EndPopup();
}

// Lists the stored accounts with their state and a button to remove each. The flag must be cleared
// along with closing the popup, as it is what keeps the modal requested.
void qui_netplay_moderation_modal(QuiModel *m, const QuiTheme *t)
{
    if (!qui_netplay_begin_modal("Ignored & Blocked", m->moderation_request, 520))
        return;
    const int n = qui_moderation_count();
    if (n > 0) {
        qui_text_muted(t, qui_text("Names are only labels -- the list follows the account, so renaming does not escape it."));
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(qui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(qui_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < n; ++i) {
                char id[64] = {}, label[96] = {};
                int state = 0;
                if (!qui_moderation_get(i, id, sizeof id, label, sizeof label, &state))
                    continue;
                // The Remove buttons share one label, so the row index is what tells them apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                char shown[96];
                qui_emoji_encode_text(label[0] ? label : qui_text("(unknown)"), shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableSetColumnIndex(1);
                if (state == 2)
                    qui_text_colored(t->warn, qui_text("Blocked"));
                else
                    qui_text_muted(t, qui_text("Ignored"));
                ImGui::TableSetColumnIndex(2);
                const bool removed = ImGui::Button(qui_text("Remove"), ImVec2(84, 0));
                // Popped before the removal is handled, so that leaving the loop early keeps the
                // ID stack balanced.
                ImGui::PopID();
                if (removed) {
                    // State 0 takes the account off the list. That can shift the rows behind it
                    // and makes the count stale, so the loop stops and the rest is drawn on the
                    // next frame.
                    qui_moderation_set(id, label, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    } else {
        qui_text_muted(t, qui_text("Nobody is ignored or blocked."));
        qui_text_muted(t, qui_text("Right-click a player's name to add one."));
    }
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Close"), ImVec2(120, 0))) {
        m->moderation_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Sends the stored line id, reason key and note, with no message text. It returns true when the
// report was accepted, and the caller then closes the popup.
bool qui_netplay_report_send(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np || !np->report_message || !m->report_line_id[0])
        return false;
    if (m->report_reason < 0 || m->report_reason >= kQuiReportReasonCount)
        m->report_reason = 0;
    if (np->report_message(np->user, m->report_line_id, 1, qui_report_reason_key(m->report_reason), m->report_note) !=
        0) {
        // The request flag stays set, so the modal remains open with the reason and note kept for
        // another try.
        qui_copy_into(m->report_status, qui_text("Could not send the report. Are you still connected?"));
        return false;
    }
    m->report_request = false;
    // The success text goes to the lobby's status line, because the modal with its own status is
    // about to close.
    qui_copy_into(m->lobby_status, qui_text("Report sent to the moderation queue."));
    return true;
}

void qui_netplay_report_modal(QuiModel *m, const QuiTheme *t)
{
    if (!qui_netplay_begin_modal("Report Message", m->report_request, 520))
        return;
    qui_text_muted(t, qui_text("Reporting a message from"));
    ImGui::SameLine(0, 5);
    char name[96];
    qui_emoji_encode_text(m->report_name, name, sizeof name);
    ImGui::TextUnformatted(name);
    // Brought into range before the list is drawn, so that the row marked as selected matches the
    // label in the closed box.
    if (m->report_reason < 0 || m->report_reason >= kQuiReportReasonCount)
        m->report_reason = 0;
    ImGui::TextUnformatted(qui_text("Reason"));
    ImGui::SetNextItemWidth(260);
    if (qui_combo_begin("##report_reason", qui_text(qui_report_reason_label(m->report_reason)))) {
        for (int i = 0; i < kQuiReportReasonCount; ++i)
            if (ImGui::Selectable(qui_text(qui_report_reason_label(i)), i == m->report_reason))
                m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted(qui_text("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", qui_text("What happened, in a sentence"), m->report_note,
                             sizeof m->report_note);
    qui_text_wrapped_at(t->text_muted,
               qui_text("The server already has the message and records its own copy, along with a little of the "
                        "conversation around it. Nothing is sent from here except the reason and your note."),
               460);
    if (m->report_status[0])
        qui_text_colored(t->warn, m->report_status);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        m->report_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const QuiNetplayOps *np = qui_netplay_ops(m);
    // The same conditions that the send function checks, so the button is not offered when a click
    // could do nothing.
    ImGui::BeginDisabled(!np || !np->report_message || !m->report_line_id[0]);
    if (ImGui::Button(qui_text("Send Report"), ImVec2(150, 0)) && qui_netplay_report_send(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Hands the URL to the ops first, then writes the file, then connects, so the connection is asked
// for with the new address already set.
void qui_netplay_network_settings_save(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (np && np->lobby_url_set)
        np->lobby_url_set(np->user, m->lobby_url);
    qui_netplay_settings_write(m);
    qui_netplay_connect(m);
    m->network_settings_request = false;
}

void qui_netplay_network_settings_modal(QuiModel *m, const QuiTheme *t)
{
    if (!qui_netplay_begin_modal("Network Settings", m->network_settings_request, 520))
        return;
    qui_text_muted(t, qui_text("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        const QuiNetplayOps *np = qui_netplay_ops(m);
        // The field is edited directly in the model, so cancelling has to fetch the address in use
        // from the ops. Without that callback the field becomes empty.
        qui_copy_into(m->lobby_url, np && np->lobby_url_get ? np->lobby_url_get(np->user) : "");
        m->network_settings_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->lobby_url[0]);
    const bool save = ImGui::Button(qui_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Tests the URL for both ways of saving, since Enter still works while the button is disabled.
    if ((save || enter) && m->lobby_url[0]) {
        qui_netplay_network_settings_save(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Loads the key=value lines into the model and passes the URL on. If the file cannot be opened,
// the model keeps the values it has. Unknown keys are skipped, and for a repeated key the last
// value wins.
void qui_netplay_settings_read(QuiModel *m)
{
    FILE *f = plat_open_regular_file(kQuiNetplaySettingsPath, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return;
    char line[320];
    bool overlong = false;
    while (std::fgets(line, sizeof line, f)) {
        // A line that does not fit is dropped whole: a cut URL would be a wrong one.
        const bool complete = std::strchr(line, '\n') || std::feof(f);
        // The end of a long line must go as well as its start. A line of 700 characters arrives as
        // pieces of 319, 319 and 62; the last one has its line break but is skipped because the
        // piece before it was cut.
        const bool skip = overlong || !complete;
        overlong = !complete;
        if (skip)
            continue;
        line[std::strcspn(line, "\n")] = '\0';
        // Removes the carriage return of files saved with Windows line ends, which would otherwise
        // become part of the value.
        line[std::strcspn(line, "\r")] = '\0';
        // Splits at the first equals sign only, so a value may contain more of them:
        // "lobby_url=x?a=b" gives "x?a=b".
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        const char *value = eq + 1;
        // The writer puts out a key even when its value is empty. Skipping those here keeps a
        // default already in the model from being wiped.
        if (!*value)
            continue;
        if (std::strcmp(line, "lobby_url") == 0) {
            qui_copy_into(m->lobby_url, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            // One saved address fills both the visible text field and the preferred address, so
            // the two start out equal.
            qui_copy_into(m->lobby_public_address_text, value);
            qui_copy_into(m->preferred_ip, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            qui_copy_into(m->lobby_port_text, value);
        }
    }
    std::fclose(f);
    const QuiNetplayOps *np = qui_netplay_ops(m);
    // Done after the whole file is read, so the ops get the final URL once. An empty one is not
    // passed on.
    if (np && m->lobby_url[0] && np->lobby_url_set)
        np->lobby_url_set(np->user, m->lobby_url);
}

// Rebuilds the file from the model with the three keys that the reader knows, so other lines in an
// existing file are not kept. A new key has to be added in both functions.
void qui_netplay_settings_write(QuiModel *m)
{
    // Written whole through a temporary file, so a crash never leaves half a file.
    // A value ends at a line break: a URL from the host must not add lines of its own.
    auto line = [](std::string &out, const char *key, const char *value) {
        out += key;
        out += '=';
        // Copies up to the first line break, or the whole value if it has none.
        out.append(value, std::strcspn(value, "\r\n"));
        out += '\n';
    };
    // The folder has to exist before the file can be written, as on a first run.
    plat_make_dirs("saves/netplay");
    std::string text;
    line(text, "lobby_url", m->lobby_url);
    // The preferred address goes first and the typed public address is used only when it is empty.
    // Both are stored under one key, so the reader cannot tell which it was.
    line(text, "preferred_ip", m->preferred_ip[0] ? m->preferred_ip : m->lobby_public_address_text);
    line(text, "preferred_port", m->lobby_port_text);
    char err[256];
    plat_file_rewrite(kQuiNetplaySettingsPath, QUI_TEXT_FILE_MAX, text.data(), text.size(), err, sizeof err);
}
