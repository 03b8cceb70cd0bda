// The settings section "system": the host's system files, the BIOS row (with
// OpenBIOS where the console has it), a host's folder rows, the standalone
// media switch, the BIOS file request and the two BIOS prompts.
#include "launcher/pages/system_section.h"

#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/pages/content_pages.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Builds the system settings section and the modal prompts shown when a retail BIOS needs a
// rebuild. qui_page_system picks the blocks from what the model and the host supply: system files
// come first, then one of the standalone switch, the folder rows or a BIOS row. File and folder
// buttons start a request whose callback later passes the chosen path to the model or the host's
// buffer, so the captured model must outlive it. Selecting an empty BIOS path is how these pages
// clear the choice or go back to OpenBIOS.
const QuiHostFolderTable *qui_host_folder_table = nullptr;

// Set when the host could not store "Show original system options".
static bool system_option_unsaved = false;

static ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// A console_key decides alone when it is set, even if the console's own id differs; the id is used
// only when there is no key.
static bool console_is(const QuiModel *m, const char *id)
{
    return m->console_key ? std::strcmp(m->console_key, id) == 0
                          : (m->console && m->console->id && std::strcmp(m->console->id, id) == 0);
}

static bool busy(const QuiModel *m) { return m->job_running || m->game_running; }

static bool folder_table_has_entries()
{
    return qui_host_folder_table && qui_host_folder_table->entries && qui_host_folder_table->entry_count > 0;
}

// Splits a list at commas and semicolons, trims blanks and tabs, and drops empty pieces. " *.bin;
// *.rom,," gives "*.bin" and "*.rom". Null or blank text gives the single pattern "*", so the
// result is never empty.
std::vector<std::string> qui_system_file_patterns(const char *text)
{
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
        const size_t a = piece.find_first_not_of(" \t");
        if (a != std::string::npos) {
            // Both positions are inclusive, hence the + 1 in the length: for " ab " a is 1 and b
            // is 2, which takes two characters.
            const size_t b = piece.find_last_not_of(" \t");
            out.push_back(piece.substr(a, b - a + 1));
        }
        piece.clear();
    };
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == ',' || *p == ';')
            flush();
        else
            piece += *p;
    }
    // The last piece has no separator after it, so it has to be flushed here or it would be lost.
    flush();
    if (out.empty())
        out.push_back("*");
    return out;
}

static void unavailable(const QuiTheme *t)
{
    ImGui::TextColored(col(t->warn), "%s", qui_text("System file information is unavailable."));
}

// The value text shortened to `width`, in `text` when set and `text_muted` when not.
static void value_text(const QuiTheme *t, const char *value, bool set, float width, bool tooltip)
{
    // Only the drawn text is limited to this buffer and to the width; the tooltip shows the full
    // value.
    char fitted[1024];
    qui_fit_text_start(value, width, fitted, sizeof fitted);
    ImGui::TextColored(set ? col(t->text) : col(t->text_muted), "%s", fitted);
    if (tooltip && ImGui::IsItemHovered())
        qui_tooltip("%s", value);
}

