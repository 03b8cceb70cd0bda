// The footer of the main window: a thin gradient line, a few page controls on
// the left and the PLAY button on the right. PLAY never starts the game
// itself: it checks every launch requirement again and asks the model for a
// launch, which the loop commits two frames later.
#include "launcher/shell/footer.h"

#include "launcher/input/input.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/pages/netplay.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

// A press of the right face button or Start on any of the launcher's pads since the
// last footer drawn.
static bool footer_pad_pressed()
{
    // Holds the buttons of all pads combined, as they were at the previous call, so a held button
    // counts once. Since the state is shared between pads, a button already held on one pad hides
    // a press of the same button on another.
    static unsigned last = 0;
    const unsigned wanted = (1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START);
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    unsigned now = 0;
    // ORs every pad into one mask, so any connected pad can drive the footer; with no pads the
    // mask stays 0 and nothing is pressed.
    for (int i = 0; i < count; ++i)
        now |= qui_pad_buttons(pads[i].instance_id);
    // Keeps only bits that are down now, were up before and are wanted. If B (0x02) was held and
    // Start (0x40) joins it, now is 0x42 and last is 0x02, which leaves 0x40: a press. With the
    // same buttons down on the next call the result is 0.
    const bool pressed = (now & ~last & wanted) != 0;
    last = now;
    return pressed;
}

// Tells qui_play_action whether a launch or save job is still working. A job pointer that is null
// counts as idle.
static bool workers_busy()
{
    return (qui_active_launch_job && qui_active_launch_job->busy) ||
           (qui_active_save_job && qui_active_save_job->busy);
}

// A BIOS that still has to be made ready keeps PLAY pressable: the press asks about it.
bool qui_play_enabled(const QuiModel *m)
{
    // Either start condition is enough, but the remaining four checks apply to both. Worker jobs
    // and save imports are not looked at here, so an enabled PLAY can still be refused by
    // qui_play_action.
    return (qui_model_can_start(m) || qui_model_bios_blocks_play(m)) && qui_model_game_images_ready(m) &&
           qui_model_system_files_ready(m) && !qui_model_launch_pending(m) && !qui_model_importer_busy(m);
}

// Returns the untranslated text; the footer passes it through qui_text before drawing.
const char *qui_play_label(const QuiModel *m, bool enabled)
{
    // Tested before game_running, so a pending launch is what the button reports. qui_play_enabled
    // is false for as long as a launch is pending, which lets this text appear.
    if (!enabled && qui_model_launch_pending(m))
        return "Launching...";
    if (m->game_running)
        return "RESUME";
    // Games installed from the host's system data are launched, not played from a file.
    return m->wad_title && !m->common_key_required ? "LAUNCH" : "PLAY";
}

