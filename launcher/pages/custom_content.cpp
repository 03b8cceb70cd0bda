// Custom content: page 10 with its import buttons, the importer's progress,
// the review screen and the installed packs, plus the naming modal. The host's
// importer does the work; these pages collect choices and call the model.
// The host's status shows through import_title and import_text; refusals and
// notices of the model and of these pages through import_message.
#include "launcher/pages/content_pages.h"

#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// The importer's kind record carries its patterns, filter label and two flags
// in its generic slots.
const char *kind_patterns(const QuiImportKind &k) { return k.text_a; }
const char *kind_filter(const QuiImportKind &k) { return k.text_b; }
bool kind_is_folder(const QuiImportKind &k) { return k.value_a != 0; }
bool kind_no_source(const QuiImportKind &k) { return k.value_b != 0; }

// An installed pack: the version in the kind slot, the status with its warning
// mark and badge after it, the badge's help last.
bool entry_warning(const QuiImportedEntry &e)
{
    // The mark sits in the first four bytes of a char array, so it is copied out with memcpy;
    // reading it through a cast pointer could break alignment and aliasing rules. A nonzero value
    // means warning.
    int32_t w = 0;
    std::memcpy(&w, e.text_b, sizeof w);
    return w != 0;
}
std::string entry_badge(const QuiImportedEntry &e)
{
    // The badge starts right after the four mark bytes. strnlen stops at the end of text_b, so a
    // badge that fills the array without a terminator is still read within bounds.
    return std::string(e.text_b + 4, strnlen(e.text_b + 4, sizeof e.text_b - 4));
}

// A review row: its patterns and filter label follow its text, 128 bytes each.
std::string row_patterns(const QuiReviewRow &r) { return std::string(r.text + 1024, strnlen(r.text + 1024, 128)); }
// The filter label starts at 1152, which is 1024 bytes of text plus 128 bytes of patterns. These
// offsets must follow the layout the importer writes into the row.
std::string row_filter(const QuiReviewRow &r) { return std::string(r.text + 1152, strnlen(r.text + 1152, 128)); }

bool busy_now(const QuiModel *m) { return qui_model_importer_busy(m); }

void spacing() { ImGui::Spacing(); }

