// The Memory Card Manager's two card panes: the card file row, the card's
// state and block bar, the saves table with animated icons, drag and drop and
// the context menu, the actions on the selected save, and the details popup.
#include "launcher/pages/memcard.h"

#include "launcher/model/model.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Draws a pane for each card from the shared drafts and turns clicks, drags and menu choices into
// requests. Nothing here edits a draft's saves: copies go to the card service, which refreshes the
// drafts, while saving and deleting arm a confirmation that the manager's prompts show. File
// choices are queued and answered between frames, so their callbacks carry the card, and where
// needed the save row and card_id, by value. The selection kept in each draft ties together the
// table, the buttons, the context menu and the details popup.
static const char *kDragType = "PS1_CARD_SAVE";

// Travels from a dragged row to the other pane. ImGui copies the payload as raw bytes, so it has
// to stay plain data without pointers or strings. The card_id tells which draft the row number
// belongs to.
struct QuiCardDragPayload {
    int32_t card;
    // Fills the gap before the 8-byte fields, so that no byte of the payload is left unset: 4 + 4
    // + 8 + 8 = 24.
    int32_t pad;
    uint64_t save;
    uint64_t card_id;
};
static_assert(sizeof(QuiCardDragPayload) == 24, "the drag payload is 24 bytes");

// Draws a button on the current line if it fits, or on a new one. The caller sets first to true
// before a row, and the button clears it. count_button_lines repeats this wrapping rule to reserve
// height, so the two must change together.
bool qui_flow_button(const char *label, bool enabled, bool *first, float max_width)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    const float w = std::min(2 * st.FramePadding.x + ImGui::CalcTextSize(label, nullptr, true).x, max_width);
    if (!*first) {
        // The remaining width can be measured only after SameLine has moved the cursor behind the
        // previous button. NewLine then undoes the move if the button does not fit.
        ImGui::SameLine();
        if (w > ImGui::GetContentRegionAvail().x)
            ImGui::NewLine();
    }
    *first = false;
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, ImVec2(w, 0));
    ImGui::EndDisabled();
    return clicked;
}

// Returns the text unchanged if it fits, otherwise the longest beginning that fits with "..."
// added. The measuring function is a parameter, so the logic does not depend on a font. If each
// character is 1 wide, "abcdefgh" in a width of 6 becomes "abc...".
std::string qui_fit_text_end_measured(const std::string &text, float width, float (*measure)(const char *, void *),
                                      void *user)
{
    if (measure(text.c_str(), user) <= width)
        return text;
    size_t end = text.size();
    while (end > 0) {
        // Step back over one whole UTF-8 character.
        --end;
        // Continuation bytes have the bit pattern 10xxxxxx. Cutting in front of one would leave
        // half a character: for the two bytes C3 A9 the step back goes from A9 to C3, and both are
        // dropped.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        const std::string cut = text.substr(0, end) + "...";
        if (measure(cut.c_str(), user) <= width)
            return cut;
    }
    // The dots are returned even if the width is too small for them, so the result is not empty.
    return "...";
}

std::string qui_fit_text_end(const std::string &text, float width)
{
    return qui_fit_text_end_measured(
        text, width, [](const char *s, void *) { return ImGui::CalcTextSize(s).x; }, nullptr);
}

// Chooses the icon frame from the clock alone, so no animation state is kept and icons with equal
// frame counts change together. At 1.0 s, three frames give floor(1.0 / 0.22) = 4 and 4 % 3 =
// frame 1; two frames give floor(1.0 / 0.32) = 3 and 3 % 2 = frame 1.
int qui_memcard_icon_frame(size_t frame_count, double seconds)
{
    if (frame_count < 2)
        return 0;
    const double t = frame_count == 2 ? 0.32 : 0.22;
    return int(uint64_t(std::floor(seconds / t)) % frame_count);
}

// A bare file name or an empty path gives an empty folder, which callers have to allow for.
std::string qui_memcard_folder_of(const std::string &path)
{
    return fs::path(path).parent_path().string();
}