// Walks the requirements in a fixed order and writes one message, so a user fixes one thing at a
// time and sees the next. The buffer must hold at least one byte, because it is terminated before
// anything else happens.
void qui_play_disabled_reason(const QuiModel *m, char *out, size_t size)
{
    // A null or empty media noun falls back to "ROM", so the messages below stay readable for a
    // console that names none.
    const char *noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    out[0] = '\0';
    if (m->common_key_required && !m->system_source_ready) {
        std::snprintf(out, size, "%s", "Select the common key in Settings first.");
    } else if (!qui_model_game_images_ready(m)) {
        std::snprintf(out, size, "%s", "Select and verify every required game image on Home first.");
    } else if (!qui_model_system_files_ready(m)) {
        std::snprintf(out, size, "%s", "Select and verify the required system files in Settings first.");
    } else if (qui_model_importer_busy(m)) {
        // Import state 4 waits for the user, so it gets a message asking for action; the other
        // busy states only ask for patience.
        std::snprintf(out, size, "%s",
                      m->import_state == 4 ? "Complete or cancel the content review first."
                                           : "Wait for the current import to finish.");
    } else if (m->bios_noun && qui_model_bios_not_chosen(m)) {
        // A BIOS that was never chosen is reported before one that was chosen but is not ready,
        // since the two need different advice.
        std::snprintf(out, size, "Select the %s first", m->bios_noun);
    } else if (m->needs_bios && !m->bios_ready) {
        std::snprintf(out, size, "%s",
                      m->openbios_available ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                            : "Select a valid BIOS first.");
    } else if (!m->image_selected || std::strcmp(m->image_size_text, "--") == 0) {
        // A size text of "--" is treated like no selection at all, even when image_selected is
        // set.
        std::snprintf(out, size, "Select a valid %s first", noun);
    } else if (m->console && m->console->is_disc && (m->disc_identity.disc_state == 0 || m->disc_identity.disc_state == 3)) {
        // Only disc consoles reach this message, and only for disc states 0 and 3; with other
        // states the chain goes on to the later checks.
        std::snprintf(out, size, "Select a verified %s first", noun);
    } else if (const int pak = qui_model_first_incomplete_pak(m); pak >= 0) {
        // The index counts from 0 and a negative one means no pak is incomplete, so index 0 is
        // shown as Player 1.
        std::snprintf(out, size, "Select a cartridge and battery save for Player %d's Transfer Pak", pak + 1);
    } else if (const int card = qui_model_first_unusable_host_card(m); card >= 0) {
        qui_model_host_card_refusal_text(m, card, out, size);
    } else if (m->job_running) {
        std::snprintf(out, size, "%s", "Wait for the current setup job to finish");
    } else if (m->image_message[0]) {
        // The short status goes on the first line and the detailed image message below it, both
        // cut to fit the caller's buffer.
        char status[64];
        qui_model_image_status_text(m, status, sizeof status);
        std::snprintf(out, size, "%s\n%s", status, m->image_message);
    } else {
        // The fallback when no earlier test matched, so a disabled PLAY never shows an empty
        // tooltip.
        std::snprintf(out, size, "Select a valid %s first", noun);
    }
}

// Runs the gates from cheap refusals to those that open a question, and asks for the launch only
// after the last one. It repeats the checks behind the button because the model can change after
// the button was drawn, and because other callers may not have checked.
int qui_play_action(QuiModel *m)
{
    if (!m || qui_model_launch_pending(m) || workers_busy())
        return 0;
    // A save import that is running or awaiting review blocks the start, so the game is not
    // launched while its save is being replaced.
    if (m->save_import_state != 0 || m->save_import_review)
        return 0;
    if (!qui_model_game_images_ready(m) || !qui_model_system_files_ready(m))
        return 0;
    // Must come before the qui_model_can_start test below: qui_play_enabled lets the button be
    // pressed in this state, and a plain refusal there would leave the press without an answer.
    if (qui_model_bios_blocks_play(m)) {
        qui_model_show_bios_not_ready(m);
        return 0;
    }
    // A ROM moved or deleted since it was chosen: Home shows why, and nothing starts.
    if (!qui_model_recheck_image(m))
        return 0;
    // A battery save the game could not use: nothing starts without asking.
    if (qui_model_save_refused(m)) {
        // Only the question is raised here and the press counts as refused; going on without the
        // save needs the user's answer first.
        qui_model_ask_start_without_save(m);
        return 0;
    }
    // Comes after the image recheck, so it judges the model as that call leaves it.
    if (!qui_model_can_start(m))
        return 0;
    // With a game already running the launch is committed at once, and its own result decides what
    // is returned. Otherwise the request below is only recorded, and 1 means accepted, not
    // started.
    if (m->game_running)
        return qui_launch_commit(m) ? 1 : 0;
    qui_model_request_launch(m);
    return 1;
}

void qui_footer_network_settings(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    // The current address is copied into the model before the request flag is set, so the settings
    // open with the address in use. A missing callback or a null result gives an empty field, and
    // a long address is cut to the buffer.
    const char *url = np && np->lobby_url_get ? np->lobby_url_get(np->user) : nullptr;
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", url ? url : "");
    m->network_settings_request = true;
}

