// The "Lobby Settings" blocks: how others reach the room (ROOM) and the match
// settings the host chooses (MATCH SETTINGS); guests see the host's values greyed.
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// Draws two Dear ImGui blocks whose values pass between the model and a table of host callbacks,
// many of them optional. The room block takes one of two paths: a lobby room shows the server and
// a relay text, a LAN room shows its address split into IP and port plus a public address fetched
// once. The match block first refreshes the model through the read function, then draws controls
// that write an edit to the model and pass it on through the matching setter. Guests reread on
// each draw, while a host rereads until the shared read flag is set.
void help_button(const char *id, const char *tip)
{
    const float s = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(s, s));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        qui_tooltip_wrapped(360, tip);
    }
}

void wrapped_tooltip(const char *tip)
{
    // Tests the item submitted just before, so the call must directly follow its widget. Disabled
    // items count as hovered too, which lets guests read the tips on greyed settings.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    qui_tooltip_wrapped(360, tip);
}

} // namespace

void qui_lobby_text_field(const char *id, char *text, size_t size, const QuiTheme *t)
{
    // The frame is the theme's control colour at 65 percent brightness, so a channel of 0.40
    // becomes 0.26; alpha is left alone. The same colour serves the hovered and active states, so
    // the field does not react like an editable one.
    ImVec4 c = qui_theme_vec4(t->control);
    c.x *= 0.65f;
    c.y *= 0.65f;
    c.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, c);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, c);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, c);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
    // Read-only still lets the player select and copy the text, which a plain label would not.
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    // The count must match the four pushes above, or the colours leak into later widgets or the
    // style stack underflows.
    ImGui::PopStyleColor(4);
}

// Splits on the room kind: a lobby room returns early after its server and relay fields, so the
// address parsing and the public address request below run for LAN rooms alone.
void qui_lobby_room_info(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->accent2));
    ImGui::TextUnformatted(qui_text("ROOM"));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (!m->lobby_lan_room) {
        // The callback's address wins; a missing callback, a null or an empty string falls back to
        // the one in the model.
        const char *url = np->lobby_url_get ? np->lobby_url_get(np->user) : nullptr;
        if (!url || !*url)
            url = m->lobby_url;
        // The text field takes a writable buffer, so the address is copied into a local one
        // instead of passing the callback's const string.
        char shown[256];
        qui_copy_into(shown, url && *url ? url : "lobby server");
        qui_text_muted(t, qui_text("Lobby Server"));
        ImGui::SetNextItemWidth(-FLT_MIN);
        qui_lobby_text_field("##lobby_server", shown, sizeof shown, t);
        if (np->relay_description) {
            char relay[200] = {};
            // The relay section appears when the callback succeeds and leaves a non-empty text;
            // otherwise neither heading nor blank space is drawn.
            if (np->relay_description(np->user, relay, sizeof relay) && relay[0]) {
                // Ends the text inside the buffer even if the callback filled it completely,
                // before it is copied as a string.
                relay[199] = '\0';
                qui_copy_into(m->relay_description, relay);
                ImGui::Spacing();
                qui_text_muted(t, qui_text("Match Relay"));
                ImGui::PushTextWrapPos(0);
                qui_text_wrapped(m->relay_description);
                ImGui::PopTextWrapPos();
            }
        }
        return;
    }
    // The port shown when the room address is empty or has no colon.
    char ip[64] = "", port[16] = "7777";
    if (m->room_address[0]) {
        // Splits at the last colon, so "host:9000" gives "host" and "9000", and earlier colons
        // stay in the address part. The precision in the format below stops the copy just before
        // that colon.
        const char *colon = std::strrchr(m->room_address, ':');
        if (colon) {
            std::snprintf(ip, sizeof ip, "%.*s", int(colon - m->room_address), m->room_address);
            qui_copy_into(port, colon + 1);
        } else {
            qui_copy_into(ip, m->room_address);
        }
    }
    if (!m->public_ip_asked) {
        // Set before the call, so a failed request is not repeated on each frame; the field then
        // keeps "Unavailable" until something clears the flag.
        m->public_ip_asked = true;
        char pub[64] = {};
        if (np->public_address && np->public_address(np->user, pub, sizeof pub) && pub[0]) {
            pub[63] = '\0';
            qui_copy_into(m->public_ip, pub);
        } else {
            qui_copy_into(m->public_ip, "Unavailable");
        }
    }
    // The row is divided from the right: 96 for the port, a gap of 8, and the rest for the
    // address. With 500 available, the address takes 396 and the port runs from 404 to 500.
    const float w = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    qui_text_muted(t, qui_text("LAN IP Address"));
    ImGui::SameLine(x0 + w - 96);
    qui_text_muted(t, qui_text("Port"));
    ImGui::SetNextItemWidth(w - 104);
    qui_lobby_text_field("##lobby_ip", ip, sizeof ip, t);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(96);
    qui_lobby_text_field("##lobby_port", port, sizeof port, t);
    ImGui::Spacing();
    qui_text_muted(t, qui_text("Public IP Address"));
    // Leaves room for the square help button, whose side is one frame height, and the gap of 8
    // before it.
    ImGui::SetNextItemWidth(w - ImGui::GetFrameHeight() - 8);
    qui_lobby_text_field("##lobby_public_ip", m->public_ip, sizeof m->public_ip, t);
    ImGui::SameLine(0, 8);
    help_button("?", qui_text("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your "
                              "router, forward the Port shown above (UDP) from the Public IP Address to this PC's LAN "
                              "IP Address.\n2. Remote friends Join Direct with your Public IP and that Port.\n3. "
                              "Players on your local network can keep using the LAN IP Address.\n\nRouter menus "
                              "differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
                              "connect."));
}