// A selection of -1 means none. Test this before using selected as an index into saves.
static bool valid_selection(const QuiCardDraft &d)
{
    return d.selected >= 0 && d.selected < int32_t(d.saves.size());
}

// Writable is left out on purpose of this test: a read-only card can be changed as a draft and
// stored with Save Card As.
static bool editable(const QuiCardDraft &d) { return d.present && d.structure_valid; }

static void status_of(const std::exception &e) { qui_memcard.status = e.what(); }

// Lets the user pick a file for a card, then opens it, with the unsaved-changes prompt in between
// if needed. The callback is handed on from the dialog to the pending request and runs only after
// the card has opened. Throws if another dialog is already queued.
void qui_memcard_choose_card_file(int32_t card, QuiCardCallback done)
{
    const std::string start = qui_memcard.drafts[card & 1].path;
    qui_memcard_request_dialog(QUI_CARD_DIALOG_OPEN_CARD, start,
                               [card, done = std::move(done)](const std::string &path) {
                                   qui_memcard_request_file(card, QUI_CARD_PENDING_OPEN_FILE, path, done);
                               });
}

// Copies the selected save to the other card. If that card has no file loaded, the user is asked
// for one first and the copy follows once it is open; cancelling copies nothing.
void qui_memcard_copy_selected(QuiModel *, int32_t card)
{
    QuiMemcardState &s = qui_memcard;
    const QuiCardDraft &d = s.drafts[card & 1];
    if (!valid_selection(d))
        return;
    const int32_t other = 1 - (card & 1);
    // Taken now, because the selection may have moved by the time the dialog is answered. The id
    // lets the request refer to the draft as it was at the click.
    const uint64_t save = uint64_t(d.selected), id = d.card_id;
    if (s.drafts[other].present) {
        qui_memcard_copy_save(card, save, id, other);
        return;
    }
    try {
        qui_memcard_choose_card_file(other, [card, save, id, other] { qui_memcard_copy_save(card, save, id, other); });
    } catch (const std::exception &e) {
        status_of(e);
    }
}

// Records what is to be deleted and leaves the work to delete_prompt and
// qui_memcard_remove_confirmed. Title and file name are copied because the list they come from is
// rebuilt on refresh.
void qui_memcard_ask_remove(int32_t card)
{
    QuiMemcardState &s = qui_memcard;
    const QuiCardDraft &d = s.drafts[card & 1];
    if (!valid_selection(d))
        return;
    auto &c = s.delete_confirm;
    c.armed = true;
    c.prompt_opened = false;
    c.card = card & 1;
    c.save = uint64_t(d.selected);
    c.card_id = d.card_id;
    c.file_name = d.saves[size_t(d.selected)].file_name;
    c.title = d.saves[size_t(d.selected)].title;
}

// Sets up the question for save_prompt. An empty target means the card's own file. Lowering
// prompt_opened makes the prompt open its popup for this new question.
static void arm_save(int32_t card, uint64_t card_id, const std::string &target)
{
    auto &c = qui_memcard.save_confirm;
    c.armed = true;
    c.prompt_opened = false;
    c.card = card & 1;
    c.card_id = card_id;
    c.target = target;
}

void qui_memcard_ask_save(int32_t card)
{
    arm_save(card, qui_memcard.drafts[card & 1].card_id, "");
}

// Offers the save's file name with .mcs added, in the folder of the card. For a card at
// cards/a.mcd and a save named X the dialog starts at cards/X.mcs; a card path without a folder
// gives just X.mcs. Throws if a dialog is already queued.
void qui_memcard_export_selected(int32_t card)
{
    const QuiCardDraft &d = qui_memcard.drafts[card & 1];
    if (!valid_selection(d))
        return;
    const uint64_t save = uint64_t(d.selected), id = d.card_id;
    const fs::path folder = qui_memcard_folder_of(d.path);
    const std::string file = d.saves[size_t(d.selected)].file_name + ".mcs";
    const std::string start = folder.empty() ? file : (folder / file).string();
    qui_memcard_request_dialog(QUI_CARD_DIALOG_EXPORT_SAVE, start, [card, save, id](const std::string &path) {
        qui_memcard_export_save(card, save, id, path);
    });
}