// One action serves as a toggle: it leaves the queue when already queued, asks for a queue when
// there are several, and otherwise joins directly. Each callback is optional and is tested before
// use.
void qui_footer_automatch(QuiModel *m)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    // Without a state callback the state is taken as 0, which means not queued, so the action goes
    // on towards joining.
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    if (state == 1) {
        if (np->automatch_leave)
            np->automatch_leave(np->user);
        return;
    }
    // With two or more queues nothing is joined here; the flag asks for a choice. One queue, none,
    // or no count callback falls through to the direct join.
    if (np->automatch_queue_count && np->automatch_queue_count(np->user) > 1) {
        m->automatch_request = true;
        return;
    }
    if (!np->automatch_join)
        return;
    // Zero means success and clears the status line, so an earlier failure does not stay on
    // screen.
    if (np->automatch_join(np->user, "") == 0) {
        m->lobby_status[0] = '\0';
    } else {
        // Prefers the service's own explanation and falls back to a general one when it is null or
        // empty, so a failed join always says something.
        const char *why = np->matchmaking_error ? np->matchmaking_error(np->user) : nullptr;
        std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s",
                      why && *why ? why : qui_text("Could not join the automatch queue."));
    }
}

namespace {

// The lobby browser's footer actions: host, network settings, refresh, and Join
// Direct (LAN/Direct mode) or automatch (online mode).
void lobby_actions(QuiModel *m, const QuiTheme *t, float x, float y, float width)
{
    const QuiNetplayOps *np = qui_netplay_ops(m);
    if (!np)
        return;
    // Keeps two cases apart for the tooltip: a build without the callback, and a server that
    // answers no. The test on the next line also keeps a null callback from being called.
    const bool has_automatch = np->automatch_supported != nullptr;
    const bool supported = has_automatch && np->automatch_supported(np->user);
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    // State 1 is waiting in the queue; 2 and 3 both count as an open offer, which has to be
    // answered before the button works again.
    const bool queued = state == 1, offer = state == 2 || state == 3;
    const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user) : 0;
    const int seconds = np->automatch_queue_seconds ? np->automatch_queue_seconds(np->user) : 0;
    char raw[64], label[80];
    if (queued)
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", qui_text("Queued"), seconds / 60, seconds % 60);
    else
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", qui_text("Automatch"));
    qui_emoji_encode_text(raw, label, sizeof label);
    // The tests run from the most basic obstacle to the normal case, so a later text is reached
    // only when the earlier ones do not apply.
    const char *tip = !has_automatch ? "This build has no automatch support yet"
                      : !supported   ? "This lobby server does not offer automatch"
                      : offer        ? "Answer the match offer to continue"
                      : queued       ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                    : "Nobody else is waiting yet - click to leave")
                                     : "Queue for a match against anyone else waiting";
    // Stays enabled while queued, because the same button is then used to leave.
    const bool automatch_enabled = supported && !offer;
    const char *refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
    // At 708 the left group ends at 500 (380 + 120) and the right button starts at 518 (708 -
    // 190), leaving 18 pixels. Narrower footers would crowd them, so those get the popup menu.
    if (width >= 708) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (qui_big_button("##np_host", qui_text("Host Lobby"), ImVec2(190, 46), true, false))
            qui_netplay_host_lobby_begin(m);
        ImGui::SetCursorScreenPos(ImVec2(x + 200, y));
        if (ImGui::Button(qui_text("Network Settings"), ImVec2(170, 46)))
            qui_footer_network_settings(m);
        ImGui::SetCursorScreenPos(ImVec2(x + 380, y));
        if (ImGui::Button(qui_text("Refresh"), ImVec2(120, 46)))
            qui_netplay_refresh(m);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text(refresh_tip));
        ImGui::SetCursorScreenPos(ImVec2(x + width - 190, y));
        if (m->lobby_mode == 1) {
            if (ImGui::Button(qui_text("Join Direct"), ImVec2(190, 46)))
                m->join_direct_request = true;
        } else {
            // The click is checked against automatch_enabled as well, so a press reported for the
            // greyed button does nothing.
            if (qui_big_button("##np_automatch", label, ImVec2(190, 46), automatch_enabled, false) &&
                automatch_enabled)
                qui_footer_automatch(m);
            // Hovering counts even when the button is disabled, since that is when the tooltip has
            // to explain why.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                qui_tooltip("%s", qui_text(tip));
            if (queued) {
                char line[32];
                std::snprintf(line, sizeof line, qui_text("%d waiting"), waiting);
                const float w = ImGui::CalcTextSize(line).x;
                // Centres the text under the 190-pixel button, whose middle lies 95 from the right
                // edge. A 60-pixel text starts 125 from the edge, 2 pixels below the button.
                ImGui::SetCursorScreenPos(ImVec2(x + width - 95 - w / 2, y + 48));
                ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
                ImGui::TextUnformatted(line);
                ImGui::PopStyleColor();
            }
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button(qui_text("Actions##np_footer"), ImVec2(160, 46)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // BeginPopup returns false while the menu is closed, and then EndPopup must not be called,
    // hence the early return.
    if (!ImGui::BeginPopup("##netplay_footer_menu"))
        return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    if (ImGui::Selectable(qui_text("Host Lobby")))
        qui_netplay_host_lobby_begin(m);
    if (ImGui::Selectable(qui_text("Network Settings")))
        qui_footer_network_settings(m);
    if (ImGui::Selectable(qui_text("Refresh")))
        qui_netplay_refresh(m);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text(refresh_tip));
    if (m->lobby_mode == 1) {
        if (ImGui::Selectable(qui_text("Join Direct"))) {
            m->join_direct_request = true;
            // This early return has to close what was opened, innermost first: the child ends
            // before the popup is closed and ended. Leaving out either End would unbalance ImGui's
            // window stack.
            ImGui::EndChild();
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            return;
        }
    } else {
        if (ImGui::Selectable(label, false, automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled))
            qui_footer_automatch(m);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            qui_tooltip("%s", qui_text(tip));
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

} // namespace

void qui_footer(QuiModel *m, const QuiTheme *t, float height)
{
    if (!m || !t)
        return;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    QuiColor left = t->border, right = t->accent2;
    left.a *= 0.2f;
    right.a *= 0.7f;
    const ImU32 lc = ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(left));
    const ImU32 rc = ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(right));
    // The corners go clockwise from the top left, so left, right, right, left makes the colour
    // change only from side to side.
    dl->AddRectFilledMultiColor(origin, ImVec2(origin.x + width, origin.y + 1.5f), lc, rc, rc, lc);
    // Centres the 46-pixel row in the space below the line. With a height of 70 that is (70 - 1.5
    // - 46) / 2 = 11.25 below the line.
    const float row_top = origin.y + 1.5f + (height - 1.5f - 46) / 2;
    const int page = m->page;

    if (page == QUI_PAGE_HOME && !(m->console && m->console->id && std::strcmp(m->console->id, "ps2") == 0)) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top + (46 - ImGui::GetFrameHeight()) / 2));
        // The checkbox edits a local copy; the model changes only through the toggle call, so the
        // setting has one place where it is changed. The replay checkbox below works the same way.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(qui_text("Skip launcher on boot"), &skip))
            qui_model_toggle_skip_launcher(m);
        // Once skipped, the launcher is not seen again until asked for: the way back is
        // said where the choice is made.
        if (ImGui::IsItemHovered()) {
            char tip[1400];
            const char *settings = m->host_config_path;
            std::snprintf(tip, sizeof tip, "%s", qui_text("Start the game straight away, without this launcher. To "
                                                          "open the launcher again, start the program with "
                                                          "--launcher."));
            // The config path is appended at the current end of the text, with the size reduced by
            // what is already used, so a long path is cut instead of overrunning the buffer.
            if (settings && settings[0])
                std::snprintf(tip + std::strlen(tip), sizeof tip - std::strlen(tip), " %s %s.",
                              qui_text("Or set SkipLauncher = 0 in"), settings);
            qui_tooltip_wrapped(ImGui::GetFontSize() * 26.0f, tip);
        }
        if (qui_model_has_record_replay(m)) {
            ImGui::SameLine(0, 18);
            bool rec = m->settings.record_replay != 0;
            if (ImGui::Checkbox(qui_text("Record replay"), &rec))
                qui_model_toggle_record_replay(m);
            if (ImGui::IsItemHovered()) {
                const char *hint = qui_model_record_replay_hint(m);
                qui_tooltip("%s", hint && *hint ? hint : qui_text("Record this session's inputs to a replay file."));
            }
        }
    } else if (page == QUI_PAGE_SETTINGS && qui_model_has_default_settings(m)) {
        // The offset of 6 centres this 34-pixel button in the 46-pixel row.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top + 6));
        if (ImGui::Button(qui_text("Restore Defaults"), ImVec2(150, 34)))
            qui_model_request_restore_defaults(m);
    }
    // The room draws its own controls and returns before the lobby branch, which names the same
    // page to cover netplay being off. Each early exit moves the cursor to the footer's bottom, so
    // the height used is the same on every page.
    if (page == QUI_PAGE_NETPLAY_ROOM && m->netplay_enabled) {
        qui_lobby_room_footer(m, t, origin.x, row_top, 46, width);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
        return;
    }
    if (page == QUI_PAGE_NETPLAY_LOBBIES || page == QUI_PAGE_NETPLAY_ROOM) {
        if (m->netplay_enabled)
            lobby_actions(m, t, origin.x, row_top, width);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
        return;
    }

    const float play_x = origin.x + width - 210;
    const bool enabled = qui_play_enabled(m);
    const bool pending = qui_model_launch_pending(m);
    // A gamepad's right face or Start button, or Backspace, gives the next footer button
    // the keyboard focus (QUIT GAME or NETPLAY when drawn, else PLAY).
    const bool pad_pressed = footer_pad_pressed();
    // Focus is taken only when no text field, active item or popup could want the key. The pads
    // are read outside this condition, so a press made while it is blocked is used up and does not
    // fire later. SetKeyboardFocusHere acts on the next item, so it has to stay ahead of the
    // buttons below.
    if (!ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        (pad_pressed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false)))
        ImGui::SetKeyboardFocusHere();
    if (m->game_running) {
        ImGui::SetCursorScreenPos(ImVec2(play_x - 182, row_top));
        if (ImGui::Button(qui_text("QUIT GAME"), ImVec2(170, 46)))
            m->run_result = 2;
    } else if (m->netplay_enabled && page <= QUI_PAGE_CONTROLLER) {
        // Starting 182 left of PLAY with a width of 170 leaves a 12-pixel gap. QUIT GAME uses the
        // same slot, and the two are never drawn together.
        ImGui::SetCursorScreenPos(ImVec2(play_x - 182, row_top));
        if (ImGui::Button(qui_text("NETPLAY"), ImVec2(170, 46)))
            qui_model_set_page(m, QUI_PAGE_NETPLAY_MODE);
    }
    if (page == QUI_PAGE_NETPLAY_MODE) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(play_x, row_top));
    if (enabled || pending)
        ImGui::SetItemDefaultFocus();
    // The result is ignored, because a refusal that needs an answer raises its own question
    // through the model.
    if (qui_big_button("##play", qui_text(qui_play_label(m, enabled)), ImVec2(210, 46), enabled, true) && enabled)
        qui_play_action(m);
    // A click on the disabled button leads to first-run setup, where what is missing is chosen.
    if (!enabled && m->first_run_setup_offered && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        m->setup_open = true;
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // The reason is worked out only while the mouse is over the disabled button, not on every
        // frame.
        char reason[1200];
        qui_play_disabled_reason(m, reason, sizeof reason);
        qui_tooltip_wrapped(32 * ImGui::GetFontSize(), qui_text(reason));
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
}