// Copies the host table's values into the model. A missing getter for delay, prediction or
// rollback leaves the model's earlier value in place, while a missing room flag callback reads as
// false.
void qui_lobby_read_match_settings(QuiModel *m, const QuiNetplayOps *np)
{
    if (np->input_delay_get)
        m->netplay_input_delay = np->input_delay_get(np->user);
    if (np->prediction_get)
        m->netplay_prediction = np->prediction_get(np->user);
    // The limits hold whatever the getter returned: a delay of 0 becomes 2 and one of 25 becomes
    // 20. They match the limits applied to edits further down, so a value read back is not changed
    // again.
    m->netplay_input_delay = qui_clamp_int(m->netplay_input_delay, 2, 20);
    m->netplay_prediction = qui_clamp_int(m->netplay_prediction, 2, 16);
    if (np->rollback_get)
        m->netplay_rollback = np->rollback_get(np->user);
    if (m->lobby_lan_room) {
        // A LAN room clears both flags, so values read for an earlier online room do not linger in
        // the model.
        m->online_room_flag_a = false;
        m->online_room_flag_b = false;
    } else {
        m->online_room_flag_a = np->online_room_flag_a && np->online_room_flag_a(np->user);
        m->online_room_flag_b = np->online_room_flag_b && np->online_room_flag_b(np->user);
    }
    // Tells the match settings block that the model holds values read at least once, which stops
    // the host's rereading.
    qui_lobby_settings_read = true;
}