// ---------------------------------------------------------------------------

static void refresh_icon(ImVec2 min)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float r = 0.27f * ImGui::GetFontSize();
    const ImGuiStyle &st = ImGui::GetStyle();
    // The centre lies one radius inside the button's padding, so the arc falls on the three blanks
    // at the start of the label.
    const ImVec2 c(min.x + st.FramePadding.x + r, min.y + ImGui::GetFrameHeight() / 2);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    // The arc spans 4.6 radians, about 264 degrees, and leaves a gap for the arrow look of a
    // refresh sign.
    dl->PathArcTo(c, r, -2.1f, 2.5f, 16);
    dl->PathStroke(col, 0, 1.5f);
    dl->AddTriangleFilled(ImVec2(c.x + r, c.y - r), ImVec2(c.x + r + 2, c.y + 1), ImVec2(c.x - 1, c.y - r), col);
}

void qui_memcard_file_row(QuiModel *, int32_t card)
{
    QuiMemcardState &s = qui_memcard;
    const QuiCardDraft &d = s.drafts[card & 1];
    const float max_w = ImGui::GetContentRegionAvail().x;
    bool first = true;
    if (qui_flow_button("Open Card", true, &first, max_w)) {
        try {
            // Queuing a dialog can throw. The exception must be caught here, as it would otherwise
            // leave the frame with ImGui windows still open.
            qui_memcard_choose_card_file(card, nullptr);
        } catch (const std::exception &e) {
            status_of(e);
        }
    }
    const char *refresh = "   Refresh";
    // The width is worked out by hand with the wrapping rule of qui_flow_button, because the icon
    // needs the button's position.
    const float rw = 2 * ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize(refresh).x;
    ImGui::SameLine();
    if (rw > ImGui::GetContentRegionAvail().x)
        ImGui::NewLine();
    // Read before the button is drawn, since drawing moves the cursor; the icon is then painted
    // over the button.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool reread = ImGui::Button(refresh);
    refresh_icon(at);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", "Read the card again. No backup is created.");
    // Reads the same path again. If the draft is modified, the request first goes through the
    // unsaved-changes prompt.
    if (reread)
        qui_memcard_request_file(card, QUI_CARD_PENDING_REREAD, d.path, nullptr);
    // Enabled only with something to save and a file that can be written. Save Card As below needs
    // neither, so it also serves unmodified and read-only cards.
    if (qui_flow_button("Save Card", d.modified && editable(d) && d.writable, &first, max_w))
        qui_memcard_ask_save(card);
    if (qui_flow_button("Save Card As", editable(d), &first, max_w)) {
        try {
            // The name is chosen first and confirmed afterwards. The card_id is read when the
            // answer arrives, so the confirmation covers the draft as it is then.
            qui_memcard_request_dialog(QUI_CARD_DIALOG_SAVE_CARD_AS, d.path, [card](const std::string &path) {
                arm_save(card, qui_memcard.drafts[card & 1].card_id, path);
            });
        } catch (const std::exception &e) {
            status_of(e);
        }
    }
}

static void block_bar(const QuiCardDraft &d)
{
    // Fits 15 squares and 14 gaps of 3, which make the 42. An available width of 300 gives (300 -
    // 42) / 15 = 17.2 per square; from 372 upward the side stays at 22.
    const float side = std::max(2.0f, std::min(22.0f, (ImGui::GetContentRegionAvail().x - 42) / 15));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 used = IM_COL32(60, 160, 130, 255), free = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int b = 0; b < 15; ++b) {
        const ImVec2 min(at.x + b * (side + 3), at.y), max(min.x + side, min.y + side);
        dl->AddRectFilled(min, max, d.blocks_used[b] ? used : free, 3);
        if (ImGui::IsMouseHoveringRect(min, max))
            qui_tooltip("Block %d: %s", b + 1, d.blocks_used[b] ? "Used" : "Free / deleted");
    }
    // Drawing through the draw list takes up no layout space, so the bar's size is reserved here:
    // 15 sides plus 14 gaps.
    ImGui::Dummy(ImVec2(15 * side + 14 * 3, side));
}

