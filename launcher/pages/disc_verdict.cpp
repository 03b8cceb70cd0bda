// The disc verdict block of disc consoles (picture, verdict text, checklist and
// identity message) and the disc choice of multi-disc games. The model does
// the identification; this only shows its results and forwards the choice.
#include "launcher/pages/content_pages.h"

#include "launcher/pages/game_section.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// The failure red of the verdict.
const ImVec4 kFailRed(0.945f, 0.322f, 0.322f, 1.0f);
// Shown where a row has no value. The UTF-8 bytes are escaped so the text does not depend on the
// encoding of the source file.
const char *kDash = "\xE2\x80\x94";

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

} // namespace

// Adds one line to the checklist: label, wrapped value, mark. It must run inside an open table of
// three columns. With show_mark false the third cell stays empty and ok has no effect.
void qui_verdict_row(const char *label, const char *value, const QuiTheme *t, bool show_mark, bool ok,
                     const unsigned *color)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(col(t->text_muted), "%s", qui_text(label));
    ImGui::TableNextColumn();
    ImGui::PushTextWrapPos(0);
    qui_text_wrapped(value);
    ImGui::PopTextWrapPos();
    ImGui::TableNextColumn();
    if (show_mark)
        qui_status_mark(ok, t, color);
}

// Draws the disc list and passes a pick straight to the model, without keeping a selection of its
// own.
void qui_disc_combo(QuiModel *m, int current, int count, float width)
{
    ImGui::SetNextItemWidth(width);
    // A negative index means no current disc; the preview is then blank and no entry is marked
    // selected.
    const char *preview = current >= 0 ? qui_model_disc_label(m, current) : "";
    if (!qui_combo_begin("##disc_selection", preview))
        return;
    for (int i = 0; i < count; ++i) {
        // Discs may share a label, so the index supplies the id.
        ImGui::PushID(i);
        const bool selected = i == current;
        if (ImGui::Selectable(qui_model_disc_label(m, i), selected))
            qui_model_select_disc(m, i);
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Offers the disc choice, either in a drawn frame or as a plain heading with the list under it.
// Nothing appears when the disc is locked or there are fewer than two discs.
void qui_disc_choice(QuiModel *m, const QuiTheme *t, float W, bool framed)
{
    if (!m || !t || m->disc_locked)
        return;
    const int count = qui_model_disc_count(m);
    if (count < 2)
        return;
    const int current = qui_model_current_disc(m);
    if (framed) {
        ImGui::Dummy(ImVec2(0, 10));
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // The extra 16 is 8 above and 8 below the row, matching the cursor offset used for the
        // label.
        const float h = ImGui::GetFrameHeight() + 16;
        const ImVec2 b(a.x + W, a.y + h);
        ImDrawList *dl = ImGui::GetWindowDrawList();
        const float r = ImGui::GetStyle().ChildRounding;
        // The background goes into the draw list before the label and list, since later items are
        // painted on top.
        dl->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(col(t->panel_hovered)), r);
        dl->AddRect(a, b, ImGui::ColorConvertFloat4ToU32(col(t->border)), r, 0, 1);
        ImGui::SetCursorScreenPos(ImVec2(a.x + 12, a.y + 8));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(col(t->text_muted), "%s", qui_text("Disc to boot"));
        ImGui::SameLine(0, 12);
        // The list fills what is left up to 12 from the frame's right edge. With a.x 100, W 400
        // and the cursor at 220, that is 268.
        qui_disc_combo(m, current, count, a.x + W - 12 - ImGui::GetCursorScreenPos().x);
        // Moves below the frame at its left edge. The empty Dummy after it submits an item there,
        // so the layout takes the frame's full height and width into account.
        ImGui::SetCursorScreenPos(ImVec2(a.x, b.y));
        ImGui::Dummy(ImVec2(W, 0));
    } else {
        ImGui::TextColored(col(t->text_muted), "%s", qui_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        qui_disc_combo(m, current, count, W);
        ImGui::Dummy(ImVec2(0, 10));
    }
}

// Draws the headline, the optional disc choice, the checklist and the identity message in that
// order. scroll_to_message lets a new mismatch ask for scrolling to its text.
void qui_disc_verdict(QuiModel *m, const QuiTheme *t, float W, bool plain_disc_choice, bool scroll_to_message)
{
    if (!m || !t)
        return;
    const bool selected = m->image_selected;
    const int state = m->disc_identity.disc_state;
    const char *text;
    ImVec4 color;
    int picture;
    // Tested before the state, so a state left in disc_identity cannot show a verdict while no
    // image is selected.
    if (!selected) {
        text = "No disc selected";
        color = col(t->text_muted);
        picture = 3;
    } else if (state == 1) {
        text = "Disc verified";
        color = col(t->good);
        picture = 0;
    } else if (state == 2) {
        text = "Disc verified (warnings)";
        color = col(t->warn);
        picture = 1;
    } else if (state == 3) {
        text = "Disc verification failed";
        color = kFailRed;
        picture = 2;
    } else {
        text = "Disc not recognized";
        color = col(t->warn);
        picture = 1;
    }
    // Translated before it is measured, since the centring needs the width of the text that is
    // really drawn.
    text = qui_text(text);
    const QuiTexture &tex = qui_verdict_textures[picture];
    const float g = 1.35f * ImGui::GetTextLineHeight();
    // Scales the picture to height g and keeps its proportions: 64 by 32 at g 27 gives a width of
    // 54. Without a texture or height it falls back to a square, which also avoids dividing by
    // zero.
    const float pw = tex.id && tex.height > 0 ? g * float(tex.width) / float(tex.height) : g;
    const float tw = ImGui::CalcTextSize(text).x;
    // Centres picture, gap and text as one unit. With W 400, pw 20 and tw 174 the offset is 100;
    // the 6 must match the SameLine spacing below.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - (pw + 6 + tw)) / 2);
    if (tex.id) {
        ImGui::Image(ImTextureID(uintptr_t(tex.id)), ImVec2(pw, g), ImVec2(0, 0), ImVec2(1, 1));
    } else if (selected) {
        qui_status_mark(state == 1, t, nullptr);
    } else {
        ImGui::Dummy(ImVec2(pw, g));
    }
    ImGui::SameLine(0, 6);
    ImGui::TextColored(color, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));

    if (plain_disc_choice)
        qui_disc_choice(m, t, W, false);

    const unsigned red = ImGui::ColorConvertFloat4ToU32(kFailRed);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // The label column is at least 96 wide: a measured 60 gives 78 and is raised to 96, while
        // 90 gives 108.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(ImGui::CalcTextSize("ISO header").x + 18, 96.0f));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const char *region = selected && m->disc_identity.region[0] ? m->disc_identity.region : kDash;
        const bool region_ok = m->disc_identity.region[0] != '\0';
        // The short check shows just the region and the header result, the latter under the label
        // "Disc image".
        if (m->console && m->console->short_disc_check) {
            qui_verdict_row("Region", region, t, selected, region_ok, nullptr);
            qui_verdict_row("Disc image", selected ? (m->disc_header_ok ? "Matches" : "Mismatch") : kDash, t, selected,
                            m->disc_header_ok, nullptr);
        } else {
            const char *serial = selected && m->disc_identity.serial[0] ? m->disc_identity.serial : kDash;
            qui_verdict_row("Serial", serial, t, selected, qui_model_disc_serial_ok(m),
                            qui_model_disc_serial_mismatch(m) ? &red : nullptr);
            qui_verdict_row("Region", region, t, selected, region_ok, nullptr);
            qui_verdict_row("ISO header", selected ? (m->disc_header_ok ? "OK" : "Mismatch") : kDash, t, selected,
                            m->disc_header_ok, nullptr);
            // This row exists only to report a problem, so its mark is fixed to failed and red.
            if (qui_model_disc_not_source_image(m))
                qui_verdict_row("Disc image", "Not the image this build was made from", t, true, false, &red);
            const int sbi = m->disc_identity.sbi_state;
            const char *sbi_text = !selected ? kDash : sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A";
            // State 0 reads "N/A" and gets no mark, 1 is "Missing" with a failed mark, and 2 is
            // "OK".
            qui_verdict_row("SBI File", sbi_text, t, selected && sbi != 0, sbi == 2, nullptr);
        }
        if (m->netplay_enabled && selected) {
            const int tracks = m->disc_identity.track_count;
            char count[16];
            std::snprintf(count, sizeof count, "%d", tracks);
            // A positive count is shown as a number. A count of zero gives a dash while the tracks
            // are not yet known, and no row at all once they are.
            if (tracks > 0)
                qui_verdict_row("Tracks", count, t, true, m->disc_identity.netplay_toc_ok != 0, nullptr);
            else if (!m->disc_tracks_known)
                qui_verdict_row("Tracks", kDash, t, true, m->disc_identity.netplay_toc_ok != 0, nullptr);
        }
        ImGui::EndTable();
    }

    char message[256];
    bool other_disc = false;
    qui_model_disc_mismatch_text(m, message, sizeof message, &other_disc);
    if (!message[0])
        return;
    ImGui::Dummy(ImVec2(0, 4));
    const float top = ImGui::GetCursorScreenPos().y;
    // Red is kept for the case where the model reports another disc; other messages use the
    // warning colour.
    qui_content_wrapped(message, other_disc ? kFailRed : col(t->warn), W);
    // Reads the rectangle of the last item, so it must directly follow the message for top and
    // bottom to span it.
    const float bottom = ImGui::GetItemRectMax().y;
    // The order matters: the model is asked for a new mismatch only when this caller wants to
    // scroll.
    if (scroll_to_message && qui_model_take_new_disc_mismatch(m)) {
        qui_content_scroll_request(top, bottom);
    }
}