void qui_page_system_files(QuiModel *m, const QuiTheme *t)
{
    const int count = qui_model_system_file_count(m);
    // A negative count means the information could not be read, which differs from zero, where
    // there are simply no rows to draw.
    if (count < 0) {
        unavailable(t);
        return;
    }
    // Rows stay visible but locked while a job or a game runs or a launch is pending, so a file
    // cannot be swapped underneath them. Each path through the loop must reach the matching
    // EndDisabled.
    ImGui::BeginDisabled(busy(m) || qui_model_launch_pending(m));
    for (int i = 0; i < count; ++i) {
        QuiSystemFileEntry e;
        // Zeroed for each row so that text fields the model leaves alone read as empty strings
        // instead of the previous row's data.
        std::memset(&e, 0, sizeof e);
        if (!qui_model_system_file_get(m, i, &e)) {
            unavailable(t);
            // Skipping here is balanced because the row's ID is pushed only further down; a
            // continue placed after PushID would leave the ID stack uneven.
            continue;
        }
        ImGui::PushID(i);
        const char *label = e.label[0] ? e.label : "System file";
        const bool has_path = e.path[0] != 0;
        qui_text_wrapped(label);
        // The button is 104 pixels wide and sits at the right edge. With 400 pixels available and
        // a small spacing of 8, the path gets 288 and the button starts 296 from the row's left.
        // The path keeps at least 50 pixels in a narrow window.
        const float avail = ImGui::GetContentRegionAvail().x;
        const float x = ImGui::GetCursorPosX();
        value_text(t, has_path ? e.path : qui_text("Not selected"), has_path,
                   std::max(50.0f, avail - 104 - t->spacing_small), has_path);
        ImGui::SameLine(x + avail - 104);
        if (ImGui::Button(qui_text("Select..."), ImVec2(104, 34))) {
            QuiFileRequest r;
            r.kind = QUI_FILE_OPEN;
            r.title = std::string("Select ") + label;
            r.patterns = qui_system_file_patterns(e.patterns);
            r.filter_label = label;
            r.start_path = e.path;
            // The entry is local to this pass of the loop, but the callback may run later, so it
            // captures its own copy of the name.
            const std::string name = e.name;
            r.on_path = [m, name](const char *path) {
                // A null path means that nothing was chosen, and the current file is kept. It must
                // not be confused with the empty string, which the Clear button uses to remove the
                // file.
                if (path)
                    qui_model_set_system_file(m, name.c_str(), path);
            };
            qui_file_request_run(m, std::move(r));
        }
        // A status text from the entry wins over the three built-in words. The colour below does
        // not look at that text: it follows the path, ready and required fields alone.
        const char *status = e.status[0]          ? e.status
                             : has_path && e.ready ? "Ready"
                             : e.required          ? "Required"
                                                   : "Optional";
        const ImVec4 status_col = has_path && e.ready              ? col(t->good)
                                  : e.required || (has_path && !e.ready) ? col(t->warn)
                                                                      : col(t->text_muted);
        ImGui::PushTextWrapPos(0);
        qui_text_wrapped_colored(status_col, qui_text(status));
        ImGui::PopTextWrapPos();
        if (has_path && ImGui::SmallButton(qui_text("Clear")))
            qui_model_set_system_file(m, e.name, "");
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    // Drawn after EndDisabled so the error is not dimmed along with the locked rows.
    if (m->system_file_error[0])
        ImGui::TextColored(col(t->warn), "%s", m->system_file_error);
}

// Shared by the BIOS rows, which pass show_inline as false. The model's own patterns are used when
// it has some, skipping null and empty ones; otherwise *.bin and *.rom are offered. A null or
// empty title gets a default.
void qui_bios_file_request(QuiModel *m, const char *title, bool show_inline)
{
    QuiFileRequest r;
    r.kind = QUI_FILE_OPEN;
    r.title = title && *title ? title : "Select BIOS file";
    if (m->bios_pattern_count > 0 && m->bios_patterns) {
        for (int i = 0; i < m->bios_pattern_count; ++i)
            if (m->bios_patterns[i] && *m->bios_patterns[i])
                r.patterns.push_back(m->bios_patterns[i]);
        r.filter_label = m->bios_filter_text && *m->bios_filter_text ? m->bios_filter_text : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_label = "BIOS image (.bin .rom)";
    }
    // The picker starts from the current BIOS only when one is set; otherwise the request keeps
    // its default start path.
    if (m->settings.bios_path[0])
        r.start_path = m->settings.bios_path;
    r.show_inline = show_inline;
    r.on_path = [m](const char *path) {
        if (path)
            qui_model_select_bios(m, path);
    };
    qui_file_request_run(m, std::move(r));
}

void qui_page_bios_row(QuiModel *m, const QuiTheme *t)
{
    // Must not be null, as it is formatted with %s below. qui_page_system keeps to this by calling
    // this row only when the model has a noun.
    const char *noun = m->bios_noun;
    const bool has_path = m->settings.bios_path[0] != 0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(t->text_muted), "%s", qui_text("BIOS"));
    ImGui::SameLine(0, t->spacing);
    // Three cases in order: the chosen path, a BIOS found without a choice, or nothing. Only a
    // chosen path is drawn in the normal text colour, since the other two are descriptions and not
    // values.
    const char *value = has_path ? m->settings.bios_path
                        : m->bios_ready ? qui_text("Found automatically")
                                        : qui_text("Not selected");
    const float avail = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    value_text(t, value, has_path, std::max(50.0f, avail - 120 - t->spacing_small), false);
    ImGui::SameLine(x + avail - 120);
    if (ImGui::Button(qui_text("Select BIOS..."), ImVec2(120, 34))) {
        char title[160];
        std::snprintf(title, sizeof title, "Select %s", noun);
        qui_bios_file_request(m, title, false);
    }
    char status[320];
    // The model's message takes priority. Without one the line is built from the noun, so a noun
    // of "Boot ROM" reads "Boot ROM OK" or "Boot ROM required".
    if (m->bios_status[0])
        std::snprintf(status, sizeof status, "%s", m->bios_status);
    else
        std::snprintf(status, sizeof status, "%s %s", noun, m->bios_ready ? "OK" : "required");
    ImGui::PushTextWrapPos(0);
    // Ready alone is not enough for the good colour: after a rejected file the line stays in the
    // warning colour even if another BIOS is usable.
    qui_text_wrapped_colored(m->bios_ready && !m->bios_rejected ? col(t->good) : col(t->warn), status);
    ImGui::PopTextWrapPos();
    // Clear is offered only for an explicit choice; a BIOS that was found automatically has no
    // stored path to remove.
    if (has_path) {
        if (ImGui::Button(qui_text("Clear"), ImVec2(0, 34)))
            qui_model_select_bios(m, "");
        if (ImGui::IsItemHovered())
            qui_tooltip("Forget this file and look for %s automatically (beside the game, then in bios/).", noun);
    }
}