static void icon_cell(const QuiCardDraftSave &save)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + 32, at.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    if (!save.icon_frames.empty()) {
        // The frame shown depends on the time of drawing, so an animated icon asks for further
        // redraws. The request reaches 0.05 s ahead, well under the 0.22 s a frame lasts, and is
        // renewed with each draw.
        if (save.icon_frames.size() > 1)
            qui_redraw_until(ImGui::GetTime() + 0.05); // an animated icon
        const auto &frame = save.icon_frames[size_t(qui_memcard_icon_frame(save.icon_frames.size(), ImGui::GetTime()))];
        for (int i = 0; i < 256 && i < int(frame.size()); ++i) {
            const uint32_t px = frame[size_t(i)];
            // Fully transparent pixels are skipped, so the cell's background shows through.
            if ((px >> 24) == 0)
                continue;
            // Pixels are stored row by row, 16 to a row, and drawn 2 by 2. Pixel 35 is in column 3
            // of row 2 and lands at offset (6, 4) in the 32 by 32 cell.
            const float x = at.x + 2 * float(i % 16), y = at.y + 2 * float(i / 16);
            // The pixel's bytes are red, green, blue, alpha from low to high, as ImGui packs them.
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2), ImU32(px));
        }
    }
    ImGui::Dummy(ImVec2(32, 32));
}

static void save_row(QuiModel *m, int32_t card, int32_t row)
{
    QuiMemcardState &s = qui_memcard;
    QuiCardDraft &d = s.drafts[card];
    // An action of the context menu refreshes the drafts: what is drawn after it is kept here.
    const std::string title = d.saves[size_t(row)].title, file_name = d.saves[size_t(row)].file_name;
    const uint32_t blocks = d.saves[size_t(row)].block_count;
    ImGui::PushID(row);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    icon_cell(d.saves[size_t(row)]);
    ImGui::TableSetColumnIndex(1);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Room for two text lines, the title and the file name, but at least 36 so that the 32-pixel
    // icon fits.
    const float h = std::max(36.0f, 2 * line);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // The label is invisible and the selectable covers the whole row, so a click on the icon or
    // block count also selects. The text is painted over it further down.
    if (ImGui::Selectable("##save", d.selected == row, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, h)))
        d.selected = row;
    if (editable(d) && ImGui::BeginDragDropSource()) {
        // The row number is sent together with the draft's card_id, because the number alone says
        // nothing once the list has changed.
        QuiCardDragPayload p{card, 0, uint64_t(row), d.card_id};
        ImGui::SetDragDropPayload(kDragType, &p, sizeof p);
        ImGui::TextUnformatted(title.c_str());
        ImGui::Text("Copy %zu block(s)", size_t(blocks));
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginPopupContextItem("save_actions")) {
        // The menu can be opened on a row that is not selected, and the actions below work on
        // d.selected, so the row is selected first.
        d.selected = row;
        const bool ok = editable(d);
        if (ImGui::MenuItem(card == 0 ? "Copy to Card 2" : "Copy to Card 1", nullptr, false, ok))
            qui_memcard_copy_selected(m, card);
        if (ImGui::MenuItem("Export", nullptr, false, ok)) {
            try {
                qui_memcard_export_selected(card);
            } catch (const std::exception &e) {
                status_of(e);
            }
        }
        if (ImGui::MenuItem("Delete from draft", nullptr, false, ok))
            qui_memcard_ask_remove(card);
        if (ImGui::MenuItem("Details")) {
            // Just a flag is set here. The popup has to be opened from the manager's own window,
            // outside the table and its ids, which qui_memcard_details does later in the frame.
            s.details_open = true;
            s.details_card = card;
        }
        ImGui::EndPopup();
    }
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Text in the draw list is not bound to the table cell, so it is clipped to the space measured
    // before the selectable was placed.
    dl->PushClipRect(at, ImVec2(at.x + cell_w, at.y + h), true);
    dl->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), qui_fit_text_end(title, cell_w).c_str());
    dl->AddText(ImVec2(at.x, at.y + line), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                qui_fit_text_end(file_name, cell_w).c_str());
    dl->PopClipRect();
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%u", blocks);
    ImGui::PopID();
}

