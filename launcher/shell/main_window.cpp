// The launcher's one full-screen window: header, navigation, the page of the
// model, the footer, and the global modals drawn above every page.
#include "launcher/shell/shell.h"
#include "launcher/model/image_preparation.h"

#include "launcher/pages/content_pages.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/system_section.h"
#include "launcher/shell/file_request.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/netplay.h"
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws one frame of the launcher and applies the clicks made in it to the model. qui_main_window
// first brings the page in line with the lobby state, then draws the header, navigation, scrolling
// body and footer, and the modals last. The model's page number links navigation to page_body, so
// a number set by a button needs a case there. The questions follow model flags: a set flag opens
// the popup through question_begin, and a cleared one closes it. While a launch job is busy, no
// modal is drawn here.
char qui_version_text[128] = "";
// One-shot request to bring a span of the body into view; qui_main_window takes it after the page
// is drawn. Top and bottom are compared with the body's scroll position, so they must be in its
// content coordinates.
QuiScrollRequest qui_scroll_request{};

namespace {

// The text is not used as a format, so a percent sign in a name is shown as it stands.
void text_colored(const QuiTheme *t, const ImVec4 &c, const char *text)
{
    (void)t;
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Applies to the next window begun, so it must come directly before the popup's Begin. The
// position is set when the popup appears; the pivot of 0.5 puts its middle, not its corner, on the
// centre.
void centre_next_popup()
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// A question shown while its model flag is set; closes once the flag clears.
bool question_begin(const char *name, bool flag)
{
    // Opened only if it is not open yet, since opening it again in each frame would restart the
    // popup.
    if (flag && !ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    centre_next_popup();
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    // The flag was cleared while the popup was open. It has been begun by now, so EndPopup is due
    // here; the caller gets false and must not call it. After true the caller must.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void wrapped_at(float width, const char *text)
{
    // The wrap position is an x in the window, not a width, so the cursor's x is added: at x = 8 a
    // width of 460 wraps at 468. Popups that size themselves to their contents need such a fixed
    // limit, having no width of their own to wrap at.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    qui_text_wrapped(text);
    ImGui::PopTextWrapPos();
}

// The two questions about video playback. Their buttons do not close the popup themselves:
// question_begin does so in a later frame, once the model's flag is clear.
void fmv_modals(QuiModel *m, const QuiTheme *t)
{
    if (question_begin("Optimize FMV Playback?", m->fmv_optimize_prompt)) {
        wrapped_at(460, qui_text("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
                                 "(video window open \xE2\x80\x94 do not close or interact with it), then rebuild the "
                                 "game with those profiles. Existing generated C is reused; the setup wizard is not "
                                 "run."));
        ImGui::Dummy(ImVec2(0, 8));
        // The colour is pushed around this paragraph alone; each push needs its pop before
        // EndPopup.
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->warn));
        wrapped_at(460, qui_text("Expect several minutes. Keep this launcher open until training finishes, then the "
                                 "optimized binary relaunches."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
        wrapped_at(460, qui_text("Each peer may run this independently for rollback netplay. Digests must still match."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 12));
        if (ImGui::Button(qui_text("Start training"), ImVec2(160, 32)))
            qui_model_optimize_fmv(m);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Cancel"), ImVec2(100, 32)))
            qui_model_dismiss_fmv_optimize(m);
        ImGui::EndPopup();
    }
    // Tested independently of the first question, with its own name and flag, as ImGui identifies
    // a popup by its name.
    if (question_begin("Apply FMV Timing Opt?", m->fmv_timing_prompt)) {
        wrapped_at(460, qui_text("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
                                 "then rebuilds. It does not disable load-delay and does not run PGO training."));
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->warn));
        wrapped_at(460, qui_text("Expect a few minutes for generate + rebuild. The launcher will relaunch the new "
                                 "binary when done."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
        wrapped_at(460, qui_text("Both peers need the same load_charge_batch setting for matching rollback digests."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 12));
        if (ImGui::Button(qui_text("Generate & rebuild"), ImVec2(180, 32)))
            qui_model_apply_fmv_timing(m);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Cancel"), ImVec2(100, 32)))
            qui_model_dismiss_fmv_timing(m);
        ImGui::EndPopup();
    }
}

// Draws one of two questions, chosen by restore. The main window calls it once with each value and
// draws other modals in between, so the two keep different places in the order.
void skip_and_restore_modals(QuiModel *m, bool restore)
{
    if (!restore) {
        if (question_begin("Skip the launcher on boot?", m->skip_launcher_prompt)) {
            ImGui::TextUnformatted(qui_text("The launcher will no longer appear - the game boots straight in. Run with "
                                            "\"--launcher\" to bring it back."));
            ImGui::Spacing();
            if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
                qui_model_skip_launcher_cancel(m);
                // Closes the popup in the frame of the click instead of leaving it to
                // question_begin in the next one.
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Skip on Boot"), ImVec2(140, 0))) {
                qui_model_skip_launcher_confirm(m);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        return;
    }
    if (question_begin("Restore default settings?", m->restore_defaults_prompt)) {
        ImGui::TextUnformatted(qui_text("This resets display, audio, controller, and launcher choices. Your selected "
                                        "ROM, SRAM, and save states are not changed."));
        ImGui::Spacing();
        if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
            qui_model_dismiss_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Restore Defaults"), ImVec2(150, 0))) {
            // The model does the reset; the popup is closed here without waiting for a result.
            qui_model_restore_default_settings(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// A close that would lose mod changes asks first: the mod system saves them only when
// a play is committed, while installs and removals are already on disk.
void mods_close_modal(QuiModel *m)
{
    if (!question_begin("Discard mod changes?", m->mods_close_prompt))
        return;
    wrapped_at(460, qui_text("The changes made on the Mods page are saved when you press PLAY. Closing now "
                             "discards them; installed and removed packages stay as they are."));
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Keep Editing"), ImVec2(140, 0))) {
        // The flag has to be cleared along with closing, or question_begin would open the popup
        // again in the next frame.
        m->mods_close_prompt = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Close Without Saving"), ImVec2(200, 0))) {
        m->mods_close_prompt = false;
        // 2 is the run result for closing the launcher, where 1 starts the game.
        m->run_result = 2;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A battery save the game refused: start without it only when the player says so,
// the file kept aside, never deleted.
void save_refusal_modal(QuiModel *m)
{
    if (!question_begin("Start without the battery save?", m->save_refusal_prompt))
        return;
    wrapped_at(460, m->save_refusal_reason);
    ImGui::Dummy(ImVec2(0, 8));
    char line[1400];
    // The format itself goes through qui_text, so the text that comes back must keep exactly one
    // %s. A result longer than the array is cut, still terminated.
    std::snprintf(line, sizeof line,
                  qui_text("The game then starts with an empty battery save. The file that cannot be used is kept "
                           "beside it as %s; nothing is deleted."),
                  m->save_refusal_kept_as);
    wrapped_at(460, line);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 32))) {
        qui_model_dismiss_save_refusal(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Start without it"), ImVec2(160, 32))) {
        // Play is tried again only if the model accepts starting without the save; otherwise the
        // popup just closes.
        if (qui_model_start_without_save(m))
            qui_play_action(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The title's credits as the host gave them; none means no Credits button on Home
// and the fallback line on the page.
const char *credits_text(const QuiModel *m) { return m->credits_text ? m->credits_text : ""; }

bool in_lobby_room(QuiModel *m)
{
    // If the netplay operations can answer, their answer is final, even when it is no; the LAN
    // room is asked only without them.
    const QuiNetplayOps *np = m->netplay;
    if (np && np->in_room)
        return np->in_room(np->user);
    return qui_lobby_lan_room(m);
}

void header(QuiModel *m, const QuiTheme *t)
{
    const float fs = ImGui::GetFontSize();
    // Height of the title line, a gap and one normal line, used to centre the logo beside them.
    // With a font size of 16 and a spacing of 4 it is 24.8 + 4 + 16 = 44.8, so a logo 34 high
    // starts 5.4 below the top.
    const float block = 1.55f * fs + ImGui::GetStyle().ItemSpacing.y + fs;
    const ImVec2 top = ImGui::GetCursorPos();
    const QuiConsoleDescriptor *d = m->console;
    if (d && d->id && std::strcmp(d->id, "ps2") == 0) {
        ImGui::SetCursorPosY(top.y + (block - 34) / 2);
        ImDrawList *dl = ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetCursorScreenPos();
        const float base = o.y + 34;
        // Three bars standing on a common base, with a top and a side face shifted by 4. They fit
        // the 44 by 34 area reserved below: the tallest reaches 30 + 4 = 34 up, and the last ends
        // at 26 + 8 + 4 = 38.
        const float heights[3] = {20, 30, 24}, xs[3] = {2, 14, 26};
        for (int i = 0; i < 3; ++i) {
            ImVec2 a(o.x + xs[i], base - heights[i]), b(o.x + xs[i] + 8, base);
            dl->AddRectFilled(a, b, IM_COL32(42, 111, 230, 255));
            dl->AddQuadFilled(ImVec2(a.x, a.y), ImVec2(a.x + 4, a.y - 4), ImVec2(b.x + 4, a.y - 4), ImVec2(b.x, a.y),
                              IM_COL32(102, 177, 255, 255));
            dl->AddQuadFilled(ImVec2(b.x, a.y), ImVec2(b.x + 4, a.y - 4), ImVec2(b.x + 4, b.y - 4), ImVec2(b.x, b.y),
                              IM_COL32(20, 60, 139, 255));
        }
        // Drawing through the draw list does not move the layout cursor, so the space is claimed
        // here.
        ImGui::Dummy(ImVec2(44, 34));
    } else {
        const QuiTexture &tex = qui_brand_texture;
        const char *brand = d ? d->brand_image : nullptr;
        ImVec2 box(44, 33);
        // A brand image gets a height of 32 and a width by its proportions, up to 130: 256 by 64
        // gives 128 by 32. The height is tested first because it is the divisor.
        if (brand && *brand && tex.height > 0)
            box = ImVec2(std::min(130.0f, float(tex.width) * 32.0f / float(tex.height)), 32);
        if (tex.id && tex.width > 0 && tex.height > 0) {
            // The smaller factor keeps the proportions inside the box. An image of 600 by 100 has
            // its box capped at 130 by 32 and is drawn about 130 by 21.7.
            const float s = std::min(box.x / float(tex.width), box.y / float(tex.height));
            const ImVec2 size(float(tex.width) * s, float(tex.height) * s);
            ImGui::SetCursorPosY(top.y + (block - size.y) / 2);
            ImGui::Image(ImTextureID(uintptr_t(tex.id)), size);
        } else {
            ImGui::SetCursorPosY(top.y + (block - box.y) / 2);
            // Without a usable texture the box stays empty but keeps its space, so the title does
            // not move.
            ImGui::Dummy(box);
        }
    }
    ImGui::SameLine(0, 12);
    // The logo was centred lower down, so the title goes back to the top of the header.
    ImGui::SetCursorPosY(top.y);
    // Grouped so that the lines stack beside the logo and count as one item; the cursor then
    // continues below them.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted((m->title && m->title[0]) ? m->title : "(null)");
    // The scale belongs to the window and would enlarge what follows if it were not reset.
    ImGui::SetWindowFontScale(1.0f);
    // The wordmark takes precedence over the system name. It is fitted into 240 by 20, so 480 by
    // 40 is halved; a height of zero leaves an empty area instead of a division by zero.
    if (qui_wordmark_texture.id && qui_wordmark_texture.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        const QuiTexture &w = qui_wordmark_texture;
        if (w.height > 0) {
            const float s = std::min(240.0f / float(w.width), 20.0f / float(w.height));
            ImGui::Image(ImTextureID(uintptr_t(w.id)), ImVec2(float(w.width) * s, float(w.height) * s));
        } else {
            ImGui::Dummy(ImVec2(240, 20));
        }
    } else if (m->system_name && m->system_name[0]) {
        text_colored(t, qui_theme_vec4(t->text_muted), m->system_name);
    }
    if (qui_version_text[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
        ImGui::Text("Version %s", qui_version_text);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
}

// Collects the buttons that apply, then places the row against the right edge. The widths must be
// summed before the first button is drawn, as ImGui lays out from the left.
void nav_button_row(QuiModel *m, float header_top)
{
    const float right = ImGui::GetWindowContentRegionMax().x;
    struct Button {
        const char *label;
        float width;
        int page;
        bool disabled;
    } buttons[5];
    // The array has room for the five buttons added below; another one needs a larger array.
    int n = 0;
    buttons[n++] = {"Settings", 110, 1, false};
    // A reason for mods being off is enough to show the button, so it can appear disabled without
    // a provider.
    if (m->mods || m->mods_off_reason)
        buttons[n++] = {"Mods", 110, 4, !qui_model_mods_editable(m)};
    if (qui_model_has_importer(m))
        buttons[n++] = {"Custom Content", 155, 10, false};
    if (m->assist_controls)
        buttons[n++] = {"Assist Tools", 110, 5, false};
    if (credits_text(m)[0])
        buttons[n++] = {"Credits", 110, 6, false};
    // Three buttons of 110 with two gaps of 6 make 342, so the row starts 342 left of the edge.
    float total = 0;
    for (int i = 0; i < n; ++i)
        total += buttons[i].width + (i ? 6.0f : 0.0f);
    ImGui::SetCursorPos(ImVec2(right - total, header_top + 6));
    for (int i = 0; i < n; ++i) {
        if (i)
            ImGui::SameLine(0, 6);
        if (buttons[i].disabled)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text(buttons[i].label), ImVec2(buttons[i].width, 34)))
            qui_model_set_page(m, buttons[i].page);
        // The stored value is tested, not the model, so BeginDisabled and EndDisabled match even
        // if the click has changed the model.
        if (buttons[i].disabled) {
            ImGui::EndDisabled();
            // A disabled item does not count as hovered without this flag. The test refers to the
            // last item, so it must stay right behind the button.
            if (buttons[i].page == 4 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                qui_tooltip("%s", qui_text("Please select a valid game disc first."));
        }
    }
}

void back_button(QuiModel *m, float header_top)
{
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPos(ImVec2(right - 110, header_top + 6));
    // The lobby list and the sign-in page go back to the netplay mode page, the others to Home.
    if (ImGui::Button(qui_text("< Back"), ImVec2(110, 34)))
        qui_model_set_page(m, (m->page == 3 || m->page == 9) ? 8 : 0);
}

// Chooses what stands at the right of the header for the current page. Each special case returns,
// so the plain Back button at the end is for the pages left over.
void navigation(QuiModel *m, const QuiTheme *t, float header_top)
{
    const float right = ImGui::GetWindowContentRegionMax().x;
    if (m->page == 0) {
        nav_button_row(m, header_top);
        return;
    }
    if ((m->page == 3 || m->page == 8) && m->netplay_enabled) {
        // Room for the name button, a gap and Back: 110 + 170 + 6 = 286 from the right edge. The
        // name then ends 6 before Back, which starts at 110.
        ImGui::SetCursorPos(ImVec2(right - (110 + 170 + 6), header_top + 6));
        const QuiNetplayOps *np = m->netplay;
        const char *name = nullptr;
        // The account name counts only in sign-in state 2 and if it is not empty; then the local
        // lobby name is tried, and last a prompt to set one.
        if (np && np->signin_state && np->signin_state(np->user) == 2 && np->signed_in_name) {
            const char *s = np->signed_in_name(np->user);
            if (s && *s)
                name = s;
        }
        if (!name)
            name = m->lobby_player_name[0] ? m->lobby_player_name : "Set player name";
        char label[96];
        qui_emoji_encode_text(qui_text(name), label, sizeof label);
        // Gives the button its own ID scope, since its label is a name chosen by the player and
        // could equal another button's.
        ImGui::PushID("player_name");
        if (ImGui::Button(label, ImVec2(170, 34)))
            qui_netplay_name_edit_begin(m);
        ImGui::PopID();
        back_button(m, header_top);
        return;
    }
    // Outside a room (a script's "view:lobby" without netplay) the room page has no
    // footer of its own: the way back is the usual one.
    if (m->page == 7 && m->netplay_enabled && in_lobby_room(m)) {
        char summary[192];
        if (!m->mods) {
            std::snprintf(summary, sizeof summary, "%s", qui_text("LOBBY"));
        } else {
            int count = 0;
            const char *first = nullptr;
            // count and first are filled for the summary: one mod shows its name, three show the
            // first and "+2 more".
            qui_mods_enabled_visible(m, &count, &first);
            if (count == 0)
                std::snprintf(summary, sizeof summary, "%s", qui_text("Mods: vanilla match"));
            else if (count == 1)
                std::snprintf(summary, sizeof summary, qui_text("Mods: %s"), first ? first : "");
            else
                std::snprintf(summary, sizeof summary, qui_text("Mods: %s +%d more"), first ? first : "", count - 1);
        }
        const ImVec2 ts = ImGui::CalcTextSize(summary);
        // Placed by its measured width to end at the right edge, and centred in the 34 high row
        // that the buttons use on other pages.
        ImGui::SetCursorPos(ImVec2(right - ts.x, header_top + 6 + (34 - ts.y) / 2));
        text_colored(t, qui_theme_vec4(t->accent2), summary);
        return;
    }
    back_button(m, header_top);
}

void separator(const QuiTheme *t)
{
    ImGui::Dummy(ImVec2(0, 8));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec4 c = qui_theme_vec4(t->accent2);
    // The corner colours run from the upper left clockwise, so the line fades from 0.9 on the left
    // to 0.15 on the right. The glow below covers the bright left half.
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), qui_color_scale_alpha(c, 0.9f),
                                qui_color_scale_alpha(c, 0.15f), qui_color_scale_alpha(c, 0.15f),
                                qui_color_scale_alpha(c, 0.9f));
    qui_glow_rect(dl, a, ImVec2(a.x + w / 2, a.y + 2), 1.0f, c, 0.5f, 4);
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// This ImGui sizes a child only as asked: the credits child is as high as what it held
// in the last frame (its text measured the first time), so that the body scrolls a long
// text instead of the child, and a short one leaves no empty frame below it.
void credits_page(QuiModel *m, const QuiTheme *t)
{
    const char *text =
        credits_text(m)[0] ? credits_text(m) : qui_text("Credits have not been supplied for this title.");
    const ImGuiStyle &style = ImGui::GetStyle();
    // Storage and key are taken before BeginChild, while the body is the current window; inside
    // the child both would be different ones.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("credits_page_height");
    float height = storage->GetFloat(key, 0.0f);
    // First frame: the height is estimated from the padding, the heading line, two gaps and the
    // wrapped text. Later frames use the stored height.
    if (height <= 0.0f) {
        const float wrap = ImGui::GetContentRegionAvail().x - 2 * style.WindowPadding.x;
        height = 2 * style.WindowPadding.y + ImGui::GetFontSize() + 2 * style.ItemSpacing.y +
                 ImGui::CalcTextSize(qui_wrap_at_blanks(text, wrap).c_str()).y;
    }
    // Without scrolling of its own, the child leaves the mouse wheel to the body.
    ImGui::BeginChild("credits_page", ImVec2(0, height), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    qui_section_header("CREDITS");
    qui_text_wrapped_colored(t->text, text);
    // The cursor stands one spacing below the last item; that is taken off and the lower padding
    // added. After a change of width the height is therefore right one frame later.
    const float used = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::EndChild();
    // Rounded up, so a fraction of a pixel cannot cut off the last line.
    storage->SetFloat(key, std::ceil(used));
}

void controller_page(QuiModel *m, const QuiTheme *t)
{
    const char *const *list = m->console ? m->console->controller_sections : nullptr;
    // The list ends with a null pointer and may itself be null. The first match is drawn and ends
    // the search; a console without that section leaves the page empty.
    for (; list && *list; ++list)
        if (std::strcmp(*list, "controller_config") == 0) {
            qui_settings_tab_draw(m, t, "controller_config");
            return;
        }
}

void page_body(QuiModel *m, const QuiTheme *t, float width)
{
    // The numbers are those given to qui_model_set_page, so both places must change together. An
    // unknown number leaves the body empty.
    switch (m->page) {
    case 0:
        qui_page_home(m, t, width);
        break;
    case 1:
        qui_page_settings(m, t);
        break;
    case 2:
        controller_page(m, t);
        break;
    case 3:
        qui_page_netplay_lobbies(m, t);
        break;
    case 4:
        qui_page_mods(m, t);
        break;
    case 5:
        qui_page_assist_tools(m, t);
        break;
    case 6:
        credits_page(m, t);
        break;
    case 7:
        qui_page_netplay_room(m, t);
        break;
    case 8:
        qui_page_netplay_mode(m, t);
        break;
    case 9:
        qui_page_netplay_sign_in(m, t);
        break;
    case 10:
        qui_page_custom_content(m, t);
        break;
    default:
        break;
    }
}

} // namespace

void qui_main_window(QuiModel *m, const QuiTheme *t, float logical_width, float logical_height)
{
    (void)logical_height;
    if (!m || !t)
        return;
    qui_model_refresh_import_status(m);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Drawn before the window begins; the window's own background has alpha 0, so the backdrop
    // shows through.
    qui_backdrop_draw(vp->Pos, vp->Size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    // Keeping the window behind on focus stops a click on this full-screen surface from covering
    // other windows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##launcher", nullptr, flags);
    // Done before anything is drawn, so the header, navigation and body agree on the page. While
    // the player is in a room another page is turned back to 7; leaving the room from page 7 leads
    // to the lobby list.
    if (m->netplay_enabled) {
        if (in_lobby_room(m)) {
            // Holds only on entering, so the resets do not run in each frame spent in the room.
            if (m->page != 7) {
                qui_model_set_page(m, 7);
                qui_lobby_footer_reset();
                qui_lobby_settings_read = false; // a new room: the host's match settings are read again
            }
        } else if (m->page == 7) {
            qui_lobby_clear_pending_swaps(m);
            qui_lobby_footer_reset();
            qui_model_set_page(m, 3);
            qui_lobby_clear_chat_focus(m);
        }
    }
    const float header_top = ImGui::GetCursorPosY();
    header(m, t);
    const float header_bottom = ImGui::GetCursorPosY();
    navigation(m, t, header_top);
    // Navigation was drawn back up at header_top, beside the title, so the cursor returns below
    // the header.
    ImGui::SetCursorPosY(header_bottom);
    separator(t);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Leaves 92 for the footer, the same value that qui_footer gets. With 700 available the body
    // is 608 high; with 150 it is held at 80.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    // Popped right after the child has begun, so the transparent background does not pass on to
    // children inside the page.
    ImGui::PopStyleColor();
    page_body(m, t, logical_width);
    // Handled before EndChild, because the scroll calls act on the current window. The mark is
    // cleared first, so the request moves the view once and the player can scroll away afterwards.
    if (qui_scroll_request.pending) {
        qui_scroll_request.pending = false;
        const float view_top = ImGui::GetScrollY();
        const float view_bottom = view_top + ImGui::GetWindowHeight();
        const float amount =
            qui_scroll_into_view(qui_scroll_request.top, qui_scroll_request.bottom, view_top, view_bottom, 10);
        if (amount != 0)
            ImGui::SetScrollY(view_top + amount);
    }
    ImGui::EndChild();
    qui_footer(m, t, 92);

    // busy lasts from the request until the job is collected, not just while the thread runs. The
    // question flags are not touched meanwhile, so a question still wanted is shown afterwards.
    const bool preparing = qui_active_launch_job && qui_active_launch_job->busy;
    if (!preparing) {
        qui_custom_content_name_modal(m, t);
        qui_page_setup(m, t);
        qui_bios_switch_modal(m, t);
        qui_bios_not_ready_modal(m, t);
        fmv_modals(m, t);
        // A browser shown inline is not drawn here; the modal is for the other case.
        if (qui_browser.open && !qui_browser.show_inline) {
            const char *name = "##builtin_picker_modal";
            if (!ImGui::IsPopupOpen(name))
                ImGui::OpenPopup(name);
            // Centred in each frame, not just on appearing, since the height changes with the
            // contents.
            ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            // 720 wide; the height follows the contents.
            ImGui::SetNextWindowSizeConstraints(ImVec2(720, 0), ImVec2(720, FLT_MAX));
            // No title bar: the browser's first line is the request's title.
            if (ImGui::BeginPopupModal(name, nullptr,
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoTitleBar)) {
                qui_browser_draw(m, t, true);
                ImGui::EndPopup();
            }
        }
        skip_and_restore_modals(m, false);
        save_refusal_modal(m);
        qui_binding_conflict_modal(m);
        qui_netplay_modals(m, t);
        skip_and_restore_modals(m, true);
        qui_save_import_modal(m, t);
        mods_close_modal(m);
    }
    ImGui::End();
}