static void retail_bios_row(QuiModel *m, const QuiTheme *t)
{
    const bool gba = console_is(m, "gba"), psx = console_is(m, "psx");
    const char *title = gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
    const bool has_path = m->settings.bios_path[0] != 0;
    ImGui::AlignTextToFramePadding();
    // Remembered so that the second line of buttons can be lined up with the value text of this
    // row.
    const float row_x = ImGui::GetCursorPosX();
    ImGui::TextColored(col(t->text_muted), "%s", qui_text("BIOS"));
    ImGui::SameLine(0, t->spacing);
    // A chosen path comes first. On gba the text asks for a retail BIOS without looking at
    // openbios_available, while the other consoles name OpenBIOS when it is available.
    const char *value = has_path                  ? m->settings.bios_path
                        : gba                     ? qui_text("Retail GBA BIOS required")
                        : m->openbios_available   ? qui_text("OpenBIOS")
                                                  : qui_text("(none selected)");
    const float avail = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    value_text(t, value, has_path, std::max(50.0f, avail - 96 - t->spacing_small), true);
    ImGui::SameLine(x + avail - 96);
    if (ImGui::Button(qui_text("Browse"), ImVec2(96, 34)))
        qui_bios_file_request(m, title, false);
    // On psx the second button is present whenever OpenBIOS is available, even with nothing to
    // switch from; elsewhere it is a Clear button that appears only once a path is set.
    const bool second = psx ? m->openbios_available : has_path;
    if (second) {
        // Row start plus spacing plus the width of the "BIOS" label is where the value text began,
        // so the button sits right under it.
        ImGui::SetCursorPosX(row_x + t->spacing + ImGui::CalcTextSize(qui_text("BIOS")).x);
        if (!psx) {
            if (ImGui::Button(qui_text("Clear"), ImVec2(0, 34)))
                qui_model_select_bios(m, "");
            if (ImGui::IsItemHovered())
                qui_tooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                            : "Stop using this BIOS and go back to the one included with this build.");
        } else {
            // With no path set OpenBIOS is already in use, so the button is greyed out rather than
            // hidden. The tooltip is allowed on the disabled button to say so.
            ImGui::BeginDisabled(!has_path);
            if (ImGui::Button(qui_text("Use OpenBIOS"), ImVec2(0, 34)))
                qui_model_select_bios(m, "");
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                qui_tooltip("%s", has_path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        }
    }
    if (psx && m->pgo_optimize_fn) {
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t->text_muted));
        qui_text_wrapped(qui_text("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                          "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        // A code of "--" counts as not identified, just like an empty one; both keep the button
        // disabled.
        const bool identified = std::strcmp(m->image_identity_code, "--") != 0 && m->image_identity_code[0];
        const bool enabled = m->image_selected && identified && !m->job_running;
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button(qui_text("Optimize FMV Playback"), ImVec2(0, 34)))
            qui_model_ask_fmv_optimize(m);
        ImGui::EndDisabled();
        // The reasons are tested in order: a running job is named first, and the disc message
        // covers both a missing image and one that is not identified.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            qui_tooltip("%s", enabled ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                              "existing generated C (no setup wizard)."
                                    : m->job_running ? "A build job is already running."
                                                     : "Select a disc image first.");
    }
}