// Draws one editor per review row and writes the input straight into the answer at the same index,
// so rows and answers must stay parallel. Type 1 is a choice, type 2 a file path, and other types
// get a plain text field.
void draw_review_rows(QuiModel *m, const QuiTheme *t)
{
    for (int i = 0; i < m->import_review_count && m->import_review_rows && m->import_review_answers; ++i) {
        const QuiReviewRow &row = m->import_review_rows[i];
        QuiReviewAnswer &answer = m->import_review_answers[i];
        // The widgets below reuse the same "##" names in each row; the row id on the stack keeps
        // their state apart.
        ImGui::PushID(row.id);
        const char *label = row.label[0] ? row.label : row.id;
        const bool choice = row.type == 1;
        if (choice) {
            // The table is at most 620 wide and its label column at most 240. With 400 available
            // the label gets 180; with 620 it would get 279 and is held to 240.
            const float tw = std::min(ImGui::GetContentRegionAvail().x, 620.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 2));
            if (ImGui::BeginTable("##review_choice_row", 2, ImGuiTableFlags_NoSavedSettings, ImVec2(tw, 0))) {
                ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, std::min(0.45f * tw, 240.0f));
                ImGui::TableSetupColumn("##choice", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::PushTextWrapPos(0);
                qui_text_wrapped(label);
                ImGui::PopTextWrapPos();
                ImGui::TableNextColumn();
                // The preview starts as the stored value, so an answer that matches none of the
                // choices is still shown as it is. A match replaces it with the choice's label, if
                // it has one.
                std::string preview = answer.value;
                for (int c = 0; c < row.choice_count; ++c) {
                    QuiReviewChoice ch{};
                    if (qui_model_review_choice(m, i, c, &ch) && std::strcmp(ch.value, answer.value) == 0) {
                        preview = ch.label[0] ? ch.label : ch.value;
                        break;
                    }
                }
                ImGui::SetNextItemWidth(-FLT_MIN);
                if (qui_combo_begin("##review_choice", preview.c_str())) {
                    for (int c = 0; c < row.choice_count; ++c) {
                        QuiReviewChoice ch{};
                        if (!qui_model_review_choice(m, i, c, &ch))
                            continue;
                        // The index keeps two choices with the same label from sharing one ImGui
                        // id.
                        ImGui::PushID(c);
                        const bool selected = std::strcmp(ch.value, answer.value) == 0;
                        // What gets stored is the value, not the label shown. The preview and the
                        // selected test both compare values, so storing the label would lose the
                        // selection.
                        if (ImGui::Selectable(ch.label[0] ? ch.label : ch.value, selected))
                            std::snprintf(answer.value, sizeof answer.value, "%s", ch.value);
                        if (selected)
                            ImGui::SetItemDefaultFocus();
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        } else if (row.type == 2) {
            ImGui::PushTextWrapPos(0);
            qui_text_wrapped(label);
            ImGui::PopTextWrapPos();
            // Keeps 100 free for the Browse button, within limits: 500 available gives a field of
            // 400, 800 gives 520 and 150 gives 100.
            const float w = std::clamp(ImGui::GetContentRegionAvail().x - 100, 100.0f, 520.0f);
            ImGui::SetNextItemWidth(w);
            // Path rows keep their answer in the text member, whereas choices and free text use
            // value. The Browse callback fills the same member.
            ImGui::InputText("##review_path", answer.text, sizeof answer.text);
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Browse..."))) {
                QuiFileRequest r;
                r.kind = QUI_FILE_OPEN;
                r.title = label;
                r.filter_label = row_filter(row);
                r.patterns = qui_review_patterns(row_patterns(row).c_str());
                // The callback carries a copy of the row id and looks the row up again when the
                // path arrives, so it holds no reference into the review arrays.
                const std::string key = row.id;
                r.on_path = [m, key](const char *p) { qui_custom_content_review_path_answer(m, key.c_str(), p); };
                qui_file_request_run(m, std::move(r));
            }
        } else {
            ImGui::PushTextWrapPos(0);
            qui_text_wrapped(label);
            ImGui::PopTextWrapPos();
            ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 620.0f));
            ImGui::InputText("##review_text", answer.value, sizeof answer.value);
        }
        if (row.help[0])
            qui_content_wrapped(row.help, col(t->text_muted), 0);
        // A choice row without help skips the gap, so a run of plain choices reads as one compact
        // table.
        if (!choice || row.help[0])
            spacing();
        ImGui::PopID();
    }
}