// Draws the same controls for both roles and disables the block for guests. Edits reach the host
// table at once through the setters that exist; the two manual checkboxes change the model alone
// here.
void qui_lobby_match_settings(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, bool host)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->accent2));
    ImGui::TextUnformatted(qui_text("MATCH SETTINGS"));
    ImGui::PopStyleColor();
    if (!host) {
        ImGui::SameLine(0, 0);
        qui_text_muted(t, qui_text(" (set by the host)"));
    }
    ImGui::Spacing();
    // A guest has to follow the host's changes, so the values are fetched on each draw. A host
    // reads them once and then works on the model's copy, which its own edits keep up to date.
    if (!host || !qui_lobby_settings_read)
        qui_lobby_read_match_settings(m, np);
    // Disabled scopes nest: the inner ones below can disable more but cannot enable a control for
    // a guest. Each needs its own end call.
    ImGui::BeginDisabled(!host);

    // The count, name and current callbacks are needed together; if one is missing the count is 0
    // and the combo is left out.
    const int types = np->connection_type_count && np->connection_type_name && np->connection_type_current
                          ? np->connection_type_count(np->user)
                          : 0;
    if (types > 0) {
        const char *label = np->connection_type_label ? np->connection_type_label(np->user) : nullptr;
        char combo_label[96];
        // ImGui hides what follows "##" but includes it in the widget's ID, so a label supplied by
        // the host cannot collide with another widget of the same name.
        std::snprintf(combo_label, sizeof combo_label, "%s##connection_type",
                      label && *label ? label : qui_text("Connection type"));
        // This is a type's id, not its place in the list, so it is compared with the id each name
        // call fills in.
        const int current = np->connection_type_current(np->user);
        // Stays as the preview when no listed type has the current id, so the player sees that the
        // setting is not among the choices.
        const char *preview = qui_text("Unsupported connection type");
        for (int i = 0; i < types; ++i) {
            int32_t id = 0;
            const char *name = np->connection_type_name(np->user, i, &id);
            if (name && id == current)
                preview = name;
        }
        if (qui_combo_begin(combo_label, preview)) {
            for (int i = 0; i < types; ++i) {
                int32_t id = 0;
                const char *name = np->connection_type_name(np->user, i, &id);
                if (!name)
                    continue;
                // Scopes the entry by its index, so two types with the same name remain separate
                // items.
                ImGui::PushID(i);
                // The choice is not stored in the model; the preview follows once the current-type
                // callback reports the new id on a later draw.
                if (ImGui::Selectable(name, id == current) && np->connection_type_set)
                    np->connection_type_set(np->user, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    ImGui::TextUnformatted(qui_text("Manual Input Delay"));
    ImGui::SameLine();
    qui_text_muted(t, qui_text("(frames)"));
    ImGui::Checkbox("##manual_input_delay", &m->manual_input_delay);
    wrapped_tooltip(qui_text("Off (default): at match start the host sets input delay from the highest peer latency "
                             "in the lobby.\n\nOn: use the frame value to the right for every player."));
    ImGui::SameLine();
    // The frame value can be edited only while manual delay is ticked. The checkbox stays outside
    // this scope, since it could not be switched on otherwise.
    ImGui::BeginDisabled(!m->manual_input_delay);
    ImGui::SetNextItemWidth(140);
    int delay = m->netplay_input_delay;
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) {
        // Clamped before it is stored and sent, so typing 30 gives 20 and typing 1 gives 2, and
        // model and host table get the same number.
        m->netplay_input_delay = qui_clamp_int(delay, 2, 20);
        if (np->input_delay_set)
            np->input_delay_set(np->user, m->netplay_input_delay);
    }
    // Sends the value once more when the player leaves the field after an edit, so the host table
    // ends with the final clamped number. It refers to the input above and must stay directly
    // after it.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        m->netplay_input_delay = qui_clamp_int(m->netplay_input_delay, 2, 20);
        if (np->input_delay_set)
            np->input_delay_set(np->user, m->netplay_input_delay);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
                "peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, "
                "200+ → 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
                "(Disable Rollback on), auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  "
                "D = ceil(RTT_ms * 60 / 1000) + 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too "
                "high adds input lag for everyone.");

    ImGui::Spacing();
    // Without rollback the whole prediction group is greyed, its checkbox and help button
    // included. The tips still open, because they accept hover on disabled items.
    ImGui::BeginDisabled(!m->netplay_rollback);
    ImGui::TextUnformatted(qui_text("Manual Input Prediction"));
    ImGui::SameLine();
    qui_text_muted(t, qui_text("(frames)"));
    ImGui::Checkbox("##manual_input_prediction", &m->manual_input_prediction);
    wrapped_tooltip(qui_text("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                             "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->manual_input_prediction);
    ImGui::SetNextItemWidth(140);
    int prediction = m->netplay_prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1)) {
        // Same pattern as the delay, with its own range of 2 to 16: an entry of 20 is stored and
        // sent as 16.
        m->netplay_prediction = qui_clamp_int(prediction, 2, 16);
        if (np->prediction_set)
            np->prediction_set(np->user, m->netplay_prediction);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        m->netplay_prediction = qui_clamp_int(m->netplay_prediction, 2, 16);
        if (np->prediction_set)
            np->prediction_set(np->user, m->netplay_prediction);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
                "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
                "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
                "until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();

    if (qui_model_has_multitap_analog(m)) {
        ImGui::Spacing();
        // The host table's value is preferred to the saved setting when it has a getter, so the
        // box shows what is in force there. A change goes to both, which keeps them in step.
        bool on = np->multitap_analog_get ? np->multitap_analog_get(np->user) : m->settings.multitap_analog_on != 0;
        if (ImGui::Checkbox(qui_text("Multitap analog (hack)"), &on)) {
            m->settings.multitap_analog_on = on ? 1 : 0;
            if (np->multitap_analog_set)
                np->multitap_analog_set(np->user, on);
        }
        wrapped_tooltip(qui_text("Host-enforced DualShock sticks on multitap tap seats for this match "
                                 "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host "
                                 "setting at launch."));
    }
    // Closes the guest scope opened near the top; no path may return between the two, or the
    // disabled state would spill over.
    ImGui::EndDisabled();
}