void qui_page_system_folders(QuiModel *m)
{
    const QuiHostFolderTable *table = qui_host_folder_table;
    if (!table || !table->entries)
        return;
    if (table->header)
        ImGui::TextUnformatted(table->header);
    if (table->note)
        qui_text_wrapped(table->note);
    // At most 16 rows are drawn, however many entries the table declares.
    const int n = std::min(table->entry_count, 16);
    for (int i = 0; i < n; ++i) {
        QuiHostFolderEntry &e = table->entries[i];
        // An entry needs an id, which is its widget label, and a buffer of 2 to 65536 bytes, room
        // for at least one character and its terminator. Entries that break this are skipped
        // before anything is pushed.
        if (!e.id || !e.buffer || e.buffer_size < 2 || e.buffer_size > 65536)
            continue;
        ImGui::PushID(i);
        if (e.caption)
            qui_text_wrapped(e.caption);
        ImGui::BeginDisabled(e.disabled != 0);
        // The field edits the host's own buffer in place. Because of the Enter flag it returns
        // true only when Enter is pressed, so the host is not notified on every keystroke.
        bool changed = ImGui::InputText(e.id, e.buffer, e.buffer_size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Choose folder"))) {
            QuiFileRequest r;
            r.kind = QUI_FILE_FOLDER;
            r.title = e.id;
            r.start_path = e.buffer;
            // The callback keeps the table and the index rather than a reference to the entry, and
            // checks the count again, since the table may have become shorter by the time a folder
            // is chosen.
            r.on_path = [m, table, i](const char *path) {
                if (!path || i >= table->entry_count)
                    return;
                QuiHostFolderEntry &entry = table->entries[i];
                // A longer path would be cut to another folder: it is ignored.
                if (std::strlen(path) >= entry.buffer_size)
                    return;
                // The + 1 copies the terminator too. The buffer is filled before the host is
                // notified, so the host reads the new folder from within its callback.
                std::memcpy(entry.buffer, path, std::strlen(path) + 1);
                qui_host_folder_changed(m, table, i);
            };
            qui_file_request_run(m, std::move(r));
        }
        ImGui::EndDisabled();
        // Handled after EndDisabled, so whatever the host does in response runs outside the row's
        // disabled scope.
        if (changed)
            qui_host_folder_changed(m, table, i);
        ImGui::PopID();
    }
}

// Tells the host which entry changed. The host may answer with the path of an image, which then
// becomes the model's image; null or an empty string leaves the current one in place.
void qui_host_folder_changed(QuiModel *m, const QuiHostFolderTable *table, int index)
{
    if (!table || !table->changed)
        return;
    const char *image = table->changed(table->user, index);
    if (image && *image)
        qui_model_set_image(m, image);
}