// Lists the packs the importer reports, each with its status, badge, folder button and removal
// dialog. It uses m->custom_content without a null test, so the caller must first make sure there
// is an importer, as the page does.
void installed_list(QuiModel *m, const QuiTheme *t)
{
    const QuiContentImporterOps *ops = m->custom_content;
    // A host without entry_count is treated like one with no packs, and so is a negative count.
    const int n = ops->entry_count ? ops->entry_count(ops->user) : 0;
    if (n <= 0) {
        ImGui::TextColored(col(t->text_muted), "%s", qui_text("No custom content installed yet."));
        return;
    }
    for (int i = 0; i < n; ++i) {
        QuiImportedEntry e{};
        // The count was read once before the loop, so an index for which the model delivers no
        // entry is skipped instead of drawn blank.
        if (!qui_model_importer_entry(m, i, &e))
            continue;
        char id[128];
        // The index is part of the id so that two packs with the same id keep separate buttons and
        // dialogs: "maps" at position 2 becomes "maps#2".
        std::snprintf(id, sizeof id, "%s#%d", e.id, i);
        ImGui::PushID(id);
        ImGui::TextUnformatted(e.label[0] ? e.label : e.id);
        if (e.kind[0]) {
            ImGui::SameLine();
            ImGui::TextColored(col(t->text_muted), "(%s)", e.kind);
        }
        if (e.description[0])
            qui_content_wrapped(e.description, col(t->text), 0);
        if (e.text_a[0])
            qui_content_wrapped(e.text_a, col(entry_warning(e) ? t->warn : t->text_muted), 0);
        if (ops->open_folder && e.id[0]) {
            if (ImGui::SmallButton(qui_text("Open folder")))
                qui_model_open_import_folder(m, e.id);
            // The hover test applies to the last item drawn, so it has to stay directly after the
            // folder button.
            if (e.folder[0] && ImGui::IsItemHovered())
                qui_tooltip("%s", e.folder);
        }
        const std::string badge = entry_badge(e);
        if (!badge.empty()) {
            // The "(?)" suffix appears only when there is help text, which then shows as a tooltip
            // on the badge.
            ImGui::TextColored(col(t->warn), "%s%s", badge.c_str(), e.text_c[0] ? " (?)" : "");
            if (e.text_c[0] && ImGui::IsItemHovered()) {
                qui_tooltip_wrapped(ImGui::GetFontSize() * 32.0f, e.text_c);
            }
        }
        if (e.removable && ops->remove) {
            // One reading decides both BeginDisabled and EndDisabled, so the two calls stay
            // paired.
            const bool busy = busy_now(m);
            if (busy)
                ImGui::BeginDisabled();
            if (ImGui::SmallButton(qui_text("Remove...")))
                ImGui::OpenPopup("Remove content");
            if (busy)
                ImGui::EndDisabled();
            // Opened and begun under the same pushed id, the dialog belongs to this entry alone
            // although its title is the same for each pack.
            if (ImGui::BeginPopupModal("Remove content", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::Text("Remove %s?", e.label[0] ? e.label : e.id);
                ImGui::TextUnformatted(qui_text("The installed copy will be deleted."));
                if (ImGui::Button(qui_text("Remove"))) {
                    // The dialog closes whether or not the removal worked. A failure leaves the
                    // host's reason, or the fixed sentence if it gives none, in import_message;
                    // the page draws that above this list, so it shows from the next frame on.
                    if (!ops->remove(ops->user, &e)) {
                        const char *why = ops->last_error ? ops->last_error(ops->user) : nullptr;
                        std::snprintf(m->import_message, sizeof m->import_message, "%s",
                                      why && *why ? why : "Could not remove this pack.");
                    }
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SameLine();
                if (ImGui::Button(qui_text("Cancel")))
                    ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
        spacing();
        ImGui::Separator();
        spacing();
        ImGui::PopID();
    }
}

} // namespace

// Splits a comma list into file patterns, trimming spaces and tabs and dropping empty pieces:
// "*.zip, *.7z,," gives "*.zip" and "*.7z". Null or an empty list gives no patterns.
std::vector<std::string> qui_import_patterns(const char *list)
{
    std::vector<std::string> out;
    const std::string s = list ? list : "";
    size_t from = 0;
    while (from <= s.size()) {
        size_t comma = s.find(',', from);
        // The last piece has no comma after it, so the end of the string stands in for one. The
        // step to comma + 1 then goes past the size and ends the loop.
        if (comma == std::string::npos)
            comma = s.size();
        size_t a = from, b = comma;
        while (a < b && (s[a] == ' ' || s[a] == '\t'))
            ++a;
        while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
            --b;
        if (b > a)
            out.push_back(s.substr(a, b - a));
        from = comma + 1;
    }
    return out;
}

// Splits at each comma and keeps the pieces untouched, empty ones included: "a, b," gives "a", "
// b" and "". Use qui_import_patterns where blanks should go.
std::vector<std::string> qui_review_patterns(const char *list)
{
    // Review rows list their patterns as the importer wrote them: split, not trimmed.
    std::vector<std::string> out;
    const std::string s = list ? list : "";
    // Without this test the loop would return a single empty pattern for an empty list.
    if (s.empty())
        return out;
    size_t from = 0;
    for (;;) {
        const size_t comma = s.find(',', from);
        out.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

// Proposes a content name from the chosen path. A file loses only its last extension, so
// "pack.tar.gz" becomes "pack.tar", while a folder keeps its dots, so "pack.v2/" becomes
// "pack.v2".
std::string qui_import_proposed_name(const char *path, bool is_folder)
{
    std::string p = path ? path : "";
    std::string name;
    if (is_folder) {
        // Trailing separators of either style go first, so that the folder's own name is the last
        // part of the path.
        while (!p.empty() && (p.back() == '/' || p.back() == '\\'))
            p.pop_back();
        name = qui_path_file_name(p.c_str());
    } else {
        name = qui_path_file_name(p.c_str());
        const size_t dot = name.rfind('.');
        // A name whose only dot leads it (".hidden") stays whole.
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    // Covers a null path and paths that leave no name, so the proposal is never empty.
    if (name.empty())
        name = "Custom content";
    // The cap counts bytes: a name of 200 bytes keeps its first 127.
    if (name.size() > 127)
        name.resize(127);
    return name;
}

// Receives the path picked for an import and stores kind, source and proposed name as the pending
// import. Music starts right away; other kinds only raise name_prompt_open, and the naming modal
// starts them later. A null or empty path changes nothing.
void qui_custom_content_source_answer(QuiModel *m, const char *kind_id, bool is_folder, bool is_music,
                                      const char *path)
{
    if (!m || !path || !*path)
        return;
    // A path that would not fit with its terminator is refused, since a shortened one would name a
    // different file. The earlier pending values stay untouched in that case.
    if (std::strlen(path) >= sizeof m->pending_import_source) {
        std::snprintf(m->import_message, sizeof m->import_message, "%s", "The selected path is too long to import.");
        return;
    }
    std::snprintf(m->pending_import_kind, sizeof m->pending_import_kind, "%.95s", kind_id ? kind_id : "");
    std::snprintf(m->pending_import_source, sizeof m->pending_import_source, "%s", path);
    std::snprintf(m->pending_import_name, sizeof m->pending_import_name, "%s",
                  qui_import_proposed_name(path, is_folder).c_str());
    // Clears an older refusal, which the naming modal would otherwise show beneath the new import.
    m->import_message[0] = '\0';
    if (is_music) {
        // The switch to page 10 puts the user where the progress and the result of the import are
        // drawn.
        qui_model_set_page(m, 10);
        qui_model_start_import(m, m->pending_import_kind, m->pending_import_source, m->pending_import_name);
    } else {
        m->name_prompt_open = true;
    }
}

// Stores a browsed path in the first answer whose id equals row_key. If the review has changed and
// no such answer is left, the path is dropped.
void qui_custom_content_review_path_answer(QuiModel *m, const char *row_key, const char *path)
{
    if (!m || !path || !row_key)
        return;
    for (int i = 0; i < m->import_review_count && m->import_review_answers; ++i) {
        QuiReviewAnswer &a = m->import_review_answers[i];
        if (std::strcmp(a.id, row_key) != 0)
            continue;
        // A path too long for the field leaves the previous answer in place and is reported
        // through import_message, which the review draws above its buttons.
        if (std::strlen(path) < sizeof a.text)
            std::snprintf(a.text, sizeof a.text, "%s", path);
        else
            std::snprintf(m->import_message, sizeof m->import_message, "%s", "The selected path is too long.");
        return;
    }
}

bool qui_import_kind_is_folder(const QuiImportKind *kind) { return kind && kind_is_folder(*kind); }

// Entry point for the import buttons. A kind without a source starts at once on page 10; the
// others open a file or folder request whose answer goes to qui_custom_content_source_answer.
void qui_custom_content_import_begin(QuiModel *m, const QuiImportKind *kind)
{
    if (!m || !kind)
        return;
    if (kind_no_source(*kind)) {
        qui_model_set_page(m, 10);
        qui_model_start_import(m, kind->id, "", "");
        return;
    }
    QuiFileRequest r;
    const bool folder = kind_is_folder(*kind);
    r.kind = folder ? QUI_FILE_FOLDER : QUI_FILE_OPEN;
    r.title = folder ? "Import custom content folder" : "Import custom content";
    r.filter_label = kind_filter(*kind);
    r.patterns = qui_import_patterns(kind_patterns(*kind));
    // The kinds the host's soundtrack table names bring music: no naming, straight in.
    const QuiSoundtrackOps *tracks = m->soundtrack_source;
    // An id the soundtrack table leaves null matches no kind.
    auto is = [kind](const char *id) { return id && std::strcmp(kind->id, id) == 0; };
    const bool music = tracks && (is(tracks->music_pack_kind) || is(tracks->music_folder_kind));
    if (music)
        r.title = folder ? "Import music folder" : "Import music pack";
    // The page passes a kind that lives on its own stack, so the callback keeps copies of the id
    // and the two flags and never touches the kind pointer. The model is captured as a plain
    // pointer and must outlive the request.
    const std::string id(kind->id, strnlen(kind->id, sizeof kind->id));
    r.on_path = [m, id, folder, music](const char *p) { qui_custom_content_source_answer(m, id.c_str(), folder, music, p); };
    qui_file_request_run(m, std::move(r));
}

// Asks for a name before a pending import starts. It has to run each frame: name_prompt_open, set
// when a path arrives, is what makes it open the popup.
void qui_custom_content_name_modal(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || !qui_model_has_importer(m))
        return;
    const char *name = "Import custom content";
    // Remembers across the two blocks below that the popup was just opened. Focus is requested
    // once; asking in each frame would pull it back from the buttons.
    static bool focus_pending = false;
    if (m->name_prompt_open && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        focus_pending = true;
    }
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    // ImGui clears name_prompt_open when the title bar's close button is used, so that counts as a
    // cancel. When this returns false, EndPopup must not be called.
    if (!ImGui::BeginPopupModal(name, &m->name_prompt_open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(qui_text("Content name"));
    if (focus_pending) {
        ImGui::SetKeyboardFocusHere();
        focus_pending = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##content_name", m->pending_import_name, sizeof m->pending_import_name);
    qui_content_wrapped(m->pending_import_source, col(t->text_muted), 0);
    ImGui::TextUnformatted(qui_text("This content will be checked before anything is installed."));
    // Read after the text field, so a name emptied in this frame already disables Import. The
    // stored result also keeps the BeginDisabled and EndDisabled calls paired.
    const bool enabled = !qui_model_importer_busy(m) && m->pending_import_name[0];
    if (!enabled)
        ImGui::BeginDisabled();
    // The modal closes only if the model accepts the import. After a refusal it stays open with
    // the name intact, and a message left in import_message appears below the buttons.
    if (ImGui::Button(qui_text("Import"), ImVec2(120, 34)) &&
        qui_model_start_import(m, m->pending_import_kind, m->pending_import_source, m->pending_import_name)) {
        m->name_prompt_open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!enabled)
        ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 34))) {
        m->name_prompt_open = false;
        ImGui::CloseCurrentPopup();
    }
    if (m->import_message[0])
        qui_content_wrapped(m->import_message, col(t->warn), 0);
    if (!m->name_prompt_open && ImGui::IsPopupOpen(name))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Draws the review while import_state is 4 and the importer supports reviews; otherwise it draws
// nothing. Rows write their answers directly, so Import and Cancel just tell the model to go on or
// stop.
void qui_custom_content_review(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || m->import_state != 4 || !qui_model_has_import_review(m))
        return;
    spacing();
    ImGui::Separator();
    spacing();
    ImGui::TextColored(col(t->accent2), "%s", m->import_title[0] ? m->import_title : qui_text("Review your content"));
    qui_content_wrapped(m->import_text[0] ? m->import_text : "Check the details below, then choose Import.",
                        col(t->text), 0);
    spacing();
    draw_review_rows(m, t);
    if (m->import_message[0]) {
        qui_content_wrapped(m->import_message, col(t->warn), 0);
        spacing();
    }
    if (qui_big_button("##review_import", "Import", ImVec2(180, 36), m->review_ready, false))
        qui_model_confirm_import_review(m);
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 36)))
        qui_model_cancel_import_review(m);
}

// Draws page 10 from top to bottom: import buttons, progress or result, review, message, installed
// packs. The early return on a missing importer is what lets the rest use ops freely.
void qui_page_custom_content(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || !qui_model_has_importer(m))
        return;
    const QuiContentImporterOps *ops = m->custom_content;
    ImGui::TextColored(col(t->accent2), "%s", qui_text("Custom Content"));
    if (ops->description && *ops->description)
        qui_content_wrapped(ops->description, col(t->text), 0);
    spacing();

    QuiImportKind file_kind{}, folder_kind{};
    bool have_file = false, have_folder = false;
    // Import buttons need start, status and kind_count together. A host lacking one of them still
    // gets its description, folder button and pack list.
    if (ops->start && ops->status && ops->kind_count) {
        const int n = ops->kind_count(ops->user);
        // The first file kind and the first folder kind win, and the search stops once both are
        // found. With file A, file B and folder C, the buttons stand for A and C.
        for (int i = 0; i < n && !(have_file && have_folder); ++i) {
            QuiImportKind k{};
            if (!qui_model_importer_kind(m, i, &k) || !k.id[0])
                continue;
            if (kind_is_folder(k) && !have_folder) {
                folder_kind = k;
                have_folder = true;
            } else if (!kind_is_folder(k) && !have_file) {
                file_kind = k;
                have_file = true;
            }
        }
    }
    // Holds the import buttons back while an import runs, a name is being asked for or the file
    // browser is open, so a second request cannot replace the pending one.
    const bool disabled = qui_model_importer_busy(m) || m->name_prompt_open || qui_browser.open;
    bool any_button = false;
    auto import_button = [&](const char *label, float width, const QuiImportKind &k) {
        if (any_button)
            ImGui::SameLine();
        any_button = true;
        if (disabled)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text(label), ImVec2(width, 34)))
            qui_custom_content_import_begin(m, &k);
        if (disabled)
            ImGui::EndDisabled();
        // The hover flag lets the description show on a greyed button too.
        if (k.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            qui_tooltip("%s", k.description);
    };
    if (have_file)
        import_button("Import...", 140, file_kind);
    if (have_folder)
        import_button("Import folder...", 160, folder_kind);
    if (ops->open_folder) {
        if (any_button)
            ImGui::SameLine();
        if (ImGui::Button(qui_text("Open folder"), ImVec2(140, 34)))
            qui_model_open_import_folder(m, "");
    }

    // Taken before the review is drawn, because its buttons call the model and may change the
    // state. The message test below then still goes by the state this frame began with.
    const int state = m->import_state;
    if (state >= 1 && state <= 3) {
        spacing();
        const char *fallback = state == 1 ? "Importing custom content..." : state == 2 ? "Import complete." : "Import failed.";
        const QuiColor &c = state == 1 ? t->accent : state == 2 ? t->good : t->warn;
        qui_content_wrapped(m->import_title[0] ? m->import_title : fallback, col(c), 0);
        if (state == 1) {
            // A negative progress means the amount is unknown and gives an empty bar labelled
            // "Working...". A value of 40 fills 0.4 of the bar and reads "40%".
            if (m->import_progress >= 0) {
                char overlay[16];
                std::snprintf(overlay, sizeof overlay, "%d%%", m->import_progress);
                ImGui::ProgressBar(float(m->import_progress) / 100.0f, ImVec2(-FLT_MIN, 22), overlay);
            } else {
                ImGui::ProgressBar(0.0f, ImVec2(-FLT_MIN, 22), qui_text("Working..."));
            }
        }
        if (m->import_text[0])
            qui_content_wrapped(m->import_text, col(t->text), 0);
    }
    qui_custom_content_review(m, t);
    // The review draws import_message itself, so the page leaves it out then to avoid showing it
    // twice.
    const bool review_shown = state == 4 && qui_model_has_import_review(m);
    if (m->import_message[0] && !review_shown) {
        spacing();
        qui_content_wrapped(m->import_message, col(t->warn), 0);
    }
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Separator();
    ImGui::TextColored(col(t->accent2), "%s", qui_text("Installed content"));
    installed_list(m, t);
}