static int count_button_lines(int32_t card, float width)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    const char *labels[5] = {"Export", "Import", card == 0 ? "Copy to Card 2" : "Copy to Card 1", "Delete", "Details"};
    int lines = 1;
    float x = 0;
    for (int i = 0; i < 5; ++i) {
        const float w = std::min(2 * st.FramePadding.x + ImGui::CalcTextSize(labels[i]).x, width);
        if (i > 0 && x + st.ItemSpacing.x + w > width) {
            ++lines;
            x = w;
        } else {
            x += (i > 0 ? st.ItemSpacing.x : 0) + w;
        }
    }
    return lines;
}

// Draws one card: a body with file row, state and saves, and below it the actions on the selected
// save. The body is also the drop target for saves dragged from the other pane.
void qui_memcard_pane(QuiModel *m, int32_t card, float width, float height)
{
    QuiMemcardState &s = qui_memcard;
    card &= 1;
    QuiCardDraft &d = s.drafts[card];
    ImGui::PushID(card);
    if (ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar)) {
        const ImGuiStyle &st = ImGui::GetStyle();
        const int lines = count_button_lines(card, ImGui::GetContentRegionAvail().x);
        // The buttons' height is taken off first so that they stay visible below the body. With
        // 400 available, two lines of 27 and a padding of 8, the body gets 400 - 54 - 16 = 330.
        const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - lines * ImGui::GetFrameHeightWithSpacing() -
                                                2 * st.WindowPadding.y);
        if (ImGui::BeginChild("card_body", ImVec2(0, body_h), false)) {
            ImGui::Text("Memory Card %d%s", card + 1, d.modified ? "  * Unsaved changes" : "");
            const std::string path = d.path.empty() ? "No card selected" : d.path;
            ImGui::TextUnformatted(qui_fit_text_end(path, ImGui::GetContentRegionAvail().x).c_str());
            if (!d.path.empty() && ImGui::IsItemHovered())
                qui_tooltip("%s", d.path.c_str());
            qui_memcard_file_row(m, card);
            // An error text takes the place of the card's contents. With neither an error nor a
            // card, nothing more is drawn here.
            if (!d.unavailable.empty()) {
                qui_text_wrapped(("Unavailable: " + d.unavailable).c_str());
            } else if (d.present) {
                const ImVec4 col = d.valid ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1.0f, 0.40f, 0.35f, 1);
                ImGui::TextColored(col, "%s | %d / 15 blocks free", d.valid ? "Valid card" : "Damaged card",
                                   d.free_blocks);
                if (d.read_only)
                    ImGui::TextDisabled("%s", "Disk file is read-only: use Save Card As.");
                for (const std::string &note : d.notes)
                    qui_text_wrapped(note.c_str());
                block_bar(d);
                // Leaves one text line under the table for the hint about an empty card, but keeps
                // the table at least 90 high.
                const float table_h = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
                const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
                if (ImGui::BeginTable("saves", 3, flags, ImVec2(0, table_h))) {
                    ImGui::TableSetupScrollFreeze(0, 1);
                    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
                    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
                    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
                    ImGui::TableHeadersRow();
                    // The size is read again for each row, because a menu action in save_row can
                    // refresh the draft and change the list during the loop.
                    for (int32_t row = 0; row < int32_t(d.saves.size()); ++row)
                        save_row(m, card, row);
                    ImGui::EndTable();
                }
                if (d.valid && d.saves.empty())
                    ImGui::TextDisabled("%s", "No saves. Drop a save from the other card here.");
            }
        }
        ImGui::EndChild();
        // After EndChild the body counts as the last item, which makes its whole area the target.
        // A card that cannot be edited accepts no drop.
        if (editable(d) && ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kDragType)) {
                // The size is checked before the bytes are copied out, so the read stays inside
                // the payload.
                if (p->DataSize == int(sizeof(QuiCardDragPayload))) {
                    QuiCardDragPayload drop;
                    std::memcpy(&drop, p->Data, sizeof drop);
                    qui_memcard_copy_save(drop.card, drop.save, drop.card_id, card);
                }
            }
            ImGui::EndDragDropTarget();
        }
        // The actions on the selected save.
        const bool selected = valid_selection(d) && editable(d);
        const float max_w = ImGui::GetContentRegionAvail().x;
        bool first = true;
        // Export and Import queue a dialog and may throw; catching here lets the buttons after
        // them and the EndChild call below still run.
        try {
            if (qui_flow_button("Export", selected, &first, max_w))
                qui_memcard_export_selected(card);
            if (qui_flow_button("Import", editable(d), &first, max_w)) {
                // Import starts in the folder of the card's own file, with no file name filled in
                // unless that folder cannot be found.
                const std::string folder = qui_memcard_folder_of(d.path);
                qui_memcard_request_dialog(QUI_CARD_DIALOG_IMPORT_SAVE, folder,
                                           [card](const std::string &path) { qui_memcard_import_save(card, path); });
            }
        } catch (const std::exception &e) {
            status_of(e);
        }
        if (qui_flow_button(card == 0 ? "Copy to Card 2" : "Copy to Card 1", selected, &first, max_w))
            qui_memcard_copy_selected(m, card);
        if (qui_flow_button("Delete", selected, &first, max_w))
            qui_memcard_ask_remove(card);
        // Details change nothing, so a selected save is enough, even on a card with a damaged
        // structure.
        if (qui_flow_button("Details", valid_selection(d), &first, max_w)) {
            s.details_open = true;
            s.details_card = card;
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// Shows the selected save of details_card. The popup reads the live draft in each frame and keeps
// no copy, so it follows the selection, and without a valid one it shows just the Close button.
void qui_memcard_details()
{
    QuiMemcardState &s = qui_memcard;
    const char *id = "Save details";
    // details_open is the request, and the popup is opened from it here. Both have to end
    // together, or the popup would come back in the next frame.
    if (s.details_open && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImVec2 ds = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(ds.x - 40, 700.0f), std::min(ds.y - 40, 570.0f)), ImGuiCond_Appearing);
    bool open = s.details_open;
    if (!ImGui::BeginPopupModal(id, &open)) {
        // The title bar's close button sets open to false, and this carries it over to the shared
        // flag.
        s.details_open = open && s.details_open;
        return;
    }
    if (!open || !s.details_open) {
        s.details_open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const int32_t card = s.details_card & 1;
    const QuiCardDraft &d = s.drafts[card];
    if (valid_selection(d)) {
        const QuiCardDraftSave &save = d.saves[size_t(d.selected)];
        qui_text_wrapped(save.title.c_str());
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", card + 1);
        qui_text_wrapped(("Path: " + d.path).c_str());
        ImGui::Text("PS1 file: %s", save.file_name.c_str());
        ImGui::Text("Game ID: %s", save.game_id.c_str());
        ImGui::Text("Region: %s", save.region.c_str());
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(save.size_bytes), size_t(save.block_count),
                    save.icon_frames.size());
        ImGui::Text("Structure: %s",
                    d.structure_valid ? "Valid chain and directory" : "Card has errors / unsupported features");
        ImGui::TextDisabled("%s", "PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)"))
            qui_text_wrapped(save.raw_title.c_str());
    }
    if (ImGui::Button("Close")) {
        s.details_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