static void standalone_block(QuiModel *m, const QuiTheme *t)
{
    ImGui::BeginDisabled(busy(m));
    qui_console_keys(m, t);
    // The model supplies a pointer to the value only where the option applies; without it the
    // checkbox is left out.
    if (m->system_options_value) {
        ImGui::Dummy(ImVec2(0, 12));
        // The checkbox works on a local copy read afresh each frame. When a host function exists,
        // this code does not write the value itself, so after a failed store the box goes back to
        // whatever the value still holds.
        bool on = *m->system_options_value != 0;
        if (ImGui::Checkbox(qui_text("Show original system options"), &on)) {
            // The host function returns 0 on failure. The flag stays set across frames, keeping
            // the warning visible until a later toggle is stored.
            if (m->system_options_fn)
                system_option_unsaved = m->system_options_fn(on ? 1 : 0) == 0;
            else
                *m->system_options_value = on ? 1 : 0;
        }
        ImGui::SameLine();
        ImGui::TextDisabled("(?)");
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Show the original system-data import controls and file details. This is "
                                             "optional; a standalone game needs only its WAD and common key."));
        if (system_option_unsaved)
            ImGui::TextColored(col(t->warn), "%s", qui_text("This setting could not be saved."));
    }
    ImGui::EndDisabled();
}

bool qui_system_option_unsaved() { return system_option_unsaved; }

// Entry point of the section. The order of the tests is the priority: standalone media comes
// before host folders, and the BIOS rows are reached only when neither is in use.
void qui_page_system(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    if (m->system_file_ops) {
        qui_page_system_files(m, t);
        // After the system files, the rest is drawn only if there is something to show: standalone
        // media, folder entries or a BIOS choice. Otherwise the page ends here, without a stray
        // separator.
        if (!m->standalone_media && !folder_table_has_entries() && !qui_model_bios_choice_shown(m))
            return;
        ImGui::Separator();
    }
    if (m->standalone_media) {
        standalone_block(m, t);
        return;
    }
    if (folder_table_has_entries()) {
        qui_page_system_folders(m);
        return;
    }
    qui_section_header(qui_text("SYSTEM"));
    // The larger padding applies to the BIOS row alone and has to be popped on the way out;
    // neither row function's result can skip the pop.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    // A noun in the model selects the general row, whose wording is built around it; without one
    // the retail row uses its fixed texts for gba, psx and the rest.
    if (m->bios_noun)
        qui_page_bios_row(m, t);
    else
        retail_bios_row(m, t);
    ImGui::PopStyleVar();
}

// ---------------------------------------------------------------------------
// The two BIOS prompts.

static bool generate_enabled(const QuiModel *m)
{
    // There are two ways to be ready: the model can prepare the BIOS itself, or an image is
    // selected and either a project root or an SDK path is known for the rebuild.
    return qui_model_can_prepare_bios(m) || (m->image_selected && (m->project_root_path[0] || m->sdk_path[0]));
}

static void generate_button(QuiModel *m, void (*action)(QuiModel *))
{
    const bool prepare = qui_model_can_prepare_bios(m);
    const bool enabled = generate_enabled(m);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(prepare ? qui_model_prepare_bios_label(m) : "Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32)))
        action(m);
    ImGui::EndDisabled();
    // When the button is disabled, preparing is impossible and the rebuild lacks something. If a
    // project or SDK path is present, the missing part must be the image, so the first message is
    // accurate; otherwise the paths are named.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (m->project_root_path[0] || m->sdk_path[0])
            qui_tooltip("%s", "Select a disc image first");
        else
            qui_tooltip("%s", "Generate is unavailable (project/SDK not found).\nLaunch from Brillow Launcher, or "
                                    "run the game from its source tree (src/current).");
    }
}

// Everything in which the two prompts differ: texts, width and actions. The strings are borrowed
// pointers that need to last only for the call to bios_prompt, while the id serves as both popup
// ID and window title.
struct BiosPromptTexts {
    const char *id;
    float wrap;
    // Shown when OpenBIOS is available, as it mentions that way out; the plain body is for builds
    // without it. Neither is used when the model can prepare the BIOS, which brings its own text.
    const char *body_openbios;
    const char *body;
    const char *selection; // "Selected:" or "Current selection:"
    const char *path;      // the path the selection lines show
    void (*generate)(QuiModel *);
    void (*use_openbios)(QuiModel *);
    void (*cancel)(QuiModel *);
};

// Draws one prompt and keeps it in step with the model's flag. It has to be called every frame,
// also while the flag is off, because a popup that is still open closes itself from in here.
static void bios_prompt(QuiModel *m, const QuiTheme *t, bool flag, const BiosPromptTexts &x)
{
    // Opened only if not already open; opening it again on every frame would restart the popup.
    if (flag && !ImGui::IsPopupOpen(x.id))
        ImGui::OpenPopup(x.id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // When this returns false the popup is not being drawn, and ImGui requires that EndPopup is
    // then not called. The null argument leaves out the title bar's close button, so the user
    // leaves through the buttons.
    if (!ImGui::BeginPopupModal(x.id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + x.wrap);
    if (qui_model_can_prepare_bios(m))
        qui_text_wrapped(qui_model_prepare_bios_text(m));
    else
        qui_text_wrapped(m->openbios_available ? x.body_openbios : x.body);
    ImGui::Dummy(ImVec2(0, 8));
    // An empty path stands for OpenBIOS, so that name is shown in place of a blank line.
    if (x.path && *x.path) {
        qui_text_wrapped_colored(col(t->text_muted), x.selection);
        qui_text_wrapped(x.path);
    } else {
        ImGui::TextColored(col(t->text_muted), "%s OpenBIOS", x.selection);
    }
    if (m->bios_status[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        qui_text_wrapped_colored(col(t->warn), m->bios_status);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    generate_button(m, x.generate);
    if (m->openbios_available) {
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32)))
            x.use_openbios(m);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)))
        x.cancel(m);
    // The flag was passed by value before the buttons ran. If an action clears it in the model,
    // the popup closes on the next frame, when the caller passes the new value. The close call has
    // to come before EndPopup.
    if (!flag)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The pending switch is dropped first and the empty path selected after it, so the prompt's
// candidate is given up instead of confirmed.
static void switch_use_openbios(QuiModel *m)
{
    qui_model_cancel_bios_switch(m);
    qui_model_select_bios(m, "");
}

void qui_bios_switch_modal(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    BiosPromptTexts x{};
    x.id = "Switch BIOS?";
    x.wrap = 420;
    x.body_openbios = "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                      "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                      "never need this \xE2\x80\x94 use Use OpenBIOS instead.";
    x.body = "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
             "rebuild the game binary with your current disc and toolchain.";
    x.selection = "Selected:";
    // Shows the BIOS waiting for confirmation, not the one in the settings; the other prompt shows
    // the settings path because its BIOS is already selected.
    x.path = m->bios_pending_path;
    x.generate = qui_model_confirm_bios_switch;
    x.use_openbios = switch_use_openbios;
    x.cancel = qui_model_cancel_bios_switch;
    bios_prompt(m, t, m->bios_switch_prompt, x);
}

// Shares its layout with the switch prompt but has its own flag and popup ID, so the two open and
// close independently. Here cancelling is described to the user as keeping the current selection.
void qui_bios_not_ready_modal(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    BiosPromptTexts x{};
    x.id = "BIOS not ready to Play";
    x.wrap = 440;
    x.body_openbios = "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                      "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                      "selection.";
    x.body = "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
             "toolchain), or cancel and keep the current selection.";
    x.selection = "Current selection:";
    x.path = m->settings.bios_path;
    x.generate = qui_model_prepare_bios_from_prompt;
    x.use_openbios = qui_model_use_openbios_from_prompt;
    x.cancel = qui_model_dismiss_bios_not_ready;
    bios_prompt(m, t, m->bios_not_ready_prompt, x);
}
